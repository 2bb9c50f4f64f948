// MQRFH2 headers at the start of message data: reading the chain, writing
// a header, and taking the property folders out of it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mqi/mqi.h"
#include "qmlite/props/property.h"

namespace qmlite {

// One MQRFH2 of the chain, as stored.
struct Rfh2View {
  size_t offset = 0, length = 0;
  MQLONG encoding = 0; // of its own integer fields: what the part before it says
  MQLONG next_encoding = 0, next_ccsid = 0, flags = 0, nv_ccsid = 0;
  char next_format[8] = {};
  std::vector<std::string_view> folders; // each folder's NameValueData
};

// The well-formed MQRFH2s at the start of `data`, which `md`'s Format
// and Encoding describe; reading stops at anything else.
std::vector<Rfh2View> ReadChain(const MQMD& md, std::span<const unsigned char> data);

// Appends an MQRFH2 holding `folders` (NameValueCCSID 1208) with its
// integers in `self_encoding`, followed by data of `format`, `encoding`
// and `ccsid`.
void AppendRfh2(std::vector<unsigned char>& out, const std::vector<std::string>& folders,
                MQLONG self_encoding, const char* format, MQLONG encoding, MQLONG ccsid,
                MQLONG flags = MQRFH_NONE);

// Appends the properties of every property folder of `chain` (read in
// `data`).
void ChainProperties(const std::vector<Rfh2View>& chain, Properties& out);

// The properties an MQRFH2 built by AppendRfh2 (or any chain) carries,
// when `rfh2` starts with one in native encoding.
Properties Rfh2Properties(std::span<const unsigned char> rfh2);

// Removes the property folders of `chain` from `data`: a header left
// without folders goes, and what described it (the descriptor `md`, or
// the header before) takes over its Format, Encoding and CodedCharSetId.
// False (and `out` untouched) when the chain holds no property folder.
bool StripProperties(const std::vector<Rfh2View>& chain, MQMD& md,
                     std::span<const unsigned char> data, std::vector<unsigned char>& out);

} // namespace qmlite
