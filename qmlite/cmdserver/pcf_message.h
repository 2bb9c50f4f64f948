// PCF messages as the command server reads and writes them: the request's
// MQCFH and parameters checked and decoded, and the parameters of a
// response laid out in IBM MQ's structures (little-endian, as the
// platform's native encoding).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mqi/mqi.h"

namespace qmlite {

// One request parameter: an MQCFIN, MQCFST or MQCFIL.
struct PcfParam {
  MQLONG type = 0, id = 0;
  MQLONG value = 0;         // MQCFIN
  std::string text;         // MQCFST, without trailing blanks and NULs
  std::vector<MQLONG> list; // MQCFIL
};

struct PcfRequest {
  MQCFH cfh{};
  std::vector<PcfParam> params;
  const PcfParam* Find(MQLONG id) const;
};

// A failure of the request, as its response reports it: the reason and,
// when one parameter is at fault, its id (MQIACF_PARAMETER_ID).
struct PcfFault {
  MQLONG reason = MQRC_NONE;
  MQLONG param = 0;
};

// Decodes `bytes` (the request message) into `out`.  The MQCFH must have
// the type `cfh_type` (MQCFT_COMMAND, or MQCFT_COMMAND_XR for z/OS).
PcfFault ParsePcf(std::span<const unsigned char> bytes, MQLONG cfh_type, PcfRequest& out);

// The parameters of one response message, appended in order.
struct PcfWriter {
  std::vector<unsigned char> bytes;
  MQLONG count = 0;
  void Int(MQLONG id, MQLONG value);
  // A string field of `width` characters, padded with blanks as MQ does.
  void Str(MQLONG id, const std::string& text, size_t width, MQLONG ccsid);
  void Bytes(MQLONG id, const void* data, size_t len);
};

// One whole message: the MQCFH followed by `params`.
std::vector<unsigned char> PcfMessage(const MQCFH& cfh, const PcfWriter& params);

} // namespace qmlite
