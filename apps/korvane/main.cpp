// korvane: the HDR/WCG analysis viewer.
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <exception>
#include <memory>

#include "charts/opengl_backend.h"
#include "core/run_end.h"
#include "core/settings.h"
#include "leak_check.h"
#include "ui/viewer_start.h"

int main(int argc, char** argv) {
  korvane::endRunsOnUncaughtFailures("korvane");
  try {
    // The charts draw with OpenGL 1.x: the compatibility profile must be the default
    // before the application creates any context.
    korvane::setChartSurfaceFormat();
    korvane::ViewerApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korvane"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/128.png")));

    // The run parameters live for the whole run; the window keeps a pointer to them.
    static korvane::SequenceSettings settings;
    std::unique_ptr<korvane::ViewDlg> window;
    if (const std::optional<int> status = korvane::startViewer(argc, argv, settings, window)) return *status;
    const int result = app.exec();
    window.reset();
    korvane::checkLeaksNow();
    std::fflush(stdout);
    return result;
  } catch (...) {
    // What fails before the window exists or after it is gone: no box can be shown.
    return korvane::endRunAfter("korvane", std::current_exception()).status;
  }
}
