#pragma once
// Start of the viewer after the QApplication exists: the keys from outside (-f, -p, a
// bare SourceFile, --help), then the main window's start-up. A start-up failure prints
// its message where it belongs and then shows the same text in a modal message box, so
// a user who started the viewer from a desktop sees why it ends.

#include <memory>
#include <optional>

#include "core/settings.h"
#include "ui/view_dlg.h"

namespace korvane {

// The exit status when the viewer must end now (0 after --help or --version, the
// failure's status otherwise), or nothing with `window` built, initialised and shown.
std::optional<int> startViewer(int argc, char** argv, SequenceSettings& settings, std::unique_ptr<ViewDlg>& window);

}  // namespace korvane
