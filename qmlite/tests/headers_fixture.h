// Message data that starts with MQ headers, built as an application would:
// an MQRFH2 carrying property folders, an MQDLH.
#pragma once

#include <cstring>
#include <string>

#include "mqi/mqi.h"

namespace qmtest {

// An MQRFH2 (native encoding) with one name/value string per folder, padded
// with blanks to a multiple of 4, then `body` of format `format`.
inline std::string Rfh2(std::initializer_list<std::string> folders, const std::string& body,
                        const char* format = MQFMT_STRING, MQLONG ccsid = MQCCSI_INHERIT) {
  std::string values;
  for (std::string f : folders) {
    f.resize((f.size() + 3) / 4 * 4, ' ');
    const int32_t len = static_cast<int32_t>(f.size());
    values.append(reinterpret_cast<const char*>(&len), 4).append(f);
  }
  MQRFH2 h = MQRFH2_DEFAULT;
  h.StrucLength = static_cast<MQLONG>(MQRFH_STRUC_LENGTH_FIXED_2 + values.size());
  h.CodedCharSetId = ccsid;
  std::memcpy(h.Format, format, 8);
  return std::string(reinterpret_cast<const char*>(&h), sizeof h) + values + body;
}

// An MQDLH (native encoding) in front of `body`.
inline std::string Dlh(const std::string& body, const char* format, MQLONG ccsid) {
  MQDLH h = MQDLH_DEFAULT;
  h.Reason = MQRC_Q_FULL;
  std::memcpy(h.DestQName, "TARGET.QUEUE", 12);
  h.Encoding = MQENC_NATIVE;
  h.CodedCharSetId = ccsid;
  std::memcpy(h.Format, format, 8);
  return std::string(reinterpret_cast<const char*>(&h), sizeof h) + body;
}

} // namespace qmtest
