// The main window on the screen it opens on: the 1920 x 1080 layout scaled uniformly to
// the largest size whose window fits the screen's area, frame included.
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

#include "charts/opengl_control.h"
#include "ui/view_dlg.h"
#include "ui/view_dlg_layout.h"

namespace korvane {

QRect ViewDlg::availableArea() const {
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  return s ? s->availableGeometry() : QRect(0, 0, m_startWidth, m_startHeight);
}

void ViewDlg::fitToScreen(QRect available) {
  // What a window manager adds around the client area is known once the window is shown.
  const QSize frame = isVisible() ? frameGeometry().size() - geometry().size() : QSize(0, 0);
  const LayoutSize fit = viewDlgFitSize(available.width() - frame.width(), available.height() - frame.height());
  m_startWidth = fit.width;
  m_startHeight = fit.height;
  m_screenOrigin = available.topLeft();
  // A maximised window keeps its layout; a restore brings the new start size.
  if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  m_layoutWidth = m_startWidth;
  m_layoutHeight = m_startHeight;
  layoutControls(m_layoutWidth, m_layoutHeight);
  if (m_chartView) m_chartView->setGeometry(m_layoutWidth / 2, 0, m_layoutWidth / 2, m_layoutHeight / 2);
  update();
}

void ViewDlg::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (m_shownOnce) return;
  m_shownOnce = true;
  // Under a window manager the frame appears only now, and may arrive a moment later.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (m_layoutWidth > 0 && frameGeometry().size() != geometry().size()) fitToScreen(availableArea());
      },
      Qt::QueuedConnection);
}

}  // namespace korvane
