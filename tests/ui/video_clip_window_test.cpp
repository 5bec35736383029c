// Video deliverables in the window: a 10-bit PQ HEVC clip and a ProRes clip play, step,
// go to frames and analyse, and show at every step what the same pictures show as raw
// Y'CbCr through the raw path.
#include <QPlainTextEdit>
#include <QProgressBar>
#include <string>
#include <vector>

#include "playback_fixture.h"
#include "support/temp_dir.h"
#include "support/video_fixtures.h"
#include "ui/control_ids.h"
#include "ui/light_timeline.h"
#include "ui/toolkit.h"
#include "ui_test_app.h"

using namespace korvane;
namespace fx = korvane::fixtures;

namespace {

constexpr int kFrames = 6;

// What the window showed along one walk through a sequence.
struct Walk {
  std::vector<std::string> frames;  // the frame part of the information text, per step
  std::vector<std::int32_t> levels;  // the analysis's level counts
  std::vector<std::int32_t> classes;
  float maxLuminance = 0.0f;
  float minLuminance = 0.0f;

  bool operator==(const Walk&) const = default;
};

class VideoClipWindowTest : public korvane::testing::ViewerTest {
 protected:
  void SetUp() override {}  // every case opens its own sequences

  std::string frameText() const {
    const std::string info = text(IDC_INFO_TEXT).toStdString();
    const std::size_t at = info.find("[Frame Info]");
    return at == std::string::npos ? info : info.substr(at);
  }

  // Play to the end, stop, step through every frame, go to two frames, analyse them all.
  Walk walk(const std::vector<std::string>& keys) {
    Walk w;
    openWith(keys);
    EXPECT_EQ(settings.m_numberOfFrames, kFrames);
    click(IDC_PLAY);
    EXPECT_TRUE(workerFinished());
    EXPECT_EQ(frameShown(), kFrames - 1);
    w.frames.push_back(frameText());
    click(IDC_STOP);
    w.frames.push_back(frameText());
    for (int n = 1; n < kFrames; ++n) {
      click(IDC_NEXT);
      EXPECT_EQ(frameShown(), n);
      w.frames.push_back(frameText());
    }
    for (int n : {3, 1}) {
      window->gotoFrame(n);
      EXPECT_EQ(frameShown(), n);
      w.frames.push_back(frameText());
    }
    setControlText(at(IDC_START_FRAME), "0");
    setControlText(at(IDC_END_FRAME), QString::number(kFrames - 1));
    click(IDC_START_ANALYSIS);
    EXPECT_TRUE(workerFinished());
    const ChartData& d = window->chartData();
    EXPECT_EQ(d.m_analysisDone, 1);
    w.levels.assign(d.m_nitCount, d.m_nitCount + kLevelCount);
    w.classes.assign(d.m_lumaBins, d.m_lumaBins + kClassCount);
    w.classes.insert(w.classes.end(), d.m_uBins, d.m_uBins + kClassCount);
    w.classes.insert(w.classes.end(), d.m_vBins, d.m_vBins + kClassCount);
    w.maxLuminance = d.m_maxLuminance;
    w.minLuminance = d.m_minLuminance;
    click(IDC_END_ANALYSIS);
    // The light-level timeline's own driver reads the whole sequence too.
    const LightTimeline* strip = window->lightTimeline();
    EXPECT_TRUE(korvane::testing::waitFor([&] { return !strip->scanRunning(); }));
    EXPECT_EQ(strip->scannedFrames(), kFrames);
    return w;
  }
};

TEST_F(VideoClipWindowTest, HevcAndProResClipsShowWhatTheirPicturesShowAsRaw) {
  if (!fx::haveFfmpeg()) GTEST_SKIP() << "the ffmpeg tool is not installed";
  korvane::testing::TempDir dir;
  fx::writeWords(dir.file("pictures.yuv"), fx::rawPictures(96, 64, 1, 1, kFrames, 64, 940));
  for (const fx::LossyClip& c : fx::kLossyClips) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fx::makeLossyClip(dir.path(), c, 96, 64, "pictures.yuv", "decoded.yuv"));
    const Walk clip = walk({"SourceFile=" + dir.file(c.name)});
    const Walk raw = walk({"SourceFile=" + dir.file("decoded.yuv"), "SourceWidth=96", "SourceHeight=64",
                           std::string("SourceChromaFormat=") + c.chroma, "SourceBitDepthCmp0=10",
                           "SourceBitDepthCmp1=10", "SourceBitDepthCmp2=10", "SourceColorSpace=0",
                           "SourceColorPrimaries=1", "SourceTransferFunction=1", "SourceSampleRange=0",
                           "NumberOfFrames=" + std::to_string(kFrames)});
    EXPECT_EQ(clip, raw);
    // The same file opened again from the window reads as it did at start-up.
    ASSERT_TRUE(window->openSequenceFile(QString::fromStdString(dir.file("decoded.yuv"))));
    EXPECT_EQ(frameText(), raw.frames[1]);
    // The walk saw frames that differ, and an analysis of every pixel of them.
    EXPECT_NE(clip.frames[1], clip.frames[2]);
    EXPECT_NE(clip.frames[0].find("Frame number: 5\n"), std::string::npos) << clip.frames[0];
    std::int64_t counted = 0;
    for (std::int32_t n : clip.levels) counted += n;
    EXPECT_EQ(counted, std::int64_t{96} * 64 * kFrames);
    EXPECT_GT(clip.maxLuminance, clip.minLuminance);
  }
}

}  // namespace
