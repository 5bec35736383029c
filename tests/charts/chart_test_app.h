#pragma once
// The one QApplication of a chart test executable, created with the chart surface format.
// Without an X display it runs on Qt's offscreen platform, where widgets exist but no
// OpenGL context can be made: tests that paint skip there (ctest runs under Xvfb).

#include <gtest/gtest.h>

class QApplication;

namespace korvane::testing {

QApplication& chartTestApplication();
bool chartDisplayAvailable();

}  // namespace korvane::testing

#define KORVANE_CHARTS_REQUIRE_DISPLAY()                                                         \
  do {                                                                                           \
    ::korvane::testing::chartTestApplication();                                                  \
    if (!::korvane::testing::chartDisplayAvailable()) GTEST_SKIP() << "no X display for OpenGL"; \
  } while (0)
