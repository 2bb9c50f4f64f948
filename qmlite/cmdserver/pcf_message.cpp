/*
 * Turns the bytes of a PCF command into a header and typed parameters, and writes parameters out
 * as PCF bytes. ParsePcf checks the header, then steps through the structures by their stated
 * lengths, handing each to Decode, until the header's count is reached or a fault appears. In the
 * other direction PcfWriter appends padded structures and counts them, and PcfMessage puts a
 * header with that count in front. Integers are copied in the machine's own byte order both ways.
 */
#include "qmlite/cmdserver/pcf_message.h"

#include <cstring>

namespace qmlite {
namespace {

MQLONG Long(std::span<const unsigned char> b, size_t at) {
  MQLONG v;
  // Copied rather than cast, since the offset need not be aligned for an MQLONG.
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

void Append(std::vector<unsigned char>& out, MQLONG v) {
  const auto* p = reinterpret_cast<const unsigned char*>(&v);
  out.insert(out.end(), p, p + sizeof v);
}

PcfFault CheckHeader(const MQCFH& h, MQLONG cfh_type) {
  if (h.Type != cfh_type) return {MQRCCF_CFH_TYPE_ERROR, 0};
  if (h.StrucLength != MQCFH_STRUC_LENGTH) return {MQRCCF_CFH_LENGTH_ERROR, 0};
  // The extended form of z/OS needs a version-3 header.
  const MQLONG low = cfh_type == MQCFT_COMMAND_XR ? MQCFH_VERSION_3 : MQCFH_VERSION_1;
  if (h.Version < low || h.Version > MQCFH_VERSION_3) return {MQRCCF_CFH_VERSION_ERROR, 0};
  if (h.MsgSeqNumber != 1) return {MQRCCF_CFH_MSG_SEQ_NUMBER_ERR, 0};
  if (h.Control != MQCFC_LAST) return {MQRCCF_CFH_CONTROL_ERROR, 0};
  if (h.ParameterCount < 0) return {MQRCCF_CFH_PARM_COUNT_ERROR, 0};
  return {};
}

std::string Trimmed(const unsigned char* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  // The explicit length 2 keeps the NUL in the set. When nothing but blanks and NULs is found,
  // npos + 1 is 0 and the whole string is erased.
  s.erase(s.find_last_not_of(std::string(" \0", 2)) + 1);
  return s;
}

// Decodes the structure at `at` of `len` bytes (StrucLength, checked to fit).
PcfFault Decode(std::span<const unsigned char> b, size_t at, MQLONG len, PcfParam& p) {
  p.type = Long(b, at);
  p.id = Long(b, at + 8);
  switch (p.type) {
  case MQCFT_INTEGER:
    if (len != MQCFIN_STRUC_LENGTH) return {MQRCCF_CFIN_LENGTH_ERROR, p.id};
    p.value = Long(b, at + 12);
    return {};
  case MQCFT_STRING: {
    // Must come before the read at offset 16, which lies inside the 20-byte fixed part.
    if (len < MQCFST_STRUC_LENGTH_FIXED || len % 4) return {MQRCCF_CFST_LENGTH_ERROR, p.id};
    const MQLONG n = Long(b, at + 16);
    if (n < 0 || n > len - MQCFST_STRUC_LENGTH_FIXED) return {MQRCCF_CFST_STRING_LENGTH_ERR, p.id};
    p.text = Trimmed(b.data() + at + MQCFST_STRUC_LENGTH_FIXED, static_cast<size_t>(n));
    return {};
  }
  case MQCFT_INTEGER_LIST: {
    const MQLONG n = Long(b, at + 12);
    if (n < 0) return {MQRCCF_CFIL_COUNT_ERROR, p.id};
    if (len != MQCFIL_STRUC_LENGTH_FIXED + 4 * int64_t{n}) return {MQRCCF_CFIL_LENGTH_ERROR, p.id};
    for (MQLONG i = 0; i < n; ++i)
      p.list.push_back(Long(b, at + MQCFIL_STRUC_LENGTH_FIXED + 4 * static_cast<size_t>(i)));
    return {};
  }
  default:
    return {MQRCCF_STRUCTURE_TYPE_ERROR, 0};
  }
}

} // namespace

const PcfParam* PcfRequest::Find(MQLONG id) const {
  for (const auto& p : params)
    if (p.id == id) return &p;
  return nullptr;
}

// `out.params` is appended to, not cleared, and after a decode fault it ends with the faulty
// parameter, so look at the result before using `out`.
PcfFault ParsePcf(std::span<const unsigned char> b, MQLONG cfh_type, PcfRequest& out) {
  if (b.size() < sizeof(MQCFH)) return {MQRCCF_MSG_LENGTH_ERROR, 0};
  std::memcpy(&out.cfh, b.data(), sizeof(MQCFH));
  PcfFault f = CheckHeader(out.cfh, cfh_type);
  size_t at = sizeof(MQCFH);
  for (MQLONG k = 0; f.reason == MQRC_NONE && k < out.cfh.ParameterCount; ++k) {
    // `at` never passes the end, so the subtraction cannot wrap. The 12 bytes cover type, length
    // and id.
    if (b.size() - at < 12) return {MQRCCF_MSG_LENGTH_ERROR, 0};
    const MQLONG len = Long(b, at + 4);
    if (len < 12 || static_cast<size_t>(len) > b.size() - at) return {MQRCCF_MSG_LENGTH_ERROR, 0};
    PcfParam p;
    f = Decode(b, at, len, p);
    out.params.push_back(std::move(p));
    at += static_cast<size_t>(len);
  }
  return f;
}

void PcfWriter::Int(MQLONG id, MQLONG value) {
  for (const MQLONG v : {MQLONG{MQCFT_INTEGER}, MQLONG{MQCFIN_STRUC_LENGTH}, id, value})
    Append(bytes, v);
  ++count;
}

void PcfWriter::Str(MQLONG id, const std::string& text, size_t width, MQLONG ccsid) {
  const auto n = static_cast<MQLONG>(width);
  // Rounds up to a multiple of 4: width 5 gives (20 + 5 + 3) & ~3 = 28, so 8 bytes of text follow
  // while the stated string length stays 5.
  const MQLONG len = (MQCFST_STRUC_LENGTH_FIXED + n + 3) & ~3;
  for (const MQLONG v : {MQLONG{MQCFT_STRING}, len, id, ccsid, n})
    Append(bytes, v);
  std::string field = text.substr(0, width);
  field.resize(static_cast<size_t>(len - MQCFST_STRUC_LENGTH_FIXED), ' ');
  bytes.insert(bytes.end(), field.begin(), field.end());
  ++count;
}

void PcfWriter::Bytes(MQLONG id, const void* data, size_t len) {
  const auto n = static_cast<MQLONG>(len);
  const MQLONG struc = (MQCFBS_STRUC_LENGTH_FIXED + n + 3) & ~3;
  for (const MQLONG v : {MQLONG{MQCFT_BYTE_STRING}, struc, id, n})
    Append(bytes, v);
  const auto* p = static_cast<const unsigned char*>(data);
  bytes.insert(bytes.end(), p, p + len);
  // For 5 data bytes the structure is 24 long, so 3 zero bytes follow them.
  bytes.resize(bytes.size() + static_cast<size_t>(struc - MQCFBS_STRUC_LENGTH_FIXED - n), 0);
  ++count;
}

std::vector<unsigned char> PcfMessage(const MQCFH& cfh, const PcfWriter& params) {
  MQCFH h = cfh;
  // The writer's count replaces whatever the caller's header holds.
  h.ParameterCount = params.count;
  std::vector<unsigned char> out(sizeof h + params.bytes.size());
  std::memcpy(out.data(), &h, sizeof h);
  if (!params.bytes.empty())
    std::memcpy(out.data() + sizeof h, params.bytes.data(), params.bytes.size());
  return out;
}

} // namespace qmlite
