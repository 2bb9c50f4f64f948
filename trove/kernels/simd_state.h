// The level variable itself, for the kernels of this folder only.
#pragma once

#include "kernels/simd_level.h"

extern SimdLevel g_simd_level;

inline bool SimdAtLeast(SimdLevel level) { return g_simd_level >= level; }
