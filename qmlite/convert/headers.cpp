/*
 * Reads and writes header integers byte by byte, so neither the host's byte order nor the field's
 * alignment matters.
 */
#include "qmlite/convert/headers.h"

#include <cstring>

namespace qmlite {

int32_t ReadLong(const unsigned char* p, MQLONG encoding) {
  uint32_t v = 0;
  const bool little = (encoding & MQENC_INTEGER_MASK) == MQENC_INTEGER_REVERSED;
  // Bytes 01 02 03 04 give 0x04030201 when little-endian and 0x01020304 otherwise.
  for (int i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(p[little ? i : 3 - i]) << (8 * i);
  return static_cast<int32_t>(v);
}

void WriteLong(unsigned char* p, int32_t v, MQLONG encoding) {
  const uint32_t u = static_cast<uint32_t>(v);
  const bool little = (encoding & MQENC_INTEGER_MASK) == MQENC_INTEGER_REVERSED;
  for (int i = 0; i < 4; ++i)
    p[little ? i : 3 - i] = static_cast<unsigned char>(u >> (8 * i));
}

// Compares all 8 characters, so `name` must be blank-padded to that length.
bool FormatIs(const char* field, const char* name) { return std::memcmp(field, name, 8) == 0; }

} // namespace qmlite
