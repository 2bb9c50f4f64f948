// The x86-64 vector kernels: SSE2, which every x86-64 processor has, SSSE3
// for the byte shuffles, AVX2 for the wide hex decoding and encoding. Every other build
// has only the scalar level, where each kernel does nothing.
#include "kernels/byte_kernels.h"

#include <cstring>

#include "kernels/simd_state.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace {

// Sixteen digits to eight bytes, or false when one of them is not a digit:
// '0'-'9' and the letters a-f in either case, which one OR with 0x20 folds
// together.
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

// DecodeSixteen on twice the width: thirty-two digits to sixteen bytes.
// The pack works within each half, so the halves' bytes are joined after.
[[gnu::target("avx2")]] inline bool DecodeThirtyTwo(const char* p, unsigned char* out) {
  const __m256i bias = _mm256_set1_epi8(-128);
  __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i digit = _mm256_sub_epi8(c, _mm256_set1_epi8('0'));
  __m256i letter =
      _mm256_sub_epi8(_mm256_or_si256(c, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
  __m256i is_digit = _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 10), _mm256_xor_si256(digit, bias));
  __m256i is_letter = _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 6), _mm256_xor_si256(letter, bias));
  if (_mm256_movemask_epi8(_mm256_or_si256(is_digit, is_letter)) != -1) return false;
  __m256i values =
      _mm256_or_si256(_mm256_and_si256(is_digit, digit),
                      _mm256_and_si256(is_letter, _mm256_add_epi8(letter, _mm256_set1_epi8(10))));
  __m256i bytes = _mm256_maddubs_epi16(values, _mm256_set1_epi16(0x0110));
  __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(bytes, bytes), 0x08);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
  return true;
}

// The 64 digits of the 32 bytes at bytes stored at out. The unpacking
// works within each half, so the input's middle quarters change places
// first: the low half then holds bytes 0-7 and 8-15, the high one 16-31.
[[gnu::target("avx2")]] inline void EncodeThirtyTwo(char* out, const unsigned char* bytes) {
  const __m256i nibble = _mm256_set1_epi8(15);
  const __m256i digits = _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A',
                                          'B', 'C', 'D', 'E', 'F', '0', '1', '2', '3', '4', '5',
                                          '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  v = _mm256_permute4x64_epi64(v, 0xD8);
  __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
  __m256i lo = _mm256_and_si256(v, nibble);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_shuffle_epi8(digits, _mm256_unpacklo_epi8(hi, lo)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                      _mm256_shuffle_epi8(digits, _mm256_unpackhi_epi8(hi, lo)));
}

using Chars32 = char __attribute__((vector_size(32)));

// KernelSse2::BracketBits on twice the width.
[[gnu::target("avx2")]] inline std::uint32_t BracketBitsWide(__m256i v) {
  Chars32 lanes;
  KernelSse2::BracketLanes(reinterpret_cast<Chars32>(v), &lanes);
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(reinterpret_cast<__m256i>(lanes)));
}

} // namespace

[[gnu::target("avx2")]] void HexRowsWideVectors(char* out, std::size_t stride,
                                                const unsigned char* bytes, std::size_t k,
                                                std::size_t rows, std::size_t ahead) {
  for (std::size_t r = 0; r < rows; ++r, out += stride, bytes += k)
    for (std::size_t j = 0; j < k; j += kHexRowStep) {
      __builtin_prefetch(bytes + j + ahead);
      EncodeThirtyTwo(out + 2 * j, bytes + j);
    }
}

void HexRowsVectors(char* out, std::size_t stride, const unsigned char* bytes, std::size_t k,
                    std::size_t rows, std::size_t ahead) {
  for (std::size_t r = 0; r < rows; ++r, out += stride, bytes += k)
    for (std::size_t j = 0; j < k; j += kHexRowStep) {
      __builtin_prefetch(bytes + j + ahead);
      KernelSse2::EncodeSixteen(out + 2 * j, bytes + j);
      KernelSse2::EncodeSixteen(out + 2 * j + 32, bytes + j + 16);
    }
}

std::size_t MarkBracketsVectors(const char* p, std::size_t n, char stop, bool brackets,
                                std::uint64_t* bits) {
  const __m128i x = _mm_set1_epi8(stop);
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    std::uint64_t word = 0;
    for (int k = 0; k < 4; ++k) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * k));
      std::uint32_t marks = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, x)));
      if (brackets) marks |= KernelSse2::BracketBits(v);
      word |= std::uint64_t{marks} << (16 * k);
    }
    bits[i / 64] = word;
  }
  return i;
}

