// The light-level timeline: the column reduction and the PQ scale as pure functions, and
// the strip of a real main window filled by its background scan.
//
// KORVANE_TIMELINE_PICTURES set to a directory keeps the window's pictures as PNG files.

#include "ui/light_timeline.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "analysis/qc_report.h"
#include "convert/hdr_convert.h"
#include "playback_fixture.h"
#include "ui/control_ids.h"
#include "ui/toolkit.h"
#include "ui/track_bar.h"
#include "ui_test_app.h"

using namespace korvane;
using korvane::testing::waitFor;

namespace {

TimelineFrame scanned(float maxRgb, double fall, double outside709 = 0.0, double outsideP3 = 0.0) {
  return {true, maxRgb, fall, outside709, outsideP3};
}

TEST(LightTimelineColumns, ColumnsTakeTheLargestFiguresOfTheirFrames) {
  // Ten frames with a peak at frame 7, frames 4 and 5 not scanned yet.
  std::vector<TimelineFrame> frames;
  for (int n = 0; n < 10; ++n) frames.push_back(scanned(100.0f + n, 10.0 + n, n == 2 ? 0.25 : 0.0, n == 3 ? 0.5 : 0.0));
  frames[7] = scanned(4000.0f, 5.0);
  frames[4] = frames[5] = TimelineFrame{};
  struct Case {
    int column, columns;
    int first, last, scannedFrames, peakFrame;
    float maxRgb;
    double fall, outside709, outsideP3;
  };
  const Case cases[] = {
      // More columns than frames: each frame spans two columns.
      {0, 20, 0, 0, 1, 0, 100.0f, 10.0, 0.0, 0.0},
      {15, 20, 7, 7, 1, 7, 4000.0f, 5.0, 0.0, 0.0},
      {8, 20, 4, 4, 0, -1, 0.0f, 0.0, 0.0, 0.0},  // not scanned: empty
      // Fewer columns than frames: the peak and the largest FALL are kept.
      {2, 3, 6, 9, 4, 7, 4000.0f, 19.0, 0.0, 0.0},
      {0, 3, 0, 2, 3, 2, 102.0f, 12.0, 0.25, 0.0},
      {1, 3, 3, 5, 1, 3, 103.0f, 13.0, 0.0, 0.5},  // frames 4 and 5 unscanned
      {0, 1, 0, 9, 8, 7, 4000.0f, 19.0, 0.25, 0.5},
      // A column past the strip has no frame.
      {3, 3, 0, -1, 0, -1, 0.0f, 0.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    const TimelineColumn col = reduceTimelineColumn(frames, c.column, c.columns);
    EXPECT_EQ(col.firstFrame, c.first) << c.column << "/" << c.columns;
    EXPECT_EQ(col.lastFrame, c.last) << c.column << "/" << c.columns;
    EXPECT_EQ(col.scannedFrames, c.scannedFrames) << c.column << "/" << c.columns;
    EXPECT_EQ(col.peakFrame, c.peakFrame) << c.column << "/" << c.columns;
    EXPECT_EQ(col.maxRgb, c.maxRgb) << c.column << "/" << c.columns;
    EXPECT_EQ(col.fall, c.fall) << c.column << "/" << c.columns;
    EXPECT_EQ(col.outside709, c.outside709) << c.column << "/" << c.columns;
    EXPECT_EQ(col.outsideP3, c.outsideP3) << c.column << "/" << c.columns;
  }
  // A click at x goes to the first frame of its column, clamped to the strip.
  EXPECT_EQ(timelineFrameAt(15, 20, 10), 7);
  EXPECT_EQ(timelineFrameAt(2, 3, 10), 6);
  EXPECT_EQ(timelineFrameAt(-5, 3, 10), 0);
  EXPECT_EQ(timelineFrameAt(99, 3, 10), 6);
  EXPECT_EQ(timelineFrameAt(0, 3, 0), -1);
  EXPECT_EQ(timelineColumnText(reduceTimelineColumn(frames, 8, 20)), "Frame 4: not scanned yet");
}

TEST(LightTimelineColumns, HeightIsThePqCodeOfTheLevel) {
  struct Case {
    double nits, height;
  };
  // ST 2084 codes: 100 cd/m2 at 0.508, 1000 at 0.752.
  for (const Case c : {Case{0.0, 0.0}, Case{100.0, 0.5081}, Case{1000.0, 0.7518}, Case{10000.0, 1.0},
                       Case{20000.0, 1.0}, Case{-3.0, 0.0}, Case{std::nan(""), 0.0}}) {
    EXPECT_NEAR(pqHeight(c.nits), c.height, 1e-4) << c.nits;
  }
}

class LightTimelineWindow : public korvane::testing::ViewerTest {
 protected:
  LightTimeline* strip() const { return window->lightTimeline(); }
  bool scanDone(int ms = 20000) {
    return waitFor([&] { return !strip()->scanRunning(); }, ms);
  }
  void keepPicture(const char* name) {
    const char* dir = std::getenv("KORVANE_TIMELINE_PICTURES");
    if (dir == nullptr) return;
    window->grab().save(QString::fromLocal8Bit(dir) + "/" + name);
    strip()->grab().scaled(strip()->width(), strip()->height() * 4).save(QString::fromLocal8Bit(dir) + "/strip_" + name);
  }
  // The QC report's figures of every frame of the window's sequence, from a driver of
  // its own.
  std::vector<QcFrame> reportFrames() {
    SequenceSettings s = settings;
    HDRConvert* driver = createHDRConvert(s);
    driver->init(s);
    QcReport report(s.m_sourceFormat.m_width[0], s.m_sourceFormat.m_height[0], 1000.0f, s.m_numberOfFrames);
    EXPECT_TRUE(driver->measureInto(&report));
    for (int n = 0; n < s.m_numberOfFrames; ++n) driver->convertFrame(s, n);
    driver->release();
    delete driver;
    return report.frames();
  }
};

TEST_F(LightTimelineWindow, ScanFillsTheStripWithTheReportsFigures) {
  // The strip lies under the frame slider, as wide, above the "Prev" row.
  const QRect slider = at(IDC_FRAME_SLIDER)->geometry();
  EXPECT_EQ(strip()->geometry().left(), slider.left());
  EXPECT_EQ(strip()->width(), slider.width());
  EXPECT_EQ(strip()->geometry().top(), slider.bottom() + 1);
  EXPECT_LT(strip()->geometry().bottom(), at(IDC_PREV)->geometry().top());
  EXPECT_GT(strip()->height(), 10);

  ASSERT_TRUE(scanDone());
  const std::vector<QcFrame> report = reportFrames();
  ASSERT_EQ(report.size(), 3u);
  ASSERT_EQ(strip()->scannedFrames(), 3);
  for (int n = 0; n < 3; ++n) {
    const TimelineFrame& f = strip()->frames()[n];
    EXPECT_TRUE(f.scanned);
    EXPECT_EQ(f.maxRgb, report[n].m_maxRgb) << n;
    EXPECT_EQ(f.fall, report[n].m_fall) << n;
    EXPECT_EQ(f.outside709, report[n].m_outsideBt709) << n;
    EXPECT_EQ(f.outsideP3, report[n].m_outsideP3) << n;
  }
  // The frames differ (brighter ones later), and the last third of the strip is frame 2.
  EXPECT_LT(report[0].m_fall, report[2].m_fall);
  const TimelineColumn last = strip()->columnAt(strip()->width() - 1);
  EXPECT_EQ(last.firstFrame, 2);
  EXPECT_EQ(last.maxRgb, report[2].m_maxRgb);
  // Hovering shows the figures of the frame under the mouse.
  const QPoint hover(strip()->width() - 2, strip()->height() / 2);
  QHelpEvent help(QEvent::ToolTip, hover, strip()->mapToGlobal(hover));
  QApplication::sendEvent(strip(), &help);
  const QString tip = QToolTip::text();
  EXPECT_TRUE(tip.startsWith(QStringLiteral("Frame 2\n"))) << tip.toStdString();
  EXPECT_TRUE(tip.contains(QStringLiteral("max(R,G,B): %1 cd/m2").arg(double(report[2].m_maxRgb), 0, 'f', 1)))
      << tip.toStdString();
  EXPECT_TRUE(tip.contains(QStringLiteral("FALL: %1 cd/m2").arg(report[2].m_fall, 0, 'f', 1))) << tip.toStdString();
  QToolTip::hideText();
  QTest::qWait(50);
  keepPicture("three_frames.png");
}

TEST_F(LightTimelineWindow, AClickGoesToThatFrame) {
  ASSERT_TRUE(scanDone());
  const int w = strip()->width();
  QTest::mouseClick(strip(), Qt::LeftButton, Qt::NoModifier, QPoint(w * 5 / 6, strip()->height() / 2));
  EXPECT_EQ(frameShown(), 2);
  EXPECT_EQ(window->control<TrackBar>(IDC_FRAME_SLIDER)->value(), 2);
  EXPECT_EQ(window->nextFrame(), 3);
  QTest::mouseClick(strip(), Qt::LeftButton, Qt::NoModifier, QPoint(1, strip()->height() / 2));
  EXPECT_EQ(frameShown(), 0);
}

// The applied nit range is drawn as two lines: lowering the upper limit from 10000 to
// 1000 cd/m2 moves the upper line down, between the two rows of before.
TEST_F(LightTimelineWindow, NitRangeLinesFollowApply) {
  ASSERT_TRUE(scanDone());
  const auto rangeRows = [&] {
    const QImage picture = strip()->grab().toImage();
    std::vector<int> rows;
    for (int y = 0; y < picture.height(); ++y) {
      int count = 0;
      for (int x = 0; x < picture.width(); ++x) count += picture.pixelColor(x, y) == QColor(90, 170, 255);
      if (count > picture.width() / 4) rows.push_back(y);
    }
    return rows;
  };
  const std::vector<int> before = rangeRows();
  ASSERT_EQ(before.size(), 2u);
  click(IDC_OVERLAY_RANGE);
  setControlText(at(IDC_NIT_MAX_EDIT), QStringLiteral("1000"));
  click(IDC_APPLY);
  const std::vector<int> after = rangeRows();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_GT(after[0], before[0]);  // rows count down from the top: 1000 lies below 10000
  EXPECT_LT(after[0], before[1]);
  EXPECT_EQ(after[1], before[1]);  // the lower limit stays at 100
}

TEST_F(LightTimelineWindow, LongSequenceKeepsItsPeakAndClosingDuringTheScanLosesNothing) {
  open(korvane::testing::FixtureSequence::Hundreds);
  ASSERT_TRUE(waitFor([&] { return strip()->scannedFrames() >= 4; }, 20000));
  // Frames not yet reached are empty; the ones measured are in place.
  EXPECT_TRUE(strip()->frames()[0].scanned);
  EXPECT_FALSE(strip()->frames()[599].scanned);
  window->close();  // mid-scan
  EXPECT_FALSE(strip()->scanRunning());
  EXPECT_EQ(window->driver(), nullptr);
  const int kept = strip()->scannedFrames();
  QTest::qWait(100);
  EXPECT_EQ(strip()->scannedFrames(), kept);  // nothing arrives from the stopped scan
  for (int n = 0; n < kept; ++n) EXPECT_TRUE(strip()->frames()[n].scanned) << n;
  window.reset();

  open(korvane::testing::FixtureSequence::Hundreds);
  ASSERT_TRUE(waitFor([&] { return strip()->scannedFrames() > 377; }, 120000));
  // Frame 377 is the bright one; its column keeps its peak whatever the strip's width.
  const float peak = strip()->frames()[377].maxRgb;
  EXPECT_GT(peak, strip()->frames()[376].maxRgb);
  const int x = (377 * strip()->width() + 599) / 600;
  const TimelineColumn c = strip()->columnAt(x);
  EXPECT_LE(c.firstFrame, 377);
  EXPECT_GE(c.lastFrame, 377);
  EXPECT_EQ(c.maxRgb, peak);
  if (std::getenv("KORVANE_TIMELINE_PICTURES") != nullptr) {
    ASSERT_TRUE(scanDone(120000));
    QTest::qWait(50);
    keepPicture("600_frames.png");
  }
}

TEST_F(LightTimelineWindow, RestartEmptiesTheStripAndScansAgain) {
  open(korvane::testing::FixtureSequence::Hundreds);
  ASSERT_TRUE(waitFor([&] { return strip()->scannedFrames() >= 10; }, 20000));
  window->restartTimelineScan();
  EXPECT_EQ(strip()->scannedFrames(), 0);
  EXPECT_FALSE(strip()->frames()[0].scanned);
  EXPECT_TRUE(strip()->scanRunning());
  ASSERT_TRUE(waitFor([&] { return strip()->scannedFrames() >= 2; }, 20000));
  EXPECT_TRUE(strip()->frames()[0].scanned);
}

TEST_F(LightTimelineWindow, ScanWaitsWhileTheAnalysisRuns) {
  open(korvane::testing::FixtureSequence::Hundreds);
  ASSERT_TRUE(waitFor([&] { return strip()->scannedFrames() >= 1; }, 20000));
  click(IDC_START_ANALYSIS);
  ASSERT_TRUE(window->analysisWorkerExists());
  // A frame the scan had begun may still arrive; once it holds back, none while the
  // analysis runs.
  ASSERT_TRUE(waitFor([&] { return strip()->scanWaiting() || !window->workerRunning(); }, 20000));
  QCoreApplication::processEvents();
  const int held = strip()->scannedFrames();
  QTest::qWait(300);
  if (window->workerRunning()) {
    EXPECT_EQ(strip()->scannedFrames(), held);
  }
  click(IDC_END_ANALYSIS);
  ASSERT_TRUE(waitFor([&] { return strip()->scannedFrames() > held; }, 20000));
}

}  // namespace
