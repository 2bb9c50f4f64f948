// The level variable itself, read by the kernels (some inline in their
// header); changed only through the functions of simd_level.h.
#pragma once

#include "kernels/simd_level.h"

extern SimdLevel g_simd_level;

inline bool SimdAtLeast(SimdLevel level) { return g_simd_level >= level; }
