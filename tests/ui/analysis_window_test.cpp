// The time-section analysis on the real window: progress, range checks and corrections,
// the control states, the results, "End Analysis", and closing while it runs.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <algorithm>
#include <mutex>
#include <numeric>
#include <vector>

#include "analysis/time_section.h"
#include "charts/opengl_control.h"
#include "playback_fixture.h"
#include "ui/control_ids.h"
#include "ui/toolkit.h"
#include "ui/track_bar.h"
#include "ui_test_app.h"

using namespace korvane;
using korvane::testing::FixtureSequence;
using korvane::testing::kFixtureHeight;
using korvane::testing::kFixtureWidth;
using korvane::testing::waitFor;

namespace {

constexpr int kPixels = kFixtureWidth * kFixtureHeight;

class AnalysisWindowTest : public korvane::testing::ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    previous = setMessageBoxHandler([this](QWidget*, const QString& t) { messages.push_back(t); });
    QObject::connect(at<QProgressBar>(IDC_PROGRESS), &QProgressBar::valueChanged, window.get(),
                     [this](int v) { progress.push_back(v); });
  }
  void TearDown() override {
    setMessageBoxHandler(previous);
    ViewerTest::TearDown();
  }
  void analyse(const QString& start, const QString& end) {
    setControlText(at(IDC_START_FRAME), start);
    setControlText(at(IDC_END_FRAME), end);
    click(IDC_START_ANALYSIS);
    ASSERT_TRUE(workerFinished());
  }
  static int sum(const std::int32_t* counts, int n) { return std::accumulate(counts, counts + n, 0); }
  bool mapsEmpty() const {
    const ChartData& d = window->chartData();
    return std::none_of(d.m_xyMap, d.m_xyMap + kMapBytes, [](std::uint8_t c) { return c != 0; }) &&
           std::none_of(d.m_upvpMap, d.m_upvpMap + kMapBytes, [](std::uint8_t c) { return c != 0; });
  }

  MessageBoxHandler previous;
  std::vector<QString> messages;
  std::vector<int> progress;
};

TEST_F(AnalysisWindowTest, ThreeFramesAdvanceTheBarAndShowTheAccumulatedResults) {
  ASSERT_EQ(window->chartData().m_xyMap, nullptr);  // allocated at the first analysis only
  analyse("0", "2");
  EXPECT_EQ(progress, (std::vector<int>{333, 666, 999}));
  const ChartData& d = window->chartData();
  EXPECT_EQ(d.m_analysisRunning, 1);
  EXPECT_EQ(d.m_analysisDone, 1);
  // Every pixel of the fixture has Y >= 0 and a defined chromaticity.
  EXPECT_EQ(sum(d.m_lumaBins, kClassCount), 3 * kPixels);
  EXPECT_EQ(sum(d.m_uBins, kClassCount), 3 * kPixels);
  EXPECT_EQ(sum(d.m_nitCount, kLevelCount), 3 * kPixels);
  EXPECT_FALSE(mapsEmpty());
  EXPECT_EQ(frameShown(), 2);
  EXPECT_EQ(at<TrackBar>(IDC_FRAME_SLIDER)->value(), 2);
  EXPECT_TRUE(messages.empty());

  // Results shown: the charts and the boxes come back, 3D, navigation and range stay off.
  for (int id :
       {IDC_FULL, IDC_CIE1931, IDC_CIE1976_1D, IDC_CIE1976_2D, IDC_TRIANGLE_709, IDC_TRIANGLE_P3, IDC_TRIANGLE_2020,
        IDC_OUT_OF_RANGE_709, IDC_COLOR_709, IDC_OUT_OF_RANGE_P3, IDC_COLOR_P3, IDC_END_ANALYSIS}) {
    EXPECT_TRUE(enabled(id)) << id;
  }
  for (int id : {IDC_CIE1976_3D, IDC_START_ANALYSIS, IDC_PREV, IDC_NEXT, IDC_PLAY, IDC_PAUSE, IDC_STOP,
                 IDC_FRAME_SLIDER, IDC_FRAME_NUMBER, IDC_OVERLAY_RANGE, IDC_COLOR_RANGE, IDC_APPLY}) {
    EXPECT_FALSE(enabled(id)) << id;
  }
  // "CIE1976 1D" keeps the accumulated classes.
  click(IDC_CIE1976_1D);
  EXPECT_EQ(sum(d.m_lumaBins, kClassCount), 3 * kPixels);

  // End Analysis drops the results and shows frame 0 with its own counts.
  click(IDC_END_ANALYSIS);
  EXPECT_EQ(d.m_analysisRunning, 0);
  EXPECT_EQ(d.m_analysisDone, 0);
  EXPECT_TRUE(mapsEmpty());
  EXPECT_EQ(at<QProgressBar>(IDC_PROGRESS)->value(), 0);
  EXPECT_EQ(frameShown(), 0);
  EXPECT_EQ(window->nextFrame(), 1);
  EXPECT_EQ(sum(d.m_lumaBins, kClassCount), kPixels);
  for (int id : {IDC_START_ANALYSIS, IDC_CIE1976_3D, IDC_FRAME_NUMBER, IDC_OVERLAY_RANGE, IDC_COLOR_RANGE, IDC_PLAY,
                 IDC_FRAME_SLIDER}) {
    EXPECT_TRUE(enabled(id)) << id;
  }
  EXPECT_FALSE(enabled(IDC_END_ANALYSIS));
  EXPECT_FALSE(at<QLineEdit>(IDC_START_FRAME)->isReadOnly());
}

