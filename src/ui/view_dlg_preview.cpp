// The main window's preview: painting with the overlays, the region selection with the
// mouse, and the "View Options" controls that drive the overlays and the range.
#include <QCheckBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "analysis/region_statistics.h"
#include "charts/opengl_control.h"
#include "ui/color_button.h"
#include "ui/control_ids.h"
#include "ui/toolkit.h"
#include "ui/track_bar.h"
#include "ui/view_dlg.h"

namespace korvane {

namespace {

OverlayColor toOverlay(const QColor& c) {
  return {static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
          static_cast<std::uint8_t>(c.blue())};
}

}  // namespace

QRect ViewDlg::previewRect() const { return QRect(0, 0, m_layoutWidth / 2, m_layoutHeight / 2); }

// update() only queues a paint event and Qt merges pending ones, so a handler may call this more
// than once for a single repaint.
void ViewDlg::repaintPreview() { update(previewRect()); }

void ViewDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!m_displayPlane[0] || !m_displayPlane[1] || !m_displayPlane[2]) return;
  // Allocated once and zero-filled by the trailing (), so a first paint that misses the lock below
  // still has defined bytes to draw.
  if (!m_previewBuffer) m_previewBuffer = new std::uint8_t[kPreviewBytes]();
  // While a worker converts, the planes may be half written: show the last picture.
  std::unique_lock<std::mutex> lock(m_frameLock, std::try_to_lock);
  if (lock.owns_lock()) {
    const PreviewOverlays overlays{m_overlayColor709,
                                   m_overlayColorP3,
                                   m_overlayColorRange,
                                   {m_selectionShown, m_selStart.x(), m_selStart.y(), m_selEnd.x(), m_selEnd.y()}};
    // Both calls run with m_frameLock held. It is a plain std::mutex, so neither may lock it again
    // on this thread.
    buildPreview(m_previewBuffer, m_displayPlane, m_chartData, overlays);
    refreshInspector();
    // The blit needs only m_previewBuffer, so the lock is given back first and a worker does not
    // wait for the drawing.
    lock.unlock();
  }
  blitPreview(painter, m_previewBuffer, previewRect());
}

// Scales window pixels to preview pixels, the preview filling the top left quarter of the layout:
// with a layout 1920 wide, x is multiplied by kPreviewWidth / 960. The result is not clamped and
// can lie outside the preview; mousePressEvent rejects such points, while previewToFrame moves
// them to the picture's edge.
QPoint ViewDlg::mapToPreview(QPoint client) const {
  if (m_layoutWidth <= 0 || m_layoutHeight <= 0) return QPoint(-1, -1);  // not laid out yet: no preview
  // Single precision, as the preview has always been mapped: W * 0.5 is a float product.
  const float halfWidth = static_cast<float>(m_layoutWidth) * 0.5f;
  const float halfHeight = static_cast<float>(m_layoutHeight) * 0.5f;
  const float px = static_cast<float>(kPreviewWidth) / halfWidth * static_cast<float>(client.x());
  const float py = static_cast<float>(kPreviewHeight) / halfHeight * static_cast<float>(client.y());
  return QPoint(static_cast<int>(px), static_cast<int>(py));
}

void ViewDlg::showRegionFields(QPoint first, QPoint last) {
  setControlInt(control(IDC_ROI_LEFT), first.x());
  setControlInt(control(IDC_ROI_TOP), first.y());
  setControlInt(control(IDC_ROI_RIGHT), last.x());
  setControlInt(control(IDC_ROI_BOTTOM), last.y());
  // Both corners belong to the region, hence the + 1, and a drag may run up or left, hence abs:
  // (10, 20) to (4, 29) counts 7 * 10 = 70 pixels.
  setControlInt(control(IDC_ROI_PIXELS), (std::abs(last.x() - first.x()) + 1) * (std::abs(last.y() - first.y()) + 1));
}

