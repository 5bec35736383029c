/*
 * Runs the viewer's start-up, and its ending after an exception, inside the test process and
 * checks what a user would get from each. Tests that need input write it to a temporary folder,
 * then pass command-line arguments to start(), which calls startViewer and gathers the outcome in
 * a StartRun. A status means the run ended at once; no status means a window is open and its
 * controls can be read. Message boxes go to a handler that records their text, so no test waits
 * for a click, and the handler is process-wide state that has to be put back afterwards.
 */
#include "ui/viewer_start.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "charts/opengl_backend.h"
#include "core/fatal_error.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "support/video_fixtures.h"
#include "ui/control_ids.h"
#include "ui/toolkit.h"
#include "ui_test_app.h"

using namespace korvane;

namespace {

// Outcome of one start. The run owns the window, so the dialog lives until the StartRun goes out
// of scope in the test.
struct StartRun {
  std::optional<int> status;
  std::vector<QString> boxes;  // texts of the message boxes shown
  std::unique_ptr<ViewDlg> window;
};

StartRun start(const std::vector<std::string>& args) {
  StartRun run;
  // The handler holds a reference to the local run, so the previous one must be back in place
  // before this function returns.
  auto previous = setMessageBoxHandler([&](QWidget*, const QString& text) { run.boxes.push_back(text); });
  std::vector<std::string> owned{"korvane"};
  owned.insert(owned.end(), args.begin(), args.end());
  // Pointers are taken only once owned is complete: a later insertion could move the strings and
  // leave argv dangling.
  std::vector<char*> argv;
  for (std::string& a : owned) argv.push_back(a.data());
  // One object serves all calls and outlives each returned window. Whatever startViewer leaves in
  // it is still there at the next call.
  static SequenceSettings settings;
  run.status = startViewer(static_cast<int>(argv.size()), argv.data(), settings, run.window);
  setMessageBoxHandler(previous);
  return run;
}

class ViewerStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KORVANE_REQUIRE_DISPLAY();
    setChartSurfaceFormat();
    korvane::testing::testApplication(true);
  }
  // GoogleTest builds a new fixture for each test, so two tests can both write clip_960x540.yuv
  // without meeting each other's file.
  korvane::testing::TempDir dir;
};

TEST_F(ViewerStartTest, FailuresEndWithTheirStatusAfterAMessageBoxWithTheSameText) {
  // 518,400 bytes, a third of the 1,555,200 that one 10-bit 4:2:0 picture of this size takes.
  fixtures::writeBytes(dir.file("clip_960x540.yuv"), std::vector<std::uint8_t>(960 * 540));
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{dir.file("clip_960x540.yuv")}, 1, "Error reading input file. Process exiting."},
      {{dir.file("missing_960x540_%05d.exr")}, 1, "Error reading input file. Process exiting."},
      {{"-p", "NoSuchKey=1"}, 1, "Unknown key \"NoSuchKey\""},
      {{"-f", dir.file("absent.cfg")}, 1, "Cannot read config file"},
  };
  for (const Case& c : cases) {
    const StartRun run = start(c.args);
    // ASSERT rather than EXPECT, because the next line dereferences the optional; the same goes
    // for the box count before boxes[0].
    ASSERT_TRUE(run.status.has_value()) << c.message;
    EXPECT_EQ(*run.status, c.status) << c.message;
    ASSERT_EQ(run.boxes.size(), 1u) << c.message;
    EXPECT_TRUE(run.boxes[0].contains(QString::fromLatin1(c.message))) << run.boxes[0].toStdString();
    // Only what the failed step printed: not the note about the unnamed output file.
    EXPECT_FALSE(run.boxes[0].contains("Unknown input video file type")) << run.boxes[0].toStdString();
    EXPECT_EQ(run.window, nullptr);
  }
}

TEST_F(ViewerStartTest, HelpEndsWithoutABox) {
  const StartRun run = start({"--help"});
  ASSERT_TRUE(run.status.has_value());
  EXPECT_EQ(*run.status, 0);
  EXPECT_TRUE(run.boxes.empty());
}

