/*
 * Creates the test process's single QApplication on first use, so the first caller's needsOpenGL
 * decides the platform, and polls conditions while events run.
 */
#include "ui_test_app.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <cstdlib>

namespace korvane::testing {

bool haveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

bool waitFor(const std::function<bool()>& condition, int ms) {
  QDeadlineTimer deadline(ms);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(5);
  }
  return true;
}

QApplication& testApplication(bool needsOpenGL) {
  static QApplication* app = [needsOpenGL] {
    // The final 0 keeps a platform already set in the environment.
    if (!haveDisplay() && !needsOpenGL) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication keeps references to argc and argv, so they must outlive it.
    static int argc = 1;
    static char name[] = "korvane_ui_test";
    static char* argv[] = {name, nullptr};
    auto* application = new QApplication(argc, argv);
    // Tests close windows and go on with new ones.
    QApplication::setQuitOnLastWindowClosed(false);
    return application;
  }();
  return *app;
}

}  // namespace korvane::testing