// After "End Analysis" the range controls follow the "Overlay Range" box, unticked or ticked.
TEST_F(AnalysisWindowTest, EndAnalysisLeavesTheRangeControlsToTheOverlayBox) {
  const int range[] = {IDC_NIT_MIN_SLIDER, IDC_NIT_MAX_SLIDER, IDC_NIT_MIN_EDIT, IDC_NIT_MAX_EDIT, IDC_APPLY};
  for (bool ticked : {false, true}) {
    SCOPED_TRACE(ticked);
    if (ticked) click(IDC_OVERLAY_RANGE);
    analyse("0", "2");
    click(IDC_END_ANALYSIS);
    EXPECT_EQ(at<QCheckBox>(IDC_OVERLAY_RANGE)->isChecked(), ticked);
    for (int id : range) EXPECT_EQ(enabled(id), ticked) << id;
  }
}

TEST_F(AnalysisWindowTest, AnEndBeforeTheStartShowsTheMessageAndWaitsForEndAnalysis) {
  analyse("2", "0");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], QStringLiteral("End frame number must bigger or equal than start frame number"));
  EXPECT_FALSE(window->analysisWorkerExists());
  EXPECT_TRUE(progress.empty());
  EXPECT_EQ(window->chartData().m_analysisRunning, 1);
  EXPECT_EQ(window->chartData().m_analysisDone, 0);  // the chart area stays black
  // "End Analysis" is the only button of the group that works; the edits are read-only.
  EXPECT_FALSE(enabled(IDC_START_ANALYSIS));
  EXPECT_TRUE(enabled(IDC_END_ANALYSIS));
  EXPECT_TRUE(at<QLineEdit>(IDC_START_FRAME)->isReadOnly());
  EXPECT_TRUE(at<QLineEdit>(IDC_END_FRAME)->isReadOnly());
  EXPECT_FALSE(enabled(IDC_FULL));

  click(IDC_END_ANALYSIS);
  EXPECT_EQ(text(IDC_START_FRAME), "0");
  EXPECT_EQ(text(IDC_END_FRAME), "2");
  EXPECT_EQ(frameShown(), 0);
  EXPECT_TRUE(enabled(IDC_START_ANALYSIS));
  EXPECT_EQ(window->chartData().m_analysisRunning, 0);
}

