#include "ui/viewer_start.h"

#include <QString>

#include "core/command_line.h"
#include "core/fatal_error.h"
#include "ui/output_capture.h"
#include "ui/toolkit.h"

namespace korvane {

std::optional<int> startViewer(int argc, char** argv, SequenceSettings& settings, std::unique_ptr<ViewDlg>& window) {
  // Each step has its own capture, so a box repeats what the failed step printed and not
  // the notes of the steps before it.
  auto fail = [&](OutputCapture& capture, const FatalError& error) {
    const std::string printed = capture.finish();
    window.reset();
    showMessageBox(nullptr, failureText(printed, QStringLiteral("The viewer could not start (status %1).").arg(error.status)));
    return error.status;
  };
  {
    OutputCapture capture;
    try {
      if (parseCommandLine(argc, argv, settings, "korvane").exitNow) return 0;
    } catch (const FatalError& error) {
      return fail(capture, error);
    }
  }
  {
    OutputCapture capture;
    try {
      window = std::make_unique<ViewDlg>(&settings);
      window->initialize();
    } catch (const FatalError& error) {
      return fail(capture, error);
    }
  }
  window->show();
  return std::nullopt;
}

}  // namespace korvane
