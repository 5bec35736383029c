// Frame navigation and playback on the real window: the control states, stepping,
// playing, pausing and stopping, keys on the frame slider, and closing while playing.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <filesystem>
#include <utility>
#include <vector>

#include "playback_fixture.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "analysis/region_statistics.h"
#include "ui/control_ids.h"
#include "ui/track_bar.h"
#include "ui_test_app.h"

using namespace korvane;
using korvane::testing::FixtureSequence;
using korvane::testing::waitFor;

namespace {

class PlaybackTest : public korvane::testing::ViewerTest {
 protected:
  // Frame numbers the information text shows, in order, from now on.
  void recordFrames() {
    QObject::connect(at<QPlainTextEdit>(1026), &QPlainTextEdit::textChanged, window.get(),
                     [this] { shown.push_back(frameShown()); });
  }
  std::vector<int> shown;
};

// Every control of the states table in every state; edits 1032 and 1033 are "read-only"
// while analysing, which is enabled but not writable.
TEST_F(PlaybackTest, StatesTableHoldsInEveryState) {
  enum { Off, On, ReadOnly };
  struct State {
    const char* name;
    std::function<void()> enter;
    int prevNext, play, pause, stop, slider, startAnalysis, edits;
  };
  const State states[] = {
      {"start-up", [] {}, On, On, On, On, On, On, On},
      {"playing", [&] { click(IDC_PLAY); }, Off, Off, On, On, Off, Off, Off},
      {"paused", [&] { click(IDC_PAUSE); }, On, On, Off, On, On, On, On},
      {"stopped", [&] { click(IDC_STOP); }, On, On, On, On, On, On, On},
      {"analysing", [&] { click(IDC_START_ANALYSIS); }, Off, Off, Off, Off, Off, Off, ReadOnly},
      {"after End Analysis", [&] { click(IDC_END_ANALYSIS); }, On, On, On, On, On, On, On},
  };
  for (const State& s : states) {
    s.enter();
    SCOPED_TRACE(s.name);
    EXPECT_EQ(enabled(IDC_PREV), s.prevNext == On);
    EXPECT_EQ(enabled(IDC_NEXT), s.prevNext == On);
    EXPECT_EQ(enabled(IDC_PLAY), s.play == On);
    EXPECT_EQ(enabled(IDC_PAUSE), s.pause == On);
    EXPECT_EQ(enabled(IDC_STOP), s.stop == On);
    EXPECT_EQ(enabled(IDC_FRAME_SLIDER), s.slider == On);
    EXPECT_EQ(enabled(IDC_START_ANALYSIS), s.startAnalysis == On);
    for (int id : {IDC_START_FRAME, IDC_END_FRAME}) {
      EXPECT_EQ(enabled(id), s.edits != Off) << id;
      EXPECT_EQ(at<QLineEdit>(id)->isReadOnly(), s.edits == ReadOnly) << id;
    }
    // The playing state outlasts the worker, which ends at the last frame.
    ASSERT_TRUE(workerFinished());
    EXPECT_EQ(enabled(IDC_PLAY), s.play == On);
  }
}

TEST_F(PlaybackTest, NextAndPrevStepThroughThreeFramesAndStopAtTheEnds) {
  struct Step {
    int button, frame, next;
  };
  const Step steps[] = {{IDC_NEXT, 1, 2}, {IDC_NEXT, 2, 3}, {IDC_NEXT, 2, 3},   // refused at the end
                        {IDC_PREV, 1, 2}, {IDC_PREV, 0, 1}, {IDC_PREV, 0, 1}};  // refused at the start
  for (const Step& s : steps) {
    click(s.button);
    EXPECT_EQ(frameShown(), s.frame) << s.button;
    EXPECT_EQ(at<TrackBar>(IDC_FRAME_SLIDER)->value(), s.frame);
    EXPECT_EQ(text(IDC_FRAME_NUMBER), QString::number(s.frame));
    EXPECT_EQ(window->nextFrame(), s.next);
  }
}

TEST_F(PlaybackTest, PlayShowsTheRestOfTheSequenceAndIsRefusedUntilPauseOrStop) {
  recordFrames();
  click(IDC_PLAY);
  ASSERT_TRUE(workerFinished());
  EXPECT_EQ(shown, (std::vector<int>{1, 2}));
  EXPECT_EQ(at<TrackBar>(IDC_FRAME_SLIDER)->value(), 2);
  EXPECT_EQ(window->nextFrame(), 3);
  EXPECT_TRUE(window->playWorkerExists());

  // A second Play does nothing: the button is off and the command refuses.
  window->play();
  ASSERT_TRUE(workerFinished());
  EXPECT_EQ(shown.size(), 2u);

  shown.clear();
  click(IDC_STOP);
  EXPECT_FALSE(window->playWorkerExists());
  EXPECT_EQ(shown, (std::vector<int>{0}));
  EXPECT_EQ(window->nextFrame(), 1);
  click(IDC_PLAY);
  ASSERT_TRUE(workerFinished());
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 2}));

  // At the end of the sequence Play is refused even after Pause.
  click(IDC_PAUSE);
  click(IDC_PLAY);
  EXPECT_FALSE(window->playWorkerExists());
  EXPECT_TRUE(enabled(IDC_PLAY));
}

