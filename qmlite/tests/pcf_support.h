// PCF requests built by hand and responses walked by hand, as IBM MQ
// documents the structures (little-endian on this platform), without the
// command server's own code: MQCFH of 9 integers, MQCFIN of 4, MQCFST of 5
// then the string padded to a multiple of 4, MQCFIL of 4 then the values,
// MQCFBS of 4 then the bytes.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "mqi/mqi.h"

namespace qmtest {

struct PcfRequest {
  std::vector<unsigned char> bytes;
  MQLONG count = 0;

  PcfRequest(MQLONG command, MQLONG type = MQCFT_COMMAND, MQLONG version = MQCFH_VERSION_1) {
    for (MQLONG v : {type, MQLONG{36}, version, command, MQLONG{1}, MQLONG{MQCFC_LAST}, MQLONG{0},
                     MQLONG{0}, MQLONG{0}})
      Long(v);
  }
  void Long(MQLONG v) {
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    bytes.insert(bytes.end(), p, p + 4);
  }
  PcfRequest& Int(MQLONG id, MQLONG value, MQLONG struc_length = 16) {
    for (MQLONG v : {MQLONG{MQCFT_INTEGER}, struc_length, id, value})
      Long(v);
    return Counted();
  }
  PcfRequest& Str(MQLONG id, const std::string& s) {
    const auto len = static_cast<MQLONG>((20 + s.size() + 3) & ~size_t{3});
    for (MQLONG v : {MQLONG{MQCFT_STRING}, len, id, MQLONG{0}, static_cast<MQLONG>(s.size())})
      Long(v);
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.resize(bytes.size() + static_cast<size_t>(len) - 20 - s.size(), ' ');
    return Counted();
  }
  PcfRequest& List(MQLONG id, const std::vector<MQLONG>& values) {
    for (MQLONG v : {MQLONG{MQCFT_INTEGER_LIST}, static_cast<MQLONG>(16 + 4 * values.size()), id,
                     static_cast<MQLONG>(values.size())})
      Long(v);
    for (MQLONG v : values)
      Long(v);
    return Counted();
  }
  // Overwrites header integer `index` (0 Type ... 8 ParameterCount).
  PcfRequest& Header(int index, MQLONG value) {
    std::memcpy(bytes.data() + 4 * index, &value, 4);
    return *this;
  }
  PcfRequest& Counted() {
    ++count;
    return Header(8, count);
  }
};

// One response message, walked structure by structure.
struct PcfReply {
  MQLONG type = 0, length = 0, version = 0, command = 0, seq = 0, control = 0, cc = 0, reason = 0,
         count = 0;
  std::map<MQLONG, MQLONG> ints;
  std::map<MQLONG, std::string> strings; // as sent, blanks included
  std::map<MQLONG, std::string> byte_strings;
  std::vector<MQLONG> order; // parameter ids as they came
  bool well_formed = true;   // every structure fits and the count is met
};

inline MQLONG LongAt(const std::string& m, size_t at) {
  MQLONG v = 0;
  if (at + 4 <= m.size()) std::memcpy(&v, m.data() + at, 4);
  return v;
}

inline PcfReply WalkReply(const std::string& m) {
  PcfReply r;
  if (m.size() < 36) {
    r.well_formed = false;
    return r;
  }
  MQLONG* head[] = {&r.type,    &r.length, &r.version, &r.command, &r.seq,
                    &r.control, &r.cc,     &r.reason,  &r.count};
  for (size_t i = 0; i < 9; ++i)
    *head[i] = LongAt(m, 4 * i);
  size_t at = 36;
  for (MQLONG k = 0; k < r.count && r.well_formed; ++k) {
    const MQLONG type = LongAt(m, at), len = LongAt(m, at + 4), id = LongAt(m, at + 8);
    if (len < 16 || at + static_cast<size_t>(len) > m.size() || len % 4 != 0) {
      r.well_formed = false;
      break;
    }
    if (type == MQCFT_INTEGER && len == 16)
      r.ints[id] = LongAt(m, at + 12);
    else if (type == MQCFT_STRING && LongAt(m, at + 16) <= len - 20)
      r.strings[id] = m.substr(at + 20, static_cast<size_t>(LongAt(m, at + 16)));
    else if (type == MQCFT_BYTE_STRING && LongAt(m, at + 12) <= len - 16)
      r.byte_strings[id] = m.substr(at + 16, static_cast<size_t>(LongAt(m, at + 12)));
    else
      r.well_formed = false;
    r.order.push_back(id);
    at += static_cast<size_t>(len);
  }
  r.well_formed = r.well_formed && at == m.size();
  return r;
}

} // namespace qmtest
