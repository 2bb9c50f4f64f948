// The MQ headers that may start message data (MQRFH2, MQDLH): their integer
// fields, read and written in the encoding of the part they are in.
#pragma once

#include <cstdint>

#include "mqi/mqi.h"

namespace qmlite {

// 32-bit integers: MQENC_INTEGER_REVERSED is little-endian, anything else
// (normal, undefined) big-endian.
int32_t ReadLong(const unsigned char* p, MQLONG encoding);
void WriteLong(unsigned char* p, int32_t v, MQLONG encoding);

// Whether the MQCHAR8 format field holds `name` (an MQFMT_* constant).
bool FormatIs(const char* field, const char* name);

constexpr size_t kRfh2Fixed = MQRFH_STRUC_LENGTH_FIXED_2; // StrucLength and beyond follow

} // namespace qmlite
