/*
 * Builds the test QApplication on the first call and returns that same object on later ones.
 */
#include "chart_test_app.h"

#include <QApplication>
#include <cstdlib>

#include "charts/opengl_backend.h"

namespace korvane::testing {

bool chartDisplayAvailable() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

QApplication& chartTestApplication() {
  // Static because QApplication keeps referring to argc and argv for its whole life.
  static int argc = 1;
  static char name[] = "korvane_charts_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    // Qt picks its platform while QApplication is constructed, so this must come first.
    if (!chartDisplayAvailable()) qputenv("QT_QPA_PLATFORM", "offscreen");
    setChartSurfaceFormat();
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace korvane::testing