TEST_F(ViewerStartTest, AConfigFileOpensItsSequence) {
  std::vector<float> plane(960 * 540, 0.25f);
  for (int frame = 0; frame < 2; ++frame) {
    // The fixed "0000" plus one digit gives 00000 and 00001, the five-digit numbers that %05d in
    // the config file stands for.
    fixtures::writeExrRgb(dir.file("shot_960x540_0000" + std::to_string(frame) + ".exr"), 960, 540, plane, plane,
                          plane, {}, fixtures::ExrPixel::Half);
  }
  const std::string config = dir.file("shot.cfg");
  fixtures::writeBytes(config, [&] {
    const std::string text = "SourceFile = \"" + dir.file("shot_960x540_%05d.exr") + "\"\n";
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }());
  StartRun run = start({"-f", config});
  EXPECT_FALSE(run.status.has_value());
  EXPECT_TRUE(run.boxes.empty());
  ASSERT_NE(run.window, nullptr);
  EXPECT_TRUE(run.window->isVisible());
  // The control shows the last frame's index, counted from 0: two files give "/ 1", and the
  // five-picture clip below gives "/ 4".
  EXPECT_EQ(controlText(run.window->control(1034)), QStringLiteral("/ 1"));
}

TEST_F(ViewerStartTest, AVideoClipOpensWithItsFrameCount) {
  if (!fixtures::haveFfmpeg()) GTEST_SKIP() << "the ffmpeg tool is not installed";
  fixtures::writeWords(dir.file("in.yuv"), fixtures::rawPictures(96, 64, 1, 1, 5, 64, 940));
  ASSERT_TRUE(fixtures::ffmpeg(dir.path(), "-f rawvideo -pix_fmt yuv420p10le -s 96x64 -i in.yuv -c:v libx265 "
                                           "-x265-params log-level=error -color_trc smpte2084 clip.mp4"));
  StartRun run = start({dir.file("clip.mp4")});
  EXPECT_FALSE(run.status.has_value());
  EXPECT_TRUE(run.boxes.empty());
  ASSERT_NE(run.window, nullptr);
  EXPECT_EQ(controlText(run.window->control(1034)), QStringLiteral("/ 4"));
  const QString info = controlText(run.window->control(IDC_INFO_TEXT));
  EXPECT_TRUE(info.contains("Video: hevc (Main 10), yuv420p10le, 5 pictures")) << info.toStdString();
  EXPECT_TRUE(info.contains("Number of Frames: 5")) << info.toStdString();
  // Next, Next, Prev: the frame after the first, decoded on from the stream's position.
  for (int id : {IDC_NEXT, IDC_NEXT, IDC_PREV}) static_cast<QAbstractButton*>(run.window->control(id))->click();
  // The index goes 0, 1, 2 and back to 1. The newline in the expected text keeps a number such as
  // 10 from matching.
  EXPECT_TRUE(controlText(run.window->control(IDC_INFO_TEXT)).contains("Frame number: 1\n"))
      << controlText(run.window->control(IDC_INFO_TEXT)).toStdString();
}

TEST_F(ViewerStartTest, ARawYCbCrFileOpens) {
  // Two 10-bit 4:2:0 pictures.
  fixtures::writeBytes(dir.file("clip_960x540.yuv"), std::vector<std::uint8_t>(960 * 540 * 3 * 2, 2));
  StartRun run = start({dir.file("clip_960x540.yuv"), "-p", "SourceWidth=0", "-p", "SourceChromaFormat=1", "-p",
                        "SourceBitDepthCmp0=10", "-p", "SourceBitDepthCmp1=10", "-p", "SourceBitDepthCmp2=10", "-p",
                        "SourceColorSpace=0", "-p", "SourceTransferFunction=1"});
  EXPECT_FALSE(run.status.has_value());
  EXPECT_TRUE(run.boxes.empty());
  ASSERT_NE(run.window, nullptr);
  EXPECT_EQ(controlText(run.window->control(1034)), QStringLiteral("/ 1"));
}

TEST_F(ViewerStartTest, AFailureAfterStartUpEndsTheRunAfterABoxWithItsMessage) {
  std::vector<QString> boxes;
  auto previous = setMessageBoxHandler([&](QWidget*, const QString& text) { boxes.push_back(text); });
  ::testing::internal::CaptureStderr();
  const int status = endViewerAfter(std::make_exception_ptr(std::bad_alloc()));
  // Reading the capture also ends it, so only the first call's stderr is compared. That text has a
  // trailing newline, while the box text has none.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "korvane: not enough memory to go on\n");
  EXPECT_EQ(status, -1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], QStringLiteral("korvane: not enough memory to go on"));
  // A buffer that could not be had printed its own message; the box gives the memory message.
  EXPECT_EQ(endViewerAfter(std::make_exception_ptr(FatalError(-1))), -1);
  // The vector is not cleared between the calls, so the second box is entry 1.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1], QStringLiteral("korvane: not enough memory to go on"));
  setMessageBoxHandler(previous);
}

}  // namespace
