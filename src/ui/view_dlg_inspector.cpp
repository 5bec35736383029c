// The main window's pixel inspector: the frame pixel under the mouse over the preview
// and up to four pinned ones (Ctrl+click), read from the driver's planes under the frame
// lock (pixel_inspector.h), in the strip below the information text. The window thread
// only tries the lock: while a worker converts, the next paint of the preview, which
// holds the lock, brings the readings up to date.
#include <QLabel>
#include <QMouseEvent>

#include "ui/pixel_inspector.h"
#include "ui/toolkit.h"
#include "ui/view_dlg.h"

namespace korvane {

void ViewDlg::createInspector() {
  m_inspectorLabel = new QLabel(this);
  m_inspectorLabel->setObjectName(QStringLiteral("inspector"));
  m_inspectorLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_inspectorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  setMouseTracking(true);
  placeExtras(m_layoutWidth, m_layoutHeight);
}

void ViewDlg::placeInspector(int W, int H) {
  if (!m_inspectorLabel) return;
  const int top = H / 2 + H / 9 + (H / 2 - H / 8 - H / 27);
  m_inspectorLabel->setFont(dialogFont(H / 100));
  m_inspectorLabel->setGeometry(W / 8 + W / 96, top, W / 2 - W / 8 - 2 * (W / 96), H - top);
}

void ViewDlg::inspectAt(QPoint client) {
  const QPoint p = mapToPreview(client);
  const bool over = p.x() >= 0 && p.y() >= 0 && p.x() < kPreviewWidth && p.y() < kPreviewHeight &&
                    previewFit(m_chartData).inside(p.x(), p.y());
  m_hoverPixel = over ? previewToFrame(p) : QPoint(-1, -1);
  std::unique_lock<std::mutex> lock(m_frameLock, std::try_to_lock);
  if (lock.owns_lock()) refreshInspector();
}

bool ViewDlg::pinAt(QPoint client) {
  const QPoint p = mapToPreview(client);
  if (p.x() < 0 || p.y() < 0 || p.x() >= kPreviewWidth || p.y() >= kPreviewHeight ||
      !previewFit(m_chartData).inside(p.x(), p.y())) {
    return false;
  }
  if (m_pinned.size() == kPinnedPixels) m_pinned.erase(m_pinned.begin());
  m_pinned.push_back(previewToFrame(p));
  std::unique_lock<std::mutex> lock(m_frameLock, std::try_to_lock);
  if (lock.owns_lock()) refreshInspector();
  return true;
}

void ViewDlg::clearInspector() {
  m_hoverPixel = QPoint(-1, -1);
  m_pinned.clear();
  if (m_inspectorLabel) m_inspectorLabel->clear();
}

void ViewDlg::refreshInspector() {
  if (!m_inspectorLabel || !m_driver) return;
  QStringList lines;
  PixelReading r;
  const ColorPrimaries primaries = m_settings->m_sourceFormat.m_colorPrimaries;
  if (readPixel(m_chartData, primaries, m_hoverPixel.x(), m_hoverPixel.y(), r)) {
    lines << QString::fromStdString(formatReading(r));
  }
  for (std::size_t k = 0; k < m_pinned.size(); ++k) {
    if (readPixel(m_chartData, primaries, m_pinned[k].x(), m_pinned[k].y(), r)) {
      lines << QStringLiteral("%1: ").arg(k + 1) + QString::fromStdString(formatReading(r));
    }
  }
  const QString text = lines.join(QLatin1Char('\n'));
  if (m_inspectorLabel->text() != text) m_inspectorLabel->setText(text);
}

QString ViewDlg::inspectorText() const { return m_inspectorLabel ? m_inspectorLabel->text() : QString(); }

}  // namespace korvane
