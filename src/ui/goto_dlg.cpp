/*
 * Asks for a frame number in a small borderless window and passes the clamped result to a
 * callback. Geometry is all integer fractions: of the main window for the dialog's place, then of
 * the dialog for its controls. The frame count is read through a pointer at OK, so it may change
 * while the dialog is open but must outlive it.
 */
#include "ui/goto_dlg.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>

#include "ui/toolkit.h"

namespace korvane {

int clampGotoFrame(int typed, int numberOfFrames) {
  int n = typed;
  if (n < 0) n = 0;
  if (n > numberOfFrames - 1) n = numberOfFrames - 1;
  return n;
}

QRect gotoTargetRect(int left, int top, int w, int h) {
  // For 1920 x 1080 at (0, 0) this gives 884 to 1036 across and 486 to 570 down, 152 x 84 pixels,
  // reaching further above the centre than below.
  const int l = left + w / 2 - w / 25;
  const int t = top + h / 2 - h / 20;
  const int r = left + w / 2 + w / 25;
  const int b = top + h / 2 + h / 35;
  return QRect(QPoint(l, t), QSize(r - l, b - t));
}

GotoDlg::GotoDlg(QWidget* owner, const QRect& targetRect, const std::int32_t* numberOfFrames,
                 std::function<void(int)> go)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint),
      m_edit(new QLineEdit(this)),
      m_ok(new QPushButton(QStringLiteral("OK"), this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this)),
      m_numberOfFrames(numberOfFrames),
      m_go(std::move(go)) {
  m_targetRect[0] = targetRect.left();
  m_targetRect[1] = targetRect.top();
  // Left plus width, not QRect::right(), which is one less; the subtraction below then returns the
  // exact size.
  m_targetRect[2] = targetRect.left() + targetRect.width();
  m_targetRect[3] = targetRect.top() + targetRect.height();
  m_edit->setObjectName(QStringLiteral("1079"));
  m_ok->setObjectName(QStringLiteral("1080"));
  m_cancel->setObjectName(QStringLiteral("1081"));
  // The pattern also matches an empty edit, so the text can be cleared while typing.
  m_edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_edit));
  m_edit->setAlignment(Qt::AlignCenter);
  m_ok->setDefault(true);
  m_cancel->setAutoDefault(false);
  connect(m_ok, &QPushButton::clicked, this, &GotoDlg::okPressed);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

  const QScreen* screen = QGuiApplication::primaryScreen();
  m_font = dialogFont((screen ? screen->size().height() : 1080) / 60);
  const int w = m_targetRect[2] - m_targetRect[0];
  const int h = m_targetRect[3] - m_targetRect[1];
  move(m_targetRect[0], m_targetRect[1]);
  resize(w, h);
  for (QWidget* c : {static_cast<QWidget*>(m_edit), static_cast<QWidget*>(m_ok), static_cast<QWidget*>(m_cancel)}) {
    c->setFont(m_font);
  }
  placeControls(w, h);
  m_edit->setFocus();
}

void GotoDlg::placeControls(int w, int h) {
  // At 152 x 84 the edit is 122 x 28 at (15, 8). The buttons start at y 42 and meet at x 76, each
  // 61 wide.
  m_edit->setGeometry(w / 10, h / 10, w - w / 5, h / 3);
  m_ok->setGeometry(w / 10, h / 3 + h / 6, w / 2 - w / 10, h / 3);
  m_cancel->setGeometry(w / 2, h / 3 + h / 6, w / 2 - w / 10, h / 3);
}

void GotoDlg::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // Without a caption the window manager draws no frame: the dialog draws its border.
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void GotoDlg::done(int result) {
  // accept() and reject() both end here, so OK, Cancel, Enter and Escape all hand activation back.
  QDialog::done(result);
  // Not every window manager activates the owner again when a pop-up goes.
  if (QWidget* owner = parentWidget()) owner->activateWindow();
}

void GotoDlg::okPressed() {
  const int n = clampGotoFrame(parseSignedInt(m_edit->text()), *m_numberOfFrames);
  // The callback runs before accept(), while the dialog is still showing.
  if (m_go) m_go(n);
  accept();
}

}  // namespace korvane