QPoint ViewDlg::previewToFrame(QPoint preview) const {
  // A position beyond the picture (over a bar, or outside the preview while the mouse
  // is held) stands for the nearest edge of the picture.
  const DisplayFit fit = previewFit(m_chartData);
  return QPoint(fit.sourceColumn(preview.x()), fit.sourceRow(preview.y()));
}

void ViewDlg::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // A Ctrl+click that pinAt accepts ends here; one it declines goes on to start a selection like a
  // plain click.
  if ((event->modifiers() & Qt::ControlModifier) && pinAt(event->position().toPoint())) return;
  if (m_chartData.m_analysisRunning) return;
  const QPoint p = mapToPreview(event->position().toPoint());
  // Only the picture starts a selection, not the bars around it.
  if (!previewFit(m_chartData).inside(p.x(), p.y())) return;
  m_selStart = previewToFrame(p);
  // A placeholder until the mouse moves: m_selectionShown, cleared below, tells the release that
  // there is no rectangle yet.
  m_selEnd = QPoint(0, 0);
  setControlInt(control(IDC_ROI_LEFT), m_selStart.x());
  setControlInt(control(IDC_ROI_TOP), m_selStart.y());
  setControlInt(control(IDC_ROI_RIGHT), 0);
  setControlInt(control(IDC_ROI_BOTTOM), 0);
  setControlInt(control(IDC_ROI_PIXELS), 0);
  m_selecting = true;
  m_selectionShown = false;
  // Qt keeps the mouse grabbed for this window until the button is released.
  repaintPreview();
}

void ViewDlg::mouseMoveEvent(QMouseEvent* event) {
  // Runs for every move delivered, selecting or not, and takes the window position, not the
  // preview one.
  inspectAt(event->position().toPoint());
  if (!m_selecting) return QWidget::mouseMoveEvent(event);
  const QPoint p = mapToPreview(event->position().toPoint());
  m_selEnd = previewToFrame(p);
  // A rectangle without width or height does not start being shown. Once one has been shown the
  // flag stays set, so a release back in the starting column still selects a region one pixel
  // wide.
  if (m_selEnd.x() == m_selStart.x() || m_selEnd.y() == m_selStart.y()) return;
  showRegionFields(m_selStart, m_selEnd);
  m_selectionShown = true;
  repaintPreview();
}

void ViewDlg::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  if (m_chartData.m_analysisRunning || !m_selecting) return;
  const QPoint a = m_selStart, b = m_selEnd;
  // Sorts the corners so that the start is top left whatever the direction of the drag: (10, 20)
  // and (4, 29) become (4, 20) and (10, 29).
  m_selStart = QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y()));
  m_selEnd = QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y()));
  // A click, or a drag that never spanned both directions, selects the whole frame: (0, 0) to
  // (1919, 1079) for a 1920 x 1080 frame.
  if (!m_selectionShown) {
    m_selStart = QPoint(0, 0);
    m_selEnd = QPoint(m_chartData.m_frameWidth - 1, m_chartData.m_frameHeight - 1);
  }
  showRegionFields(m_selStart, m_selEnd);
  {
    // playFrames updates the same chart data under this lock, so the region, its statistics and
    // the generation change together between two frames.
    std::lock_guard<std::mutex> lock(m_frameLock);
    m_roiRect[0] = m_selStart.x();
    m_roiRect[1] = m_selStart.y();
    // The right and bottom edges are stored exclusive, one past the inclusive corner: (4, 20) to
    // (10, 29) is kept as 4, 20, 11, 30.
    m_roiRect[2] = m_selEnd.x() + 1;
    m_roiRect[3] = m_selEnd.y() + 1;
    updateRegionStatistics(m_chartData);
    updateNitCount(m_chartData);
    ++m_chartData.m_generation;
  }
  m_selecting = false;
  repaintPreview();
}

