#pragma once
// The light-level timeline: a strip under the frame slider showing, per frame, the
// largest max(R, G, B) (a bar from the bottom) and the frame average FALL (a brighter
// mark at its level) on a PQ-spaced scale of 0 to 10000 cd/m2, the limits of the nit
// range as lines, and marks along the top where frames have pixels outside BT.709 (the
// upper mark) and DCI-P3 (the lower one), in the overlay colours. Frames not yet scanned
// are drawn empty (grey); a line along the bottom shows how far the scan has come while
// it runs. Each pixel column shows the largest figures of its frames
// (light_timeline_columns.h). A click goes to the frame under the mouse; hovering shows
// the figures of the column as a tooltip.
//
// The strip fills itself from its own background scan (light_timeline_scan.h), started
// for a sequence with startScan() and stopped with stopScan() or by its destruction.
// The scan's HDR10 verdicts (light_timeline_verdicts.h) are kept beside the frames; the
// window shows them in a line of its own. Everything here runs on the window thread.

#include <QWidget>
#include <functional>
#include <vector>

#include "core/settings.h"
#include "ui/light_timeline_columns.h"
#include "ui/light_timeline_scan.h"
#include "ui/light_timeline_verdicts.h"

namespace korvane {

class LightTimeline : public QWidget {
  Q_OBJECT

 public:
  explicit LightTimeline(QWidget* parent);

  // Called with the frame number of a click.
  void setGoToFrame(std::function<void(int)> goTo) { m_goTo = std::move(goTo); }
  // Called whenever verdicts() change.
  void setVerdictsChanged(std::function<void()> changed) { m_verdictsChanged = std::move(changed); }
  // The nit range drawn as two lines, cd/m2.
  void setNitRange(int lower, int upper);

  // Empties the strip and the verdicts for the m_numberOfFrames frames of `settings`
  // and scans them; `busy` (called from the scan's worker) holds the scan while it says
  // true.
  void startScan(const SequenceSettings& settings, LightTimelineScan::Busy busy);
  // Stops the scan; what it measured stays shown, verdicts still being measured are
  // not judged.
  void stopScan();

  const std::vector<TimelineFrame>& frames() const { return m_frames; }
  int scannedFrames() const { return m_scanned; }
  bool scanRunning() const { return m_scanning; }
  bool scanWaiting() const { return m_scan.waiting(); }
  const TimelineVerdicts& verdicts() const { return m_verdicts; }
  // The column under client x, reduced over its frames.
  TimelineColumn columnAt(int x) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void setVerdicts(TimelineVerdicts verdicts);

  std::vector<TimelineFrame> m_frames;
  int m_scanned = 0;
  bool m_scanning = false;
  int m_rangeLower = 100;
  int m_rangeUpper = 10000;
  TimelineVerdicts m_verdicts;
  std::function<void(int)> m_goTo;
  std::function<void()> m_verdictsChanged;
  LightTimelineScan m_scan{this};
};

}  // namespace korvane
