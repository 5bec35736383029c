#pragma once
// Tests run once per processor variant of the vector kernels (core/cpu_variant.h):
//   class GamutRows : public korvane::testing::CpuVariantTest {};
//   TEST_P(GamutRows, ...) { ... }
//   KORVANE_CPU_VARIANT_TESTS(GamutRows);
// Each test runs with the variant's kernels chosen and the variant in use before it
// restored after it; on a processor that lacks the variant the test is skipped, and says
// why. The instances are named after the variants (Cpu/GamutRows.Case/avx2), which is
// how korvane_add_test(... CPU_VARIANTS) gives each variant its own ctest entry.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/cpu_variant.h"

namespace korvane {

// Names the variant in GoogleTest's messages.
inline void PrintTo(CpuVariant v, std::ostream* os) { *os << cpuVariantName(v); }

}  // namespace korvane

namespace korvane::testing {

class CpuVariantTest : public ::testing::TestWithParam<CpuVariant> {
 protected:
  void SetUp() override {
    if (!chooseCpuVariant(GetParam())) GTEST_SKIP() << "this processor has no " << cpuVariantName(GetParam());
  }
  void TearDown() override { chooseCpuVariant(m_previous); }

 private:
  CpuVariant m_previous = cpuVariant();
};

inline std::string cpuVariantTestName(const ::testing::TestParamInfo<CpuVariant>& info) {
  return cpuVariantName(info.param);
}

}  // namespace korvane::testing

#define KORVANE_CPU_VARIANT_TESTS(Suite)                                             \
  INSTANTIATE_TEST_SUITE_P(Cpu, Suite, ::testing::ValuesIn(::korvane::kCpuVariants), \
                           ::korvane::testing::cpuVariantTestName)
