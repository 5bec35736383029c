#pragma once
// The go-to-frame dialog (dialog 137): a small modeless pop-up without a caption, placed
// in m_targetRect (screen coordinates, computed by the main window before it is
// created), with a digits-only edit 1079, "OK" 1080 (the default button) and "Cancel"
// 1081. OK reads the edit as a signed integer (empty: 0), clamps it to the sequence and
// hands it to the owner's callback; OK and Cancel (also Enter and Escape) hide the
// dialog, which lives on until its owner destroys it.

#include <QDialog>
#include <QFont>
#include <QRect>
#include <cstdint>
#include <functional>

class QLineEdit;
class QPushButton;

namespace korvane {

// The frame a typed number goes to: below 0 gives 0, past the last frame the last one.
int clampGotoFrame(int typed, int numberOfFrames);

// Where the dialog goes for a main-window client rectangle of w x h at (left, top) on
// the screen: a rectangle of about a twelfth of its width around its centre.
QRect gotoTargetRect(int left, int top, int w, int h);

class GotoDlg : public QDialog {
  Q_OBJECT

 public:
  // `numberOfFrames` is read when OK is pressed; `go` gets the clamped frame.
  GotoDlg(QWidget* owner, const QRect& targetRect, const std::int32_t* numberOfFrames, std::function<void(int)> go);

  QLineEdit* frameEdit() const { return m_edit; }
  QPushButton* okButton() const { return m_ok; }
  QPushButton* cancelButton() const { return m_cancel; }
  const QFont& dialogFontInUse() const { return m_font; }

  // Places the controls for a dialog of w x h client pixels.
  void placeControls(int w, int h);

  std::int32_t m_targetRect[4] = {};  // left, top, right, bottom

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Hides the dialog and gives the keyboard back to the main window.
  void done(int result) override;

 private:
  void okPressed();

  QFont m_font;
  QLineEdit* m_edit;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  const std::int32_t* m_numberOfFrames;
  std::function<void(int)> m_go;
};

}  // namespace korvane