// Corrections written back, an empty range, and a range cut by an unreadable frame.
TEST_F(AnalysisWindowTest, RangesAreCorrectedAndEmptyOrCutRangesEndCleanly) {
  analyse("-5", "99");
  EXPECT_EQ(text(IDC_START_FRAME), "0");
  EXPECT_EQ(text(IDC_END_FRAME), "2");
  EXPECT_EQ(progress, (std::vector<int>{333, 666, 999}));
  EXPECT_EQ(sum(window->chartData().m_lumaBins, kClassCount), 3 * kPixels);
  click(IDC_END_ANALYSIS);

  // The start past the last frame: nothing converted, the bar at 999, empty results.
  progress.clear();
  analyse("5", "99");
  EXPECT_EQ(text(IDC_START_FRAME), "5");
  EXPECT_EQ(text(IDC_END_FRAME), "2");
  EXPECT_EQ(progress, (std::vector<int>{999}));
  const ChartData& d = window->chartData();
  EXPECT_EQ(d.m_analysisDone, 1);
  EXPECT_EQ(sum(d.m_lumaBins, kClassCount), 0);
  EXPECT_EQ(sum(d.m_nitCount, kLevelCount), 0);
  EXPECT_EQ(frameShown(), 0);  // the text of frame 0 stays
  EXPECT_TRUE(enabled(IDC_FULL));
  click(IDC_END_ANALYSIS);

  // Frame 1 cannot be read: frame 0 alone is accumulated, and the range ends there.
  open(FixtureSequence::BrokenSecond);
  QObject::connect(at<QProgressBar>(IDC_PROGRESS), &QProgressBar::valueChanged, window.get(),
                   [this](int v) { progress.push_back(v); });
  progress.clear();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  analyse("0", "2");
  ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(progress, (std::vector<int>{333, 999}));
  EXPECT_EQ(sum(window->chartData().m_lumaBins, kClassCount), kPixels);
  EXPECT_EQ(window->chartData().m_analysisDone, 1);
  EXPECT_EQ(frameShown(), 0);
  EXPECT_EQ(settings.m_numberOfFrames, 1);
}

// A mouse click gives "Start Analysis" the focus; disabling it hands the focus on to the
// frame-number edit, which must not open the go-to dialog for that. The chart goes black
// at once and stays so until the results are in.
TEST_F(AnalysisWindowTest, StartAnalysisOpensNoDialogAndClearsTheChart) {
  open(FixtureSequence::Long);
  window->activateWindow();
  ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window.get(); }));
  ASSERT_TRUE(waitFor([&] { return !window->chartView()->scene().empty(); }));
  QTest::mouseClick(at(IDC_START_ANALYSIS), Qt::LeftButton);
  EXPECT_TRUE(window->chartView()->scene().empty());
  bool blackWhileRunning = true;
  ASSERT_TRUE(waitFor([&] {
    bool done = false;
    {
      // The worker writes the flag under the frame lock.
      std::lock_guard<std::mutex> lock(window->frameLock());
      done = window->chartData().m_analysisDone != 0;
    }
    if (!done) blackWhileRunning = blackWhileRunning && window->chartView()->scene().empty();
    return !window->workerRunning();
  }, 20000));
  EXPECT_TRUE(blackWhileRunning);
  QTest::qWait(50);
  EXPECT_EQ(window->gotoDialog(), nullptr);

  // A click into the edit still opens it.
  click(IDC_END_ANALYSIS);
  QTest::mouseClick(at(IDC_FRAME_NUMBER), Qt::LeftButton);
  EXPECT_TRUE(waitFor([&] { return window->gotoDialog() != nullptr; }));
}

TEST_F(AnalysisWindowTest, StartAnalysisStopsPlaybackAndClosingStopsTheAnalysis) {
  open(FixtureSequence::Long);
  click(IDC_PLAY);
  click(IDC_PAUSE);  // Start Analysis is off while playing
  click(IDC_START_ANALYSIS);
  ASSERT_TRUE(waitFor([&] { return at<QProgressBar>(IDC_PROGRESS)->value() > 0; }));
  window->close();
  EXPECT_FALSE(window->analysisWorkerExists());
  EXPECT_FALSE(window->workerRunning());
  EXPECT_EQ(window->driver(), nullptr);
  EXPECT_EQ(window->chartData().m_xyMap, nullptr);
  QTest::qWait(20);
  window.reset();
}

}  // namespace
