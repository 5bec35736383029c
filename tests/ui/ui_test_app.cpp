#include "ui_test_app.h"

#include <QApplication>
#include <cstdlib>

namespace korvane::testing {

bool haveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

QApplication& testApplication(bool needsOpenGL) {
  static QApplication* app = [needsOpenGL] {
    if (!haveDisplay() && !needsOpenGL) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "korvane_ui_test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace korvane::testing
