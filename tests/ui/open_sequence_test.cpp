// Opening sequences from the window: the pattern a picked frame file gives, the open
// command while a sequence plays, a sequence that cannot be opened, a dropped file and
// the recent sequences.
#include <QDropEvent>
#include <QMimeData>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "playback_fixture.h"
#include "support/temp_dir.h"
#include "support/video_fixtures.h"
#include "ui/control_ids.h"
#include "ui/light_timeline.h"
#include "ui/recent_sequences.h"
#include "ui/sequence_files.h"
#include "ui/toolkit.h"
#include "ui/track_bar.h"
#include "ui_test_app.h"

using namespace korvane;
using korvane::testing::FixtureSequence;
using korvane::testing::waitFor;

namespace {

// The length of the digit run becomes the zero-padded width, so the pattern gives back the picked
// name: 000123 turns into %06d with start 123. Without digits directly before the extension, the
// path itself is the pattern and the start is 0.
TEST(SequenceFiles, TheDigitsBeforeTheExtensionAreTheFrameNumber) {
  const struct {
    const char* picked;
    const char* pattern;
    int start;
  } cases[] = {
      {"/data/clip.000123.exr", "/data/clip.%06d.exr", 123},
      {"/data/shot_0042.tif", "/data/shot_%04d.tif", 42},
      {"/data/still.exr", "/data/still.exr", 0},
      {"/data/v2/still.exr", "/data/v2/still.exr", 0},  // digits of a folder are not a number
      {"/data/frame12", "/data/frame%02d", 12},
      {"/data/x.1234567890.exr", "/data/x.1%09d.exr", 234567890},  // at most 9 digits
  };
  for (const auto& c : cases) {
    const SequenceChoice choice = sequenceFromFile(c.picked);
    EXPECT_EQ(choice.pattern, c.pattern) << c.picked;
    EXPECT_EQ(choice.startFrame, c.start) << c.picked;
  }
}

// Collects message box texts in a vector instead of showing them, so a test can count the errors
// and a modal box cannot block the run.
class OpenSequenceTest : public korvane::testing::ViewerTest {
 protected:
  // Both settings come before the base set-up, so they already hold for whatever it does. Test
  // mode makes QStandardPaths return test locations in place of the user's own.
  void SetUp() override {
    QStandardPaths::setTestModeEnabled(true);
    previous = setMessageBoxHandler([this](QWidget*, const QString& t) { messages.push_back(t); });
    ViewerTest::SetUp();
  }
  // Reverse order of SetUp: the handler captures this, so it stays until the base has torn down
  // and must be gone before the fixture is destroyed.
  void TearDown() override {
    ViewerTest::TearDown();
    setMessageBoxHandler(previous);
  }
  // Frame file n of a fixture sequence.
  static QString frameFile(FixtureSequence which, int n) {
    char name[32];
    std::snprintf(name, sizeof name, "%05d", n);
    std::string pattern = korvane::testing::fixturePattern(which);
    // Swaps the four characters of the placeholder for five digits, so n = 1 gives 00001. The
    // pattern must contain %05d, or find returns npos and replace throws.
    return QString::fromStdString(pattern.replace(pattern.find("%05d"), 4, name));
  }
  MessageBoxHandler previous;
  std::vector<QString> messages;
};

TEST_F(OpenSequenceTest, OpeningWhilePlayingStopsTheWorkerAndShowsTheNewSequence) {
  open(FixtureSequence::Long);
  click(IDC_PLAY);
  // Waiting for frame 2 makes sure that playback is really under way when the new sequence is
  // opened.
  ASSERT_TRUE(waitFor([&] { return frameShown() >= 2; }));
  ASSERT_TRUE(window->workerRunning() || window->playWorkerExists());
  const QString picked = frameFile(FixtureSequence::Three, 1);
  ASSERT_TRUE(window->openSequenceFile(picked));
  EXPECT_FALSE(window->playWorkerExists());
  EXPECT_TRUE(messages.empty());

  // Frames 1 and 2 of the three files, from StartFrame 1, as at start-up.
  const SequenceSettings& s = window->settings();
  EXPECT_EQ(std::filesystem::path(s.m_inputFile.m_name).filename(), "clip_1000x600_%05d.exr");
  EXPECT_EQ(s.m_inputFile.m_startFrame, 1);
  EXPECT_EQ(s.m_numberOfFrames, 2);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Lumarel - HDR/WCG - clip_1000x600_%05d.exr"));
  // The window counts frames from 0 whatever the file numbers are: file 00001 is frame 0 and file
  // 00002 is frame 1, hence the slider maximum of 1 and the "/ 1" label.
  EXPECT_EQ(frameShown(), 0);
  EXPECT_EQ(window->nextFrame(), 1);
  EXPECT_EQ(at<TrackBar>(IDC_FRAME_SLIDER)->maximum(), 1);
  EXPECT_EQ(text(IDC_LAST_FRAME), "/ 1");
  EXPECT_EQ(text(IDC_END_FRAME), "1");
  EXPECT_TRUE(enabled(IDC_PLAY));
  EXPECT_TRUE(enabled(IDC_NEXT));
  EXPECT_FALSE(enabled(IDC_END_ANALYSIS));
  const std::int32_t* roi = window->roiRect();
  EXPECT_EQ(roi[2], korvane::testing::kFixtureWidth);
  EXPECT_EQ(recentSequences().value(0), QFileInfo(picked).absoluteFilePath());
  // The timeline scans the new sequence, its two frames, from the start again.
  const LightTimeline* strip = window->lightTimeline();
  EXPECT_EQ(strip->frames().size(), 2u);
  EXPECT_TRUE(waitFor([&] { return !strip->scanRunning() && strip->scannedFrames() == 2; }));

  // The new sequence plays to its end.
  click(IDC_PLAY);
  ASSERT_TRUE(workerFinished());
  EXPECT_EQ(frameShown(), 1);
  click(IDC_STOP);
  EXPECT_EQ(frameShown(), 0);
}

// A video file is the whole sequence, whatever digits its name has: its stream's frames.
TEST_F(OpenSequenceTest, AVideoFileOpensWithItsStreamsFrames) {
  if (!korvane::fixtures::haveFfmpeg()) GTEST_SKIP() << "the ffmpeg tool is not installed";
  korvane::testing::TempDir dir;
  korvane::fixtures::writeWords(dir.file("in.yuv"), korvane::fixtures::rawPictures(96, 64, 0, 0, 4, 64, 940));
  // Raw video has no header, so the size and pixel format have to be given on the command line.
  ASSERT_TRUE(korvane::fixtures::ffmpeg(dir.path(), "-f rawvideo -pix_fmt yuv444p10le -s 96x64 -i in.yuv -c:v ffv1 "
                                                    "reel_0001.mkv"));
  // As a picture name, reel_0001 would turn into reel_%04d; a video must keep its path unchanged.
  EXPECT_EQ(sequenceFromFile(dir.file("reel_0001.mkv")).pattern, dir.file("reel_0001.mkv"));
  ASSERT_TRUE(window->openSequenceFile(QString::fromStdString(dir.file("reel_0001.mkv"))));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(window->settings().m_numberOfFrames, 4);
  EXPECT_EQ(text(IDC_LAST_FRAME), "/ 3");
}

TEST_F(OpenSequenceTest, ASequenceThatFailsLeavesTheOneShownBefore) {
  HDRConvert* driver = window->driver();
  const QString title = window->windowTitle();
  // Leaves frame 0 first, so that a failed open which reset the position would show up in the
  // checks below.
  click(IDC_NEXT);
  ASSERT_EQ(frameShown(), 1);
  // The unreadable second file of the broken sequence as its first picture; then a file
  // that is not there at all.
  EXPECT_FALSE(window->openSequenceFile(frameFile(FixtureSequence::BrokenSecond, 1)));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].contains(QStringLiteral("Error reading input file"))) << messages[0].toStdString();
  EXPECT_FALSE(window->openSequenceFile(QStringLiteral("/nonexistent/clip_00007.exr")));
  EXPECT_EQ(messages.size(), 2u);
  // The same pointer means that neither failed attempt replaced the driver. The step from frame 1
  // to 2 at the end shows that it still delivers pictures.
  EXPECT_EQ(window->driver(), driver);
  EXPECT_EQ(window->windowTitle(), title);
  EXPECT_EQ(frameShown(), 1);
  click(IDC_NEXT);
  EXPECT_EQ(frameShown(), 2);
}

TEST_F(OpenSequenceTest, ADroppedFileOrOneWithoutDigitsOpensTooAsOnePicture) {
  korvane::testing::TempDir dir;
  const std::string still = dir.file("still.exr");
  std::filesystem::copy_file(frameFile(FixtureSequence::Three, 2).toStdString(), still);
  // The drag and drop events keep only a pointer to the mime data, so it has to outlive both.
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(still))});
  QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window.get(), &enter);
  // Qt delivers a drop only to a widget that accepted the drag. Sending the events directly
  // bypasses that rule, so the acceptance is checked here.
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window.get(), &drop);
  // Polls instead of checking at once, which lets the window open the file after the drop event
  // has returned. On failure, the number of message boxes is printed.
  ASSERT_TRUE(waitFor([&] { return window->settings().m_numberOfFrames == 1; })) << messages.size();
  EXPECT_EQ(std::string(window->settings().m_inputFile.m_name), still);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Lumarel - HDR/WCG - still.exr"));
  EXPECT_EQ(frameShown(), 0);
  EXPECT_EQ(text(IDC_LAST_FRAME), "/ 0");
}

}  // namespace
