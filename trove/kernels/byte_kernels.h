// Vector kernels over bytes. Each does the part of a job that whole vectors
// cover and says how far it got; the plain code of the caller, which states
// the format, does the rest. At the scalar level each does nothing.
// The few called once per line or per block are inline, the rest run long
// enough for a call not to count.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "kernels/simd_state.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

// The loops over long runs, out of line; the inline kernels below call them
// when the level and the length are right.
std::size_t HexEncodeVectors(char* out, const unsigned char* bytes, std::size_t n);
void HexRowsVectors(char* out, std::size_t stride, const unsigned char* bytes, std::size_t k,
                    std::size_t rows, std::size_t prefetch_ahead);
void HexRowsWideVectors(char* out, std::size_t stride, const unsigned char* bytes, std::size_t k,
                        std::size_t rows, std::size_t prefetch_ahead);                  // avx2
std::size_t HexDecodeVectors(const char* p, std::size_t pairs, unsigned char* out);     // ssse3
std::size_t HexDecodeWideVectors(const char* p, std::size_t pairs, unsigned char* out); // avx2
void ShowPrintableVectors(char* out, const unsigned char* bytes, std::size_t n, char dot);
std::size_t ClassifyVectors(const unsigned char low[16], const unsigned char high[16],
                            const unsigned char* p, std::size_t n, std::uint64_t* bits,
                            std::size_t prefetch_ahead); // ssse3
std::size_t MarkBracketsVectors(const char* p, std::size_t n, char stop, bool brackets,
                                std::uint64_t* bits);
std::size_t MarkBracketsWideVectors(const char* p, std::size_t n, char stop, bool brackets,
                                    std::uint64_t* bits); // avx2

// Upper-case hex digits of bytes[0..n) at out; n when done (n >= 16 and a
// vector level), else 0. The last sixteen may overlap the ones before.
inline std::size_t KernelHexEncode(char* out, const unsigned char* bytes, std::size_t n) {
  return n >= 16 && SimdAtLeast(SimdLevel::Sse2) ? HexEncodeVectors(out, bytes, n) : 0;
}

// The step of KernelHexRows: each row's bytes are read, and their digits
// written, in whole steps of this many bytes.
inline constexpr std::size_t kHexRowStep = 32;

// Upper-case hex digits of rows pieces of k bytes, piece r read from
// bytes + r * k and its 2k digits stored at out + r * stride (stride >= 2k).
// A piece is read in whole steps of kHexRowStep bytes, so up to
// kHexRowStep - 1 bytes past it are read, and twice as many written past
// its digits: over the start of the next row's place, which its own digits
// then overwrite, and past the last row. Each row asks for the bytes
// prefetch_ahead past its own. rows when done (a vector level), else 0.
inline std::size_t KernelHexRows(char* out, std::size_t stride, const unsigned char* bytes,
                                 std::size_t k, std::size_t rows, std::size_t prefetch_ahead) {
  if (SimdAtLeast(SimdLevel::Avx2))
    HexRowsWideVectors(out, stride, bytes, k, rows, prefetch_ahead);
  else if (SimdAtLeast(SimdLevel::Sse2))
    HexRowsVectors(out, stride, bytes, k, rows, prefetch_ahead);
  else
    return 0;
  return rows;
}

// Pairs of hex digits (either case) at p decoded into out while whole
// vectors of them are digits: the number decoded, up to pairs, every one of
// them a digit pair. Where it stops the caller goes on a pair at a time.
inline std::size_t KernelHexDecode(const char* p, std::size_t pairs, unsigned char* out) {
  if (pairs >= 16 && SimdAtLeast(SimdLevel::Avx2)) return HexDecodeWideVectors(p, pairs, out);
  return pairs >= 8 && SimdAtLeast(SimdLevel::Ssse3) ? HexDecodeVectors(p, pairs, out) : 0;
}

// bytes[0..n) copied to out with every byte outside 32..126 as dot; n when
// done (n >= 16 and a vector level), else 0.
inline std::size_t KernelShowPrintable(char* out, const unsigned char* bytes, std::size_t n,
                                       char dot) {
  if (n < 16 || !SimdAtLeast(SimdLevel::Sse2)) return 0;
  ShowPrintableVectors(out, bytes, n, dot);
  return n;
}

// Membership bits of p[0..n) in the set whose bytes c have
// low[c & 15] & high[c >> 4] != 0: bit i % 64 of bits[i / 64] for byte i,
// for the whole sixteens it covers (the number of bytes returned); the
// bits of each sixteen are stored as a 16-bit piece, little-endian.
inline std::size_t KernelClassify(const unsigned char low[16], const unsigned char high[16],
                                  const unsigned char* p, std::size_t n, std::uint64_t* bits,
                                  std::size_t prefetch_ahead) {
  if (!SimdAtLeast(SimdLevel::Ssse3)) return 0;
  return ClassifyVectors(low, high, p, n, bits, prefetch_ahead);
}

