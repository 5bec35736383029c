// The main of every test program. Exit status: 0 when every test that ran passed, 1 on
// any failure and when no test ran at all (a filter or a build that selects nothing),
// and kSkippedStatus when nothing failed but some tests were skipped (no display, no
// AVX-512), which ctest reports as skipped (korvane_add_test gives it as the skip
// return code). A failure always wins over a skip.

#include <gtest/gtest.h>

#include <cstdio>

namespace {
constexpr int kSkippedStatus = 77;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (RUN_ALL_TESTS() != 0) return 1;
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  if (unit.test_to_run_count() == 0) {
    std::fprintf(stderr, "no test ran\n");
    return 1;
  }
  return unit.skipped_test_count() > 0 ? kSkippedStatus : 0;
}
