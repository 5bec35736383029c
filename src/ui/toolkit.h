#pragma once
// Small dialog operations the windows use on top of Qt: integer text the way dialog
// edits read and write it, text of any control kind, the controls' font, and modal
// message boxes with an OK button.

#include <QFont>
#include <QString>
#include <functional>

class QWidget;

namespace korvane {

// Leading blanks, an optional '-', then decimal digits up to the first other character.
// No digit at all, or a value beyond 32 bits, gives 0.
int parseSignedInt(const QString& text);

// Text of an edit, multi-line edit, label, button or group box ("" for other widgets).
// Multi-line text takes "\r\n" line ends and gives "\n" ones.
QString controlText(const QWidget* control);
void setControlText(QWidget* control, const QString& text);
inline int controlInt(const QWidget* control) { return parseSignedInt(controlText(control)); }
void setControlInt(QWidget* control, int value);

// "Tahoma" where it is installed, else the sans face present whose widths come closest,
// so the captions fit the rectangles laid out for Tahoma: Liberation Sans Narrow, then
// Liberation Sans and DejaVu Sans (both wider); normal weight, `pixelHeight` pixels high.
QFont dialogFont(int pixelHeight);

// Modal to `owner` (or application-modal without one), text and an OK button, with the
// viewer's caption. Returns when the user has confirmed.
void showMessageBox(QWidget* owner, const QString& text);

// Replaces what showMessageBox does (tests record the text instead of waiting for a
// click); returns the previous handler. An empty handler restores the real box.
using MessageBoxHandler = std::function<void(QWidget* owner, const QString& text)>;
MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler);

inline constexpr const char* kViewerCaption = "Lumarel - HDR/WCG";

}  // namespace korvane
