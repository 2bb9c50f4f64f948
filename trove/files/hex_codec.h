// Hex digits both ways, table-driven: the writer's X lines and attribute
// values, and every reader's pairs of digits.
#pragma once

#include <cstddef>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

// Writes two upper-case digits per byte; returns the end of the output.
char* HexEncode(char* out, const unsigned char* bytes, std::size_t n);

#if defined(__x86_64__)
// The 32 digits of the 16 bytes at bytes (all 16 are read) stored at out.
// Plain SSE2, which every x86-64 processor has: inline, with no feature
// test, for the short lines of mixed data as much as for long runs.
inline void HexEncodeSixteen(char* out, const unsigned char* bytes) {
  const __m128i nibble = _mm_set1_epi8(15);
  auto digits = [](__m128i n) { // n + '0', and 7 more for A-F
    __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(n, _mm_set1_epi8(9)), _mm_set1_epi8(7));
    return _mm_add_epi8(_mm_add_epi8(n, _mm_set1_epi8('0')), letter);
  };
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
  __m128i lo = _mm_and_si128(v, nibble);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), digits(_mm_unpacklo_epi8(hi, lo)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), digits(_mm_unpackhi_epi8(hi, lo)));
}
#endif

// Value of a hex digit (either case), or -1.
int HexValue(unsigned char c);

// Result of HexDecode.
struct HexDecoded {
  std::size_t bytes; // bytes stored
  const char* stop;  // where decoding ended
  bool bad;          // a pair's second character was not a digit
};

// Decodes pairs from [p, end) into out, at most max_bytes. A pair whose
// first character is not a digit, or the end, stops without error; with
// skip_blanks blanks before each pair are passed over.
HexDecoded HexDecode(const char* p, const char* end, unsigned char* out, std::size_t max_bytes,
                     bool skip_blanks);
