#include "ui/opengl_full_screen_dlg.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QScreen>

#include "charts/opengl_control.h"

namespace korvane {

namespace {
constexpr int kFullScreenPeriodMs = 10;
}

OpenGLFullScreenDlg::OpenGLFullScreenDlg(QWidget* owner, ChartData* chartData, std::mutex* frameLock)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_chartData(chartData),
      m_placeholder(new QFrame(this)),
      m_chartView(nullptr) {
  setWindowTitle(QString::fromLatin1(kFullScreenCaption));
  setWindowIcon(QApplication::windowIcon());
  const QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
  const QSize s = screen ? screen->size() : QSize(1920, 1080);
  // Outer size of the screen; the view keeps the full screen size, so its lowest rows
  // lie below the client area by the height of the caption and border.
  const QSize frameExtra = frameGeometry().size() - geometry().size();
  move(0, 0);
  resize(s.width() - frameExtra.width(), s.height() - frameExtra.height());
  m_placeholder->setObjectName(QStringLiteral("1050"));
  m_placeholder->setGeometry(0, 0, s.width(), s.height());
  m_placeholder->hide();

  m_chartView = new OpenGLControl(this, m_chartData, frameLock);
  m_chartView->resetView(m_chartData->m_chartMode);
  m_chartView->createChartWindow(m_placeholder->geometry());
  m_chartView->startChartTimer(kFullScreenPeriodMs);
}

OpenGLFullScreenDlg::~OpenGLFullScreenDlg() {
  m_chartView->stopChartTimer();
  delete m_chartView;
}

void OpenGLFullScreenDlg::keyPressEvent(QKeyEvent* event) {
  // No button takes Enter here, so it ends the window as Escape does.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace korvane
