// The level switch: names, refusals, and that a forced level is the one the
// kernels run at (what each kernel does at a level is seen in its result).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "kernels/byte_kernels.h"
#include "kernels/simd_level.h"
#include "simd_levels.h"

namespace {

class SimdLevelChoice : public testing::Test {
protected:
  void TearDown() override { SimdUse(before_); }
  SimdLevel before_ = SimdActive();
};

TEST_F(SimdLevelChoice, UnknownOrUnsupportedLevelsChangeNothing) {
  ASSERT_TRUE(SimdUse(SimdLevel::Scalar)); // every build runs it
  for (const char* name : {"", "SSE2", "avx512", "scalar ", " sse2", "avx", "none"}) {
    EXPECT_FALSE(SimdUseNamed(name)) << name;
    EXPECT_EQ(SimdActive(), SimdLevel::Scalar) << name;
  }
  for (const simd_level_name& l : kSimdLevels) {
    ASSERT_TRUE(SimdUse(SimdLevel::Scalar));
    EXPECT_EQ(SimdUseNamed(l.name), SimdSupported(l.level)) << l.name;
    EXPECT_EQ(SimdActive(), SimdSupported(l.level) ? l.level : SimdLevel::Scalar) << l.name;
  }
}

class KernelsAtLevel : public AtSimdLevel<> {};
TROVE_AT_EVERY_SIMD_LEVEL(KernelsAtLevel);

// Each kernel covers its whole vectors from its level up and nothing below:
// a level that did not reach the kernels, or a kernel run above the
// processor's level, shows here.
TEST_P(KernelsAtLevel, DoTheirPartFromTheirLevelUp) {
  const SimdLevel level = GetParam();
  const bool sse2 = level >= SimdLevel::Sse2;
  const bool ssse3 = level >= SimdLevel::Ssse3;
  unsigned char bytes[64];
  for (int i = 0; i < 64; ++i)
    bytes[i] = static_cast<unsigned char>('a' + i % 20);
  char out[128];
  EXPECT_EQ(KernelHexEncode(out, bytes, 40), sse2 ? 40u : 0u);
  EXPECT_EQ(KernelHexEncode(out, bytes, 15), 0u); // less than one vector
  EXPECT_EQ(KernelHexEncodeSixteen(out, bytes), sse2);
  EXPECT_EQ(KernelShowPrintable(out, bytes, 33, '.'), sse2 ? 33u : 0u);
  EXPECT_EQ(KernelFindEither(bytes, 40, '"', '~'), sse2 ? 32u : 0u); // whole sixteens only
  EXPECT_EQ(KernelFindLineFeedOrNul(reinterpret_cast<const char*>(bytes), 64), sse2 ? 64u : 0u);
  std::uint32_t brackets = 0, stops = 0;
  EXPECT_EQ(KernelBracketMarks(reinterpret_cast<const char*>(bytes), 'c', true, &brackets, &stops),
            sse2);
  const unsigned char all[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  std::uint64_t map[1] = {0};
  EXPECT_EQ(KernelClassify(all, all, bytes, 40, map, 0), ssse3 ? 32u : 0u);
  // 32 pairs with a non-digit in pair 10: the 16-digit vectors stop after
  // the first 8 pairs, the 32-digit one before any.
  std::string hex(64, 'A');
  hex[20] = 'g';
  unsigned char decoded[32];
  std::size_t want = level == SimdLevel::Avx2 ? 0 : ssse3 ? 8 : 0;
  EXPECT_EQ(KernelHexDecode(hex.data(), 32, decoded), want);
  hex[20] = 'A';
  EXPECT_EQ(KernelHexDecode(hex.data(), 32, decoded), ssse3 ? 32u : 0u);
}

// Every byte value at every place of a 64-byte step: marked exactly when it
// is the stop byte or (when asked) a bracket; a tail short of 64 is left.
TEST_P(KernelsAtLevel, MarkBracketsMarksTheStopAndTheBracketsOnly) {
  const bool sse2 = GetParam() >= SimdLevel::Sse2;
  std::string text(256 + 64 + 30, '\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char>((i * 7) % 256); // 7 is odd: every value, at every offset
  for (char stop : {'\n', ';', '(', '\0', '\xff'}) {
    for (bool brackets : {true, false}) {
      SCOPED_TRACE(testing::Message() << "stop " << int{stop} << " brackets " << brackets);
      std::uint64_t bits[6] = {};
      std::size_t done = KernelMarkBrackets(text.data(), text.size(), stop, brackets, bits);
      ASSERT_EQ(done, sse2 ? 320u : 0u);
      for (std::size_t i = 0; i < done; ++i) {
        char c = text[i];
        bool want = c == stop ||
                    (brackets && std::string_view("()<>[]{}").find(c) != std::string_view::npos);
        ASSERT_EQ((bits[i / 64] >> (i % 64)) & 1, want ? 1u : 0u) << "byte " << i;
      }
    }
  }
}

} // namespace
