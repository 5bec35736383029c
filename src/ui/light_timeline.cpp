/*
 * Keeps the per-frame figures that a background scan delivers, draws them as a strip and answers
 * clicks and tooltips from them. The scan's receivers run on the window thread, so they fill
 * m_frames, m_scanned and m_verdicts without a lock. Painting and tooltips reduce those frames to
 * pixel columns on demand, and nothing reduced is kept. Each change of the verdicts goes through
 * setVerdicts(), which tells the window.
 */
#include "ui/light_timeline.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <cmath>

namespace korvane {

namespace {

const QColor kEmpty(64, 64, 64);
const QColor kScannedBackground(0, 0, 0);
const QColor kMaxRgbColor(200, 90, 40);
const QColor kFallColor(255, 200, 80);
const QColor kRangeColor(90, 170, 255);
const QColor kMark709(255, 255, 102);  // the overlay colours the window starts with
const QColor kMarkP3(153, 255, 153);
const QColor kProgressColor(160, 160, 160);
constexpr int kMarkHeight = 2;  // each of the two mark rows

// Pixel rows of the plot: from `top` (10000 cd/m2) down to `bottom` (no light).
int levelRow(double nits, int top, int bottom) {
  // Rows grow downwards, so the height is subtracted: with top 5 and bottom 39, a height of 0.5
  // gives 39 - 17 = row 22.
  return bottom - static_cast<int>(std::lround(pqHeight(nits) * (bottom - top)));
}

}  // namespace

// Qt does not clear the background of an opaque widget, so paintEvent() has to fill the whole
// rectangle itself, even without frames.
LightTimeline::LightTimeline(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void LightTimeline::setNitRange(int lower, int upper) {
  m_rangeLower = lower;
  m_rangeUpper = upper;
  update();
}

void LightTimeline::startScan(const SequenceSettings& settings, LightTimelineScan::Busy busy) {
  // Must come before the frames are replaced: it ends the old generation, so figures still queued
  // from that scan cannot land in the new sequence's list.
  m_scan.stop();
  m_frames.assign(static_cast<std::size_t>(std::max(0, settings.m_numberOfFrames)), TimelineFrame{});
  m_scanned = 0;
  m_scanning = true;
  setVerdicts({TimelineVerdicts::State::None, static_cast<int>(m_frames.size()), 0, {}});
  LightTimelineScan::Receivers receivers;
  receivers.declared = [this] {
    setVerdicts({TimelineVerdicts::State::Measuring, static_cast<int>(m_frames.size()), 0, {}});
  };
  receivers.measured = [this](int n, const TimelineFrame& figures) {
    if (n < 0 || n >= static_cast<int>(m_frames.size())) return;
    m_frames[static_cast<std::size_t>(n)] = figures;
    // Frames arrive in order from 0, so the number after the latest one is also the count
    // measured.
    m_scanned = n + 1;
    update();
  };
  receivers.ended = [this](int frames, bool complete, const std::vector<QcVerdict>& verdicts) {
    m_scanning = false;
    // Without declared metadata the state is still None here and stays so.
    if (m_verdicts.state == TimelineVerdicts::State::Measuring) {
      const bool judged = complete && !verdicts.empty();
      setVerdicts({judged ? TimelineVerdicts::State::Judged : TimelineVerdicts::State::EndedEarly,
                   static_cast<int>(m_frames.size()), frames, verdicts});
    }
    update();
  };
  m_scan.start(settings, std::move(busy), std::move(receivers));
  update();
}

void LightTimeline::stopScan() {
  // Ending the generation also drops a queued ended(), so the flag and the Measuring state are
  // settled here by hand.
  m_scan.stop();
  m_scanning = false;
  if (m_verdicts.state == TimelineVerdicts::State::Measuring) {
    setVerdicts({TimelineVerdicts::State::Stopped, m_verdicts.frames, m_scanned, {}});
  }
  update();
}

void LightTimeline::setVerdicts(TimelineVerdicts verdicts) {
  m_verdicts = std::move(verdicts);
  if (m_verdictsChanged) m_verdictsChanged();
}

TimelineColumn LightTimeline::columnAt(int x) const {
  return reduceTimelineColumn(m_frames, std::clamp(x, 0, std::max(0, width() - 1)), width());
}

void LightTimeline::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = width();
  const int h = height();
  p.fillRect(rect(), kEmpty);
  // The progress line below also relies on this return, since it divides by the number of frames.
  if (m_frames.empty() || w <= 0) return;
  const int markTop = 0;
  // Rows 0 and 1 hold the BT.709 mark, 2 and 3 the P3 mark, 4 stays free and the plot starts at 5.
  const int plotTop = 2 * kMarkHeight + 1;
  const int bottom = h - 1;
  for (int x = 0; x < w; ++x) {
    const TimelineColumn c = reduceTimelineColumn(m_frames, x, w);
    if (c.scannedFrames == 0) continue;
    p.setPen(kScannedBackground);
    p.drawLine(x, markTop, x, bottom);
    if (c.outside709 > 0.0) p.fillRect(x, markTop, 1, kMarkHeight, kMark709);
    if (c.outsideP3 > 0.0) p.fillRect(x, markTop + kMarkHeight, 1, kMarkHeight, kMarkP3);
    const int peakRow = levelRow(c.maxRgb, plotTop, bottom);
    const int fallRow = levelRow(c.fall, plotTop, bottom);
    // A level that rounds to the bottom row gets no bar; the line would otherwise still colour one
    // pixel.
    if (peakRow < bottom) {
      p.setPen(kMaxRgbColor);
      p.drawLine(x, peakRow, x, bottom);
    }
    // FALL as a short mark at its level, so the peak's bar stays visible below it.
    p.setPen(kFallColor);
    p.drawLine(x, fallRow - 1, x, fallRow);
  }
  p.setPen(QPen(kRangeColor, 1, Qt::DashLine));
  for (int level : {m_rangeLower, m_rangeUpper}) {
    const int row = levelRow(level, plotTop, bottom);
    p.drawLine(0, row, w - 1, row);
  }
  if (m_scanning) {
    // Widened before multiplying, as width times frames can exceed an int. With 800 pixels and 50
    // of 200 frames the line is 200 long.
    const int done = static_cast<int>(static_cast<std::int64_t>(w) * m_scanned / static_cast<std::int64_t>(m_frames.size()));
    p.fillRect(0, bottom, done, 1, kProgressColor);
  }
}

void LightTimeline::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const int n = timelineFrameAt(event->position().toPoint().x(), width(), static_cast<int>(m_frames.size()));
  if (n >= 0 && m_goTo) m_goTo(n);
}

bool LightTimeline::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const TimelineColumn column = columnAt(help->pos().x());
    QString text = QString::fromStdString(timelineColumnText(column));
    // The second comparison leaves out the column of an empty sequence, which has no frame to
    // name.
    if (!m_scanning && column.scannedFrames == 0 && column.lastFrame >= column.firstFrame) {
      text = QStringLiteral("Frame %1: not measured; the scan ended before it").arg(column.firstFrame);
    }
    if (m_scanning) {
      text += QStringLiteral("\nScanning: %1 of %2 frames").arg(m_scanned).arg(m_frames.size());
    }
    QToolTip::showText(help->globalPos(), text, this);
    return true;
  }
  return QWidget::event(event);
}

}  // namespace korvane
