#include "ui/viewer_start.h"

#include <QString>

#include "core/command_line.h"
#include "core/run_end.h"
#include "ui/output_capture.h"
#include "ui/toolkit.h"

namespace korvane {

bool ViewerApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    // The box of the first failure runs events of its own; what fails in them or after
    // it, while the viewer ends, adds nothing.
    if (!m_ending) {
      m_ending = true;
      endViewerAfter(std::current_exception());
    }
    return false;
  }
}

int endViewerAfter(const std::exception_ptr& failure) {
  const RunEnd end = endRunAfter("korvane", failure);
  // A FatalError printed its own message on the console before it was thrown; the box
  // names a buffer that could not be had as the memory message.
  QString text = QString::fromStdString(end.message);
  if (text.isEmpty() && end.status == kNoMemoryStatus) text = QStringLiteral("korvane: ") + kNoMemoryText;
  if (text.isEmpty()) text = QStringLiteral("The viewer must end (status %1): the console shows why.").arg(end.status);
  showMessageBox(nullptr, text);
  QCoreApplication::exit(end.status);
  return end.status;
}

std::optional<int> startViewer(int argc, char** argv, SequenceSettings& settings, std::unique_ptr<ViewDlg>& window) {
  // Each step has its own capture, so a box repeats what the failed step printed and not
  // the notes of the steps before it. A FatalError has printed its message; anything
  // else (a failed allocation) prints its own here, inside the capture.
  auto fail = [&](OutputCapture& capture) {
    const int status = endRunAfter("korvane", std::current_exception()).status;
    const std::string printed = capture.finish();
    window.reset();
    showMessageBox(nullptr, failureText(printed, QStringLiteral("The viewer could not start (status %1).").arg(status)));
    return status;
  };
  {
    OutputCapture capture;
    try {
      if (parseCommandLine(argc, argv, settings, "korvane").exitNow) return 0;
    } catch (...) {
      return fail(capture);
    }
  }
  {
    OutputCapture capture;
    try {
      window = std::make_unique<ViewDlg>(&settings);
      window->initialize();
    } catch (...) {
      return fail(capture);
    }
  }
  window->show();
  return std::nullopt;
}

}  // namespace korvane
