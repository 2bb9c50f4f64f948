// Hex digits through lookup tables: the digit table, the pair table and
// the value table, the last two built at compile time.
#include "files/hex_codec.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__)
// n >= 16: the last block overlaps the one before it instead of leaving a
// tail, so a 25-byte line is two blocks.
char* EncodeBlocks(char* out, const unsigned char* bytes, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16)
    HexEncodeSixteen(out + 2 * i, bytes + i);
  if (i < n) HexEncodeSixteen(out + 2 * (n - 16), bytes + n - 16);
  return out + 2 * n;
}

// Sixteen digits to eight bytes, or false when one of them is not a digit
// (the value table's verdict, computed for sixteen at once): '0'-'9' and
// the letters a-f in either case, which one OR with 0x20 folds together.
[[gnu::target("ssse3")]] inline bool DecodeSixteen(const char* p, unsigned char* out) {
  const __m128i bias = _mm_set1_epi8(-128); // unsigned compares as signed ones
  __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i digit = _mm_sub_epi8(c, _mm_set1_epi8('0'));
  __m128i letter = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  __m128i is_digit = _mm_cmplt_epi8(_mm_xor_si128(digit, bias), _mm_set1_epi8(-128 + 10));
  __m128i is_letter = _mm_cmplt_epi8(_mm_xor_si128(letter, bias), _mm_set1_epi8(-128 + 6));
  if (_mm_movemask_epi8(_mm_or_si128(is_digit, is_letter)) != 0xFFFF) return false;
  __m128i values = _mm_or_si128(_mm_and_si128(is_digit, digit),
                                _mm_and_si128(is_letter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
  // Each pair as 16 x first + second, then narrowed to bytes.
  __m128i bytes = _mm_maddubs_epi16(values, _mm_set1_epi16(0x0110));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(bytes, bytes));
  return true;
}

// pairs >= 8: like EncodeBlocks, the last block overlaps the one before.
// A block holding a non-digit leaves the rest to the pair table.
[[gnu::target("ssse3")]] std::size_t DecodeBlocks(const char* p, std::size_t pairs,
                                                  unsigned char* out) {
  std::size_t i = 0;
  for (; i + 8 <= pairs; i += 8)
    if (!DecodeSixteen(p + 2 * i, out + i)) return i + DecodePairs(p + 2 * i, pairs - i, out + i);
  if (i < pairs && DecodeSixteen(p + 2 * (pairs - 8), out + pairs - 8)) return pairs;
  return i + DecodePairs(p + 2 * i, pairs - i, out + i);
}

// DecodeSixteen on twice the width: thirty-two digits to sixteen bytes.
// The pack works within each half, so the halves' bytes are joined after.
[[gnu::target("avx2")]] inline bool DecodeThirtyTwo(const char* p, unsigned char* out) {
  const __m256i bias = _mm256_set1_epi8(-128);
  __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i digit = _mm256_sub_epi8(c, _mm256_set1_epi8('0'));
  __m256i letter =
      _mm256_sub_epi8(_mm256_or_si256(c, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
  __m256i is_digit = _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 10), _mm256_xor_si256(digit, bias));
  __m256i is_letter =
      _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 6), _mm256_xor_si256(letter, bias));
  if (_mm256_movemask_epi8(_mm256_or_si256(is_digit, is_letter)) != -1) return false;
  __m256i values =
      _mm256_or_si256(_mm256_and_si256(is_digit, digit),
                      _mm256_and_si256(is_letter, _mm256_add_epi8(letter, _mm256_set1_epi8(10))));
  __m256i bytes = _mm256_maddubs_epi16(values, _mm256_set1_epi16(0x0110));
  __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(bytes, bytes), 0x08);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
  return true;
}

// pairs >= 16: DecodeBlocks with the wider step.
[[gnu::target("avx2")]] std::size_t DecodeWideBlocks(const char* p, std::size_t pairs,
                                                     unsigned char* out) {
  std::size_t i = 0;
  for (; i + 16 <= pairs; i += 16)
    if (!DecodeThirtyTwo(p + 2 * i, out + i)) return i + DecodePairs(p + 2 * i, pairs - i, out + i);
  if (i < pairs && DecodeThirtyTwo(p + 2 * (pairs - 16), out + pairs - 16)) return pairs;
  return i + DecodePairs(p + 2 * i, pairs - i, out + i);
}

// The decoders of long runs. The feature tests read what the compiler's
// run-time library found at start-up: cheap enough per call.
bool HasShuffle() { return __builtin_cpu_supports("ssse3"); }
bool HasWideShuffle() { return __builtin_cpu_supports("avx2"); }
std::size_t DecodeWholePairs(const char* p, std::size_t pairs, unsigned char* out) {
  if (pairs >= 16 && HasWideShuffle()) return DecodeWideBlocks(p, pairs, out);
  return pairs >= 8 && HasShuffle() ? DecodeBlocks(p, pairs, out) : DecodePairs(p, pairs, out);
}
#else
std::size_t DecodeWholePairs(const char* p, std::size_t pairs, unsigned char* out) {
  return DecodePairs(p, pairs, out);
}
#endif

} // namespace

char* HexEncode(char* out, const unsigned char* bytes, std::size_t n) {
#if defined(__x86_64__)
  if (n >= 16) return EncodeBlocks(out, bytes, n);
#endif
  return EncodePairs(out, bytes, n);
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