#if defined(__x86_64__)
// The SSE2 pieces the inline kernels below and byte_kernels.cpp share.
namespace KernelSse2 {

// The 32 digits of the 16 bytes at bytes stored at out.
inline void EncodeSixteen(char* out, const unsigned char* bytes) {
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

// One bit per byte of the sixteen at p that equals a or b.
inline unsigned EitherBits(const void* p, char a, char b) {
  __m128i v = _mm_loadu_si128(static_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(a)), _mm_cmpeq_epi8(v, _mm_set1_epi8(b)))));
}

// The brackets of v, a vector of chars of any width, as lanes of all ones.
// ( ) and < > differ in one bit, [ ] and { } are the same pair but for
// bit 5: fewer compares than one per bracket.
// By reference: a wide vector passed by value would depend on the caller's
// level.
template <class V> [[gnu::always_inline]] inline void BracketLanes(const V& v, V* lanes) {
  V folded = v & static_cast<char>(0xDF);
  *lanes =
      reinterpret_cast<V>(((v | 1) == ')') | ((v | 2) == '>') | (folded == '[') | (folded == ']'));
}

using Chars16 = char __attribute__((vector_size(16)));

inline std::uint32_t BracketBits(__m128i v) {
  Chars16 lanes;
  BracketLanes(reinterpret_cast<Chars16>(v), &lanes);
  return static_cast<std::uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(lanes)));
}

} // namespace KernelSse2
#endif

// The 32 digits of the 16 bytes at bytes (all 16 read and written); false
// at the scalar level, with nothing written.
inline bool KernelHexEncodeSixteen(char* out, const unsigned char* bytes) {
#if defined(__x86_64__)
  if (!SimdAtLeast(SimdLevel::Sse2)) return false;
  KernelSse2::EncodeSixteen(out, bytes);
  return true;
#else
  (void)out, (void)bytes;
  return false;
#endif
}

// Offset in p[0..n) of the first a or b among the whole sixteens scanned,
// or the number of bytes scanned when none holds one.
inline std::size_t KernelFindEither(const unsigned char* p, std::size_t n, unsigned char a,
                                    unsigned char b) {
  std::size_t i = 0;
#if defined(__x86_64__)
  if (!SimdAtLeast(SimdLevel::Sse2)) return 0;
  for (; i + 16 <= n; i += 16) {
    unsigned hits = KernelSse2::EitherBits(p + i, static_cast<char>(a), static_cast<char>(b));
    if (hits != 0) return i + static_cast<std::size_t>(std::countr_zero(hits));
  }
#else
  (void)p, (void)n, (void)a, (void)b;
#endif
  return i;
}

// Same for the first line feed or NUL, thirty-two bytes a step while they last.
inline std::size_t KernelFindLineFeedOrNul(const char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__x86_64__)
  if (!SimdAtLeast(SimdLevel::Sse2)) return 0;
  for (; i + 32 <= n; i += 32) {
    unsigned hits = KernelSse2::EitherBits(p + i, '\n', '\0') |
                    KernelSse2::EitherBits(p + i + 16, '\n', '\0') << 16;
    if (hits != 0) return i + static_cast<std::size_t>(std::countr_zero(hits));
  }
  if (i + 16 <= n) {
    unsigned hits = KernelSse2::EitherBits(p + i, '\n', '\0');
    if (hits != 0) return i + static_cast<std::size_t>(std::countr_zero(hits));
    i += 16;
  }
#else
  (void)p, (void)n;
#endif
  return i;
}

// The bytes of p[0..n) that equal stop or (when brackets) are one of the
// brackets ( ) < > [ ] { } as bits, one word for every whole sixty-four
// bytes, bit i of a word for the byte i of its sixty-four: the number of
// bytes marked, 0 at the scalar level.
inline std::size_t KernelMarkBrackets(const char* p, std::size_t n, char stop, bool brackets,
                                      std::uint64_t* bits) {
  if (SimdAtLeast(SimdLevel::Avx2)) return MarkBracketsWideVectors(p, n, stop, brackets, bits);
  return SimdAtLeast(SimdLevel::Sse2) ? MarkBracketsVectors(p, n, stop, brackets, bits) : 0;
}

// The brackets ( ) < > [ ] { } of the 32 bytes at p as bits, and the bytes
// equal to stop as *stops (when with_stop); false at the scalar level.
inline bool KernelBracketMarks(const char* p, char stop, bool with_stop, std::uint32_t* brackets,
                               std::uint32_t* stops) {
#if defined(__x86_64__)
  if (!SimdAtLeast(SimdLevel::Sse2)) return false;
  __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  *brackets = KernelSse2::BracketBits(lo) | KernelSse2::BracketBits(hi) << 16;
  if (with_stop) {
    __m128i x = _mm_set1_epi8(stop);
    *stops = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(lo, x))) |
             static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(hi, x))) << 16;
  }
  return true;
#else
  (void)p, (void)stop, (void)with_stop, (void)brackets, (void)stops;
  return false;
#endif
}
