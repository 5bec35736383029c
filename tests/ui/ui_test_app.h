#pragma once
// The one QApplication of a window test executable. Widgets without OpenGL run on any
// display and, without one, on Qt's offscreen platform; the main window needs a real
// X display (ctest runs under Xvfb) and its tests skip without one.

#include <functional>

class QApplication;

namespace korvane::testing {

QApplication& testApplication(bool needsOpenGL = false);
bool haveDisplay();

// Handles events until `condition` holds; false when it still does not after `ms`.
bool waitFor(const std::function<bool()>& condition, int ms = 5000);

// Base of a fixture whose members are widgets: the application exists before them.
struct WithApplication {
  WithApplication() { testApplication(); }
};

}  // namespace korvane::testing

#define KORVANE_REQUIRE_DISPLAY()                                                   \
  do {                                                                              \
    if (!::korvane::testing::haveDisplay()) GTEST_SKIP() << "no X display (run under xvfb-run)"; \
  } while (0)
