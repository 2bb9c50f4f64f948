// The level choice. The processor's features are read once, before main,
// so the kernels test a plain variable on each call.
#include "kernels/simd_level.h"

#include "kernels/simd_state.h"

namespace {

SimdLevel Widest() {
#if defined(__x86_64__)
  __builtin_cpu_init(); // needed when running before the library's own start-up
  if (__builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
  if (__builtin_cpu_supports("ssse3")) return SimdLevel::Ssse3;
  return SimdLevel::Sse2; // every x86-64 processor has it
#else
  return SimdLevel::Scalar;
#endif
}

const SimdLevel kWidest = Widest();

} // namespace

SimdLevel g_simd_level = kWidest;

SimdLevel SimdActive() { return g_simd_level; }

bool SimdSupported(SimdLevel level) { return level <= kWidest; }

bool SimdUse(SimdLevel level) {
  if (!SimdSupported(level)) return false;
  g_simd_level = level;
  return true;
}

bool SimdUseNamed(std::string_view name) {
  for (const simd_level_name& l : kSimdLevels)
    if (l.name == name) return SimdUse(l.level);
  return false;
}
