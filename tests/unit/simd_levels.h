// Tests run once per vector level: the widest the processor has and each
// narrower one forced, so that the kernels and the plain code beneath them
// are held to the same results. A level the processor lacks is skipped.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kernels/simd_level.h"

// Base of a test fixture (Base is the fixture the tests had before) whose
// tests run at the level of their parameter and restore the one before.
template <class Base = testing::Test>
class AtSimdLevel : public Base, public testing::WithParamInterface<SimdLevel> {
protected:
  void SetUp() override {
    Base::SetUp();
    if (!SimdUse(GetParam())) GTEST_SKIP() << "this processor lacks the level";
  }
  void TearDown() override {
    SimdUse(before_);
    Base::TearDown();
  }

private:
  SimdLevel before_ = SimdActive();
};

inline auto EverySimdLevel() {
  return testing::Values(SimdLevel::Scalar, SimdLevel::Sse2, SimdLevel::Ssse3, SimdLevel::Avx2);
}

inline std::string SimdLevelName(const testing::TestParamInfo<SimdLevel>& info) {
  for (const simd_level_name& l : kSimdLevels)
    if (l.level == info.param) return std::string(l.name);
  return "unknown";
}

// The fixture's tests at every level, named Simd/Fixture.Test/level.
#define TROVE_AT_EVERY_SIMD_LEVEL(Fixture)                                                         \
  INSTANTIATE_TEST_SUITE_P(Simd, Fixture, EverySimdLevel(), SimdLevelName)