// Pause lands wherever the worker is; the window then shows the frame the planes hold and
// Next continues after it, whatever updates the stop dropped.
TEST_F(PlaybackTest, PauseKeepsTheFrameReachedAndNextContinuesAfterIt) {
  open(FixtureSequence::Long);
  auto* slider = at<TrackBar>(IDC_FRAME_SLIDER);
  click(IDC_PLAY);
  ASSERT_TRUE(waitFor([&] { return slider->value() >= 3; }));
  click(IDC_PAUSE);
  EXPECT_FALSE(window->playWorkerExists());
  const int reached = window->nextFrame() - 1;
  EXPECT_EQ(slider->value(), reached);
  EXPECT_EQ(frameShown(), reached);
  // Nothing the stopped worker sent arrives later.
  QTest::qWait(50);
  EXPECT_EQ(slider->value(), reached);
  if (reached + 1 < settings.m_numberOfFrames) {
    click(IDC_NEXT);
    EXPECT_EQ(frameShown(), reached + 1);
  }
  // Pause with nothing playing changes nothing.
  const int before = frameShown();
  click(IDC_PAUSE);
  window->pause();
  EXPECT_EQ(frameShown(), before);
  EXPECT_EQ(window->nextFrame(), before + 1);
}

// A keyboard move of the focused slider shows the frame it reaches, as a release does.
TEST_F(PlaybackTest, KeyboardMovesOfTheSliderShowTheFrame) {
  auto* slider = at<TrackBar>(IDC_FRAME_SLIDER);
  slider->setFocus();
  struct Case {
    Qt::Key key;
    int frame;
  } const cases[] = {{Qt::Key_PageUp, 2}, {Qt::Key_Home, 0}, {Qt::Key_Up, 1}, {Qt::Key_Down, 0},
                     {Qt::Key_End, 2},    {Qt::Key_PageDown, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    QTest::keyClick(slider, c.key);
    EXPECT_EQ(slider->value(), c.frame);
    EXPECT_EQ(text(IDC_FRAME_NUMBER), QString::number(c.frame));
    EXPECT_EQ(frameShown(), c.frame);
    EXPECT_EQ(window->nextFrame(), c.frame + 1);
  }
  EXPECT_EQ(text(IDC_LAST_FRAME), "/ 2");
  // The frame also changes at the release of a click on the slider.
  QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() - 2, slider->height() / 2));
  EXPECT_EQ(frameShown(), 2);
  EXPECT_EQ(window->nextFrame(), 3);
}

TEST_F(PlaybackTest, AnUnreadableFrameEndsPlaybackAndStepping) {
  open(FixtureSequence::BrokenSecond);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  recordFrames();
  click(IDC_PLAY);
  ASSERT_TRUE(workerFinished());
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(settings.m_numberOfFrames, 1);
  EXPECT_FALSE(enabled(IDC_PLAY));  // still playing until Pause or Stop
  click(IDC_STOP);
  click(IDC_NEXT);
  EXPECT_EQ(window->nextFrame(), 1);
  EXPECT_EQ(frameShown(), 0);
  ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
}

// The worker converts while the window closes: the close waits for the frame, then the
// driver goes (the address sanitizer build checks that nothing touches it afterwards).
TEST_F(PlaybackTest, ClosingWhilePlayingStopsTheWorkerBeforeReleasing) {
  // Long enough that the worker cannot reach the end while the window catches up with it.
  open(FixtureSequence::Hundreds);
  click(IDC_PLAY);
  // The slider is the window's own: m_nextFrame belongs to the worker while it runs.
  ASSERT_TRUE(waitFor([&] { return at<TrackBar>(IDC_FRAME_SLIDER)->value() >= 2; }));
  window->close();
  EXPECT_FALSE(window->playWorkerExists());
  EXPECT_FALSE(window->workerRunning());
  EXPECT_EQ(window->driver(), nullptr);
  EXPECT_LT(window->nextFrame(), 600);  // the close came before the end
  QTest::qWait(20);                    // queued updates of the stopped worker are dropped
  window.reset();
}