[[gnu::target("avx2")]] std::size_t MarkBracketsWideVectors(const char* p, std::size_t n, char stop,
                                                            bool brackets, std::uint64_t* bits) {
  const __m256i x = _mm256_set1_epi8(stop);
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
    auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, x)));
    auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, x)));
    if (brackets) {
      low |= BracketBitsWide(lo);
      high |= BracketBitsWide(hi);
    }
    bits[i / 64] = std::uint64_t{low} | std::uint64_t{high} << 32;
  }
  return i;
}

// pairs >= 8: the last block overlaps the one before it instead of leaving
// a tail. Stops before the first block holding a non-digit.
[[gnu::target("ssse3")]] std::size_t HexDecodeVectors(const char* p, std::size_t pairs,
                                                      unsigned char* out) {
  std::size_t i = 0;
  for (; i + 8 <= pairs; i += 8)
    if (!DecodeSixteen(p + 2 * i, out + i)) return i;
  if (i < pairs && DecodeSixteen(p + 2 * (pairs - 8), out + pairs - 8)) return pairs;
  return i;
}

// pairs >= 16: HexDecodeVectors with the wider step.
[[gnu::target("avx2")]] std::size_t HexDecodeWideVectors(const char* p, std::size_t pairs,
                                                         unsigned char* out) {
  std::size_t i = 0;
  for (; i + 16 <= pairs; i += 16)
    if (!DecodeThirtyTwo(p + 2 * i, out + i)) return i;
  if (i < pairs && DecodeThirtyTwo(p + 2 * (pairs - 16), out + pairs - 16)) return pairs;
  return i;
}

[[gnu::target("ssse3")]] std::size_t ClassifyVectors(const unsigned char low_t[16],
                                                     const unsigned char high_t[16],
                                                     const unsigned char* p, std::size_t n,
                                                     std::uint64_t* map, std::size_t ahead) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low_t));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(high_t));
  const __m128i nibble = _mm_set1_epi8(15);
  auto* bits = reinterpret_cast<unsigned char*>(map); // little-endian words
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __builtin_prefetch(p + i + ahead);
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i cls =
        _mm_and_si128(_mm_shuffle_epi8(low, _mm_and_si128(v, nibble)),
                      _mm_shuffle_epi8(high, _mm_and_si128(_mm_srli_epi16(v, 4), nibble)));
    auto in =
        static_cast<std::uint16_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(cls, _mm_setzero_si128())));
    std::memcpy(bits + i / 8, &in, sizeof in);
  }
  return i;
}

std::size_t HexEncodeVectors(char* out, const unsigned char* bytes, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16)
    KernelSse2::EncodeSixteen(out + 2 * i, bytes + i);
  if (i < n) KernelSse2::EncodeSixteen(out + 2 * (n - 16), bytes + n - 16);
  return n;
}

void ShowPrintableVectors(char* out, const unsigned char* bytes, std::size_t n, char dot) {
  const __m128i dots = _mm_set1_epi8(dot);
  auto show = [&](std::size_t at) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    // 32..126 moved to -128..-34, so one signed compare tests the range
    __m128i printable = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(96)), _mm_set1_epi8(-33));
    __m128i shown = _mm_or_si128(_mm_and_si128(printable, v), _mm_andnot_si128(printable, dots));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), shown);
  };
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16)
    show(i);
  if (i < n) show(n - 16);
}

#else

// Never called: the kernels above them stop at the scalar level.
std::size_t HexEncodeVectors(char*, const unsigned char*, std::size_t) { return 0; }
void HexRowsVectors(char*, std::size_t, const unsigned char*, std::size_t, std::size_t,
                    std::size_t) {}
void HexRowsWideVectors(char*, std::size_t, const unsigned char*, std::size_t, std::size_t,
                        std::size_t) {}
std::size_t HexDecodeVectors(const char*, std::size_t, unsigned char*) { return 0; }
std::size_t HexDecodeWideVectors(const char*, std::size_t, unsigned char*) { return 0; }
void ShowPrintableVectors(char*, const unsigned char*, std::size_t, char) {}
std::size_t ClassifyVectors(const unsigned char*, const unsigned char*, const unsigned char*,
                            std::size_t, std::uint64_t*, std::size_t) {
  return 0;
}
std::size_t MarkBracketsVectors(const char*, std::size_t, char, bool, std::uint64_t*) { return 0; }
std::size_t MarkBracketsWideVectors(const char*, std::size_t, char, bool, std::uint64_t*) {
  return 0;
}

#endif
