// The main window's side of the light-level timeline: the strip under the frame slider,
// its scan of the sequence, the jump to a clicked frame and the line of the HDR10
// verdicts. The information box has no room for them: a video deliverable's sequence
// information fills it already.
#include <QLabel>

#include "ui/light_timeline.h"
#include "ui/toolkit.h"
#include "ui/view_dlg.h"
#include "ui/view_dlg_layout.h"

namespace korvane {

void ViewDlg::createLightTimeline() {
  m_lightTimeline = new LightTimeline(this);
  m_lightTimeline->setObjectName(QStringLiteral("lightTimeline"));
  m_lightTimeline->setGoToFrame([this](int n) { gotoFrame(n); });
  m_verdictLine = new QLabel(this);
  m_verdictLine->setObjectName(QStringLiteral("hdr10Verdicts"));
  m_verdictLine->setTextFormat(Qt::RichText);
  m_verdictLine->hide();
  m_lightTimeline->setVerdictsChanged([this] { showTimelineVerdicts(); });
  showTimelineRange();
}

void ViewDlg::placeLightTimeline(int W, int H) {
  const ControlPlacement p = lightTimelinePlacement(W, H);
  m_lightTimeline->setGeometry(p.x, p.y, p.w, p.h);
  const ControlPlacement line = verdictLinePlacement(W, H);
  m_verdictLine->setGeometry(line.x, line.y, line.w, line.h);
  // Smaller than the controls' font, so that a line fits the gap with its descenders.
  m_verdictLine->setFont(dialogFont(H / 72));
}

void ViewDlg::showTimelineVerdicts() {
  const TimelineVerdicts& v = m_lightTimeline->verdicts();
  m_verdictLine->setText(verdictLineText(v));
  m_verdictLine->setToolTip(verdictLineToolTip(v));
  m_verdictLine->setVisible(v.state != TimelineVerdicts::State::None);
}

void ViewDlg::showTimelineRange() { m_lightTimeline->setNitRange(m_chartData.m_rangeMin, m_chartData.m_rangeMax); }

void ViewDlg::restartTimelineScan() {
  if (!m_driver) return;
  // The scan yields to the playback and the analysis workers; their running flags are
  // atomics, read from its worker.
  // The scan's own driver starts from what was given, as the window's did, over the
  // frames the window's driver found.
  SequenceSettings s = m_givenSettings;
  s.m_numberOfFrames = m_settings->m_numberOfFrames;
  s.m_lastFrame = m_settings->m_lastFrame;
  m_lightTimeline->startScan(s, [this] { return workerRunning(); });
}

void ViewDlg::stopTimelineScan() { m_lightTimeline->stopScan(); }

}  // namespace korvane