void ViewDlg::outOfRangeClicked(int id) {
  readCheckBoxes();
  if (id == IDC_OUT_OF_RANGE_709) m_chartData.m_markOutside709 = m_checkOutOfRange709;
  if (id == IDC_OUT_OF_RANGE_P3) m_chartData.m_markOutsideP3 = m_checkOutOfRangeP3;
  bumpChart();
  repaintPreview();
}

void ViewDlg::overlayRangeClicked() {
  readCheckBoxes();
  m_chartData.m_rangeOverlay = m_checkOverlayRange;
  // The colour is taken from the button again at each click, so the overlay matches it even if
  // overlayColorChosen has not run.
  m_overlayColorRange = toOverlay(m_colorRangeButton->color());
  setEnabledIds({IDC_NIT_MIN_SLIDER, IDC_NIT_MAX_SLIDER, IDC_NIT_MIN_EDIT, IDC_NIT_MAX_EDIT, IDC_APPLY},
                m_checkOverlayRange != 0);
  bumpChart();
  repaintPreview();
}

void ViewDlg::overlayColorChosen(int id) {
  if (id == IDC_COLOR_709) m_overlayColor709 = toOverlay(m_color709Button->color());
  if (id == IDC_COLOR_P3) m_overlayColorP3 = toOverlay(m_colorP3Button->color());
  if (id == IDC_COLOR_RANGE) m_overlayColorRange = toOverlay(m_colorRangeButton->color());
  repaintPreview();
}

// Keeps the limits in order while the lower slider moves: at 500 with the upper at 300, the upper
// goes to 501. Position 10000 is entered as 9999 to leave room above it. Equal positions are left
// alone here and separated by applyRange, which also hands the limits to the chart data.
void ViewDlg::lowerLimitFeedback(int position) {
  const int v = position == 10000 ? 9999 : position;
  setControlInt(control(IDC_NIT_MIN_EDIT), v);
  if (m_maxNitSlider->value() < v) m_maxNitSlider->setValue(v + 1);
}

// The mirror case: at 200 with the lower at 350, the lower goes to 199, and position 0 is entered
// as 1 to leave room below it.
void ViewDlg::upperLimitFeedback(int position) {
  const int v = position == 0 ? 1 : position;
  setControlInt(control(IDC_NIT_MAX_EDIT), v);
  if (m_minNitSlider->value() > v) m_minNitSlider->setValue(v - 1);
}

void ViewDlg::applyRange() {
  int lo = controlInt(control(IDC_NIT_MIN_EDIT));
  int hi = controlInt(control(IDC_NIT_MAX_EDIT));
  // Typed limits may be equal or reversed. Usually the upper one gives way, 500 and 300 becoming
  // 500 and 501; with both at 10000 the lower one moves instead, giving 9999 and 10000.
  if (hi <= lo) {
    if (hi == 10000) {
      lo = lo - 1;
    } else {
      // A typed lower limit of 2^31 - 1 has no integer above it: the range stays one
      // level wide by moving the lower limit down instead of overflowing.
      if (lo == std::numeric_limits<int>::max()) lo = lo - 1;
      hi = lo + 1;
    }
  }
  m_minNitSlider->setValue(lo);
  m_maxNitSlider->setValue(hi);
  m_chartData.m_rangeMin = lo;
  m_chartData.m_rangeMax = hi;
  showTimelineRange();
  bumpChart();
  // Written after the sliders are set, because the two feedback methods write these same fields;
  // they end up holding the limits applied.
  setControlInt(control(IDC_NIT_MIN_EDIT), lo);
  setControlInt(control(IDC_NIT_MAX_EDIT), hi);
  if (m_chartView) m_chartView->drawChart();
  repaintPreview();
}

// Updates only the numbers; the frame itself is converted in frameSliderReleased, which reads the
// slider's value.
void ViewDlg::frameSliderFeedback(int position) {
  setControlInt(control(IDC_FRAME_NUMBER), position);
  setControlText(control(IDC_LAST_FRAME), QStringLiteral("/ %1").arg(m_settings->m_lastFrame));
}

}  // namespace korvane