// Play shows a 25 fps sequence at 25 frames per second against the steady clock, and
// says so beside the frame counter; "as fast as possible" does not wait.
TEST_F(PlaybackTest, PlayKeepsTheFrameRateOfTheSequence) {
#if defined(__SANITIZE_THREAD__)
  // The thread sanitizer's instrumentation, on one OpenMP thread, converts slower than
  // the sequence's rate: there is no real time to measure there.
  GTEST_SKIP() << "real-time playback is not measured under the thread sanitizer";
#endif
  korvane::testing::TempDir dir;
  constexpr int kFrames = 120;  // 4.8 s at 25 fps
  {
    std::vector<float> r(64 * 36, 0.2f), g(r), b(r);
    fixtures::writeExrRgb(dir.file("rate_00000.exr"), 64, 36, r, g, b, {}, fixtures::ExrPixel::Half);
    for (int f = 1; f < kFrames; ++f) {
      char name[32];
      std::snprintf(name, sizeof name, "rate_%05d.exr", f);
      std::filesystem::copy_file(dir.file("rate_00000.exr"), dir.file(name));
    }
  }
  openWith({"SourceFile=" + dir.file("rate_%05d.exr"), "SourceRate=25"});
  ASSERT_EQ(settings.m_numberOfFrames, kFrames);
  std::vector<std::pair<std::chrono::steady_clock::time_point, int>> shownAt;
  QObject::connect(at<QPlainTextEdit>(1026), &QPlainTextEdit::textChanged, window.get(),
                   [&] { shownAt.emplace_back(std::chrono::steady_clock::now(), frameShown()); });
  click(IDC_PLAY);
  ASSERT_TRUE(waitFor([&] { return !shownAt.empty(); }));
  const auto first = shownAt.front();
  QTest::qWait(4000);
  const std::size_t before = shownAt.size();  // what "Pause" shows again is not playback
  const auto last = shownAt.back();
  click(IDC_PAUSE);
  shownAt.resize(before);
  const double seconds = std::chrono::duration<double>(last.first - first.first).count();
  const double rate = (last.second - first.second) / seconds;
  EXPECT_NEAR(rate, 25.0, 25.0 * 0.05) << (last.second - first.second) << " frames in " << seconds << " s";
  for (std::size_t i = 1; i < shownAt.size(); ++i) EXPECT_EQ(shownAt[i].second, shownAt[i - 1].second + 1);
  EXPECT_TRUE(window->playbackFigures().endsWith(QStringLiteral("fps, 0 dropped"))) << window->playbackFigures().toStdString();

  // As fast as possible: the rest of the sequence in well under its 4.8 s.
  window->setPlayAsFastAsPossible(true);
  click(IDC_STOP);
  const auto start = std::chrono::steady_clock::now();
  click(IDC_PLAY);
  ASSERT_TRUE(workerFinished());
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 4.0);
  EXPECT_EQ(frameShown(), kFrames - 1);
}

// The class counts of "CIE1976 1D" follow playback in that chart; in the others they are
// counted when the chart is chosen, so it shows the frame reached either way.
TEST_F(PlaybackTest, ClassCountsFollowTheFrameWhereverPlaybackLeftThem) {
  const auto expectFreshCounts = [&] {
    ChartData& data = window->chartData();
    std::vector<std::int32_t> shownBins(data.m_lumaBins, data.m_lumaBins + kClassCount);
    std::vector<std::int32_t> shownU(data.m_uBins, data.m_uBins + kClassCount);
    {
      std::lock_guard<std::mutex> lock(window->frameLock());
      updateRegionStatistics(data);
    }
    EXPECT_EQ(shownBins, std::vector<std::int32_t>(data.m_lumaBins, data.m_lumaBins + kClassCount));
    EXPECT_EQ(shownU, std::vector<std::int32_t>(data.m_uBins, data.m_uBins + kClassCount));
  };
  click(IDC_CIE1976_1D);
  click(IDC_PLAY);
  ASSERT_TRUE(workerFinished());
  expectFreshCounts();
  click(IDC_STOP);
  click(IDC_CIE1931);
  click(IDC_PLAY);
  ASSERT_TRUE(workerFinished());
  click(IDC_CIE1976_1D);
  expectFreshCounts();
}

// Playback that cannot keep up with the rate (the frame lock held for 30 ms at a time, as
// a slow conversion would): every frame is still shown, in order, and the figure beside
// the frame counter counts the late ones as dropped.
TEST_F(PlaybackTest, FramesTooLateForTheRateAreShownInOrderAndCountedAsDropped) {
  openWith({"SourceFile=" + korvane::testing::fixturePattern(FixtureSequence::Long), "SourceRate=100"});
  recordFrames();
  click(IDC_PLAY);
  for (int i = 0; i < 500 && window->workerRunning(); ++i) {
    {
      const std::lock_guard<std::mutex> lock(window->frameLock());
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    QTest::qWait(1);
  }
  ASSERT_TRUE(workerFinished());
  ASSERT_FALSE(shown.empty());
  for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_LT(shown[i - 1], shown[i]);
  EXPECT_EQ(shown.back(), 23);
  const QString figures = window->playbackFigures();
  const qsizetype end = figures.lastIndexOf(QStringLiteral(" dropped"));
  ASSERT_GT(end, 0) << figures.toStdString();
  const qsizetype from = figures.lastIndexOf(QLatin1Char(' '), end - 1) + 1;
  EXPECT_GT(figures.mid(from, end - from).toInt(), 0) << figures.toStdString();
}

}  // namespace
