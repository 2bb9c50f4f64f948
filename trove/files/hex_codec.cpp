// Hex digits through lookup tables: the digit table, the pair table and
// the value table, the last two built at compile time.
#include "files/hex_codec.h"

#include <array>
#include <cstring>

#include "kernels/byte_kernels.h"

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// The two digits of every byte, so encoding is one 2-byte copy per byte.
constexpr std::array<char, 512> kPairs = [] {
  std::array<char, 512> t{};
  for (int b = 0; b < 256; ++b) {
    t[2 * b] = kDigits[b >> 4];
    t[2 * b + 1] = kDigits[b & 15];
  }
  return t;
}();

constexpr std::array<signed char, 256> kValues = [] {
  std::array<signed char, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = -1;
  for (int d = 0; d < 10; ++d)
    t['0' + d] = static_cast<signed char>(d);
  for (int d = 0; d < 6; ++d) {
    t['A' + d] = static_cast<signed char>(10 + d);
    t['a' + d] = static_cast<signed char>(10 + d);
  }
  return t;
}();

// Whole pairs first, one test per byte; the general loop of HexDecode
// then sorts out how the digits end (the line's end, a non-digit, a bad
// second digit).
std::size_t DecodePairs(const char* p, std::size_t pairs, unsigned char* out) {
  std::size_t i = 0;
  for (; i < pairs; ++i, p += 2) {
    int hi = kValues[static_cast<unsigned char>(p[0])];
    int lo = kValues[static_cast<unsigned char>(p[1])];
    if ((hi | lo) < 0) break;
    out[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  return i;
}

char* EncodePairs(char* out, const unsigned char* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i, out += 2)
    std::memcpy(out, &kPairs[2 * bytes[i]], 2);
  return out;
}

// Whole pairs: the kernel's vectors, then the pair table where they stop.
std::size_t DecodeWholePairs(const char* p, std::size_t pairs, unsigned char* out) {
  std::size_t i = KernelHexDecode(p, pairs, out);
  return i + DecodePairs(p + 2 * i, pairs - i, out + i);
}

} // namespace

char* HexEncode(char* out, const unsigned char* bytes, std::size_t n) {
  if (KernelHexEncode(out, bytes, n) != n) EncodePairs(out, bytes, n);
  return out + 2 * n;
}

void HexEncodeSixteen(char* out, const unsigned char* bytes) {
  if (!KernelHexEncodeSixteen(out, bytes)) EncodePairs(out, bytes, 16);
}

int HexValue(unsigned char c) { return kValues[c]; }

HexDecoded HexDecode(const char* p, const char* end, unsigned char* out, std::size_t max_bytes,
                     bool skip_blanks) {
  HexDecoded r{0, p, false};
  if (!skip_blanks) {
    auto pairs = static_cast<std::size_t>(end - p) / 2;
    std::size_t whole = pairs < max_bytes ? pairs : max_bytes;
    r.bytes = DecodeWholePairs(p, whole, out);
    p += 2 * r.bytes;
    // Every pair decoded up to the end or the limit: nothing left to sort out.
    if (r.bytes == whole && (p == end || r.bytes == max_bytes)) {
      r.stop = p;
      return r;
    }
  }
  while (r.bytes < max_bytes) {
    if (skip_blanks)
      while (p < end && *p == ' ')
        ++p;
    if (p >= end) break;
    int hi = kValues[static_cast<unsigned char>(p[0])];
    if (hi < 0) break;
    int lo = p + 1 < end ? kValues[static_cast<unsigned char>(p[1])] : -1;
    if (lo < 0) {
      r.bad = true;
      break;
    }
    out[r.bytes++] = static_cast<unsigned char>(hi << 4 | lo);
    p += 2;
  }
  r.stop = p;
  return r;
}
