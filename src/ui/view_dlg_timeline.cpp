// The main window's side of the light-level timeline: the strip under the frame slider,
// its scan of the sequence and the jump to a clicked frame.
#include "ui/light_timeline.h"
#include "ui/view_dlg.h"
#include "ui/view_dlg_layout.h"

namespace korvane {

void ViewDlg::createLightTimeline() {
  m_lightTimeline = new LightTimeline(this);
  m_lightTimeline->setObjectName(QStringLiteral("lightTimeline"));
  m_lightTimeline->setGoToFrame([this](int n) { gotoFrame(n); });
  showTimelineRange();
}

void ViewDlg::placeLightTimeline(int W, int H) {
  const ControlPlacement p = lightTimelinePlacement(W, H);
  m_lightTimeline->setGeometry(p.x, p.y, p.w, p.h);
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
