#pragma once
// Start of the viewer after the QApplication exists: the keys from outside (-f, -p, a
// bare SourceFile, --help), then the main window's start-up. A start-up failure prints
// its message where it belongs and then shows the same text in a modal message box, so
// a user who started the viewer from a desktop sees why it ends.

#include <QApplication>
#include <exception>
#include <memory>
#include <optional>

#include "core/settings.h"
#include "ui/view_dlg.h"

namespace korvane {

// The viewer's application: an exception that leaves an event handler (a failed
// allocation, a FatalError, whatever a library throws; a worker's failure is handed
// to the window thread and thrown there) ends the run through endViewerAfter rather
// than unwinding through Qt.
class ViewerApplication : public QApplication {
 public:
  ViewerApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  bool m_ending = false;
};

// Ends the running viewer after `failure`: prints what ends it (the memory message for
// a failed allocation), shows the same text in a message box and makes the event loop
// return the exit status (-1 for memory), which it also returns.
int endViewerAfter(const std::exception_ptr& failure);

// The exit status when the viewer must end now (0 after --help or --version, the
// failure's status otherwise), or nothing with `window` built, initialised and shown.
std::optional<int> startViewer(int argc, char** argv, SequenceSettings& settings, std::unique_ptr<ViewDlg>& window);

}  // namespace korvane
