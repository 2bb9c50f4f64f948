// The vector level the byte kernels run at: the widest the processor has,
// chosen once at start, or a narrower one forced by TROVE_SIMD or a test.
#pragma once

#include <string_view>

enum class SimdLevel { Scalar, Sse2, Ssse3, Avx2 };

// Every level, narrowest first, with its name in TROVE_SIMD.
struct simd_level_name {
  SimdLevel level;
  std::string_view name;
};
inline constexpr simd_level_name kSimdLevels[] = {
    {SimdLevel::Scalar, "scalar"},
    {SimdLevel::Sse2, "sse2"},
    {SimdLevel::Ssse3, "ssse3"},
    {SimdLevel::Avx2, "avx2"},
};

// The level in use. A program-wide value, like the processor it describes:
// set before any kernel runs and only narrowed on request.
SimdLevel SimdActive();

// Whether this processor (and this build) can run level.
bool SimdSupported(SimdLevel level);

// Makes level the one in use; false, changing nothing, when unsupported.
bool SimdUse(SimdLevel level);

// SimdUse of the level named name; false for an unknown name too.
bool SimdUseNamed(std::string_view name);
