// Video files through the YCbCr driver: the same pictures as a clip and as a raw file
// give the same planes and statistics, the stream's colour description stands in for
// the keys not given, and the frame count is the stream's.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "convert/hdr_convert.h"
#include "core/command_line.h"
#include "support/temp_dir.h"
#include "support/video_fixtures.h"

using namespace korvane;
using korvane::testing::TempDir;
namespace fx = korvane::fixtures;

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

struct DriverRun {
  // `space`, when given, is set in the source format itself (constant luminance, which
  // no key names).
  explicit DriverRun(const Keys& keys, ColorSpace space = -1) {
    writeStartupValues(settings);
    applyKey(settings, "OutputFile", "unused.yuv");
    for (const auto& [k, v] : keys) applyKey(settings, k, v);
    if (space >= 0) settings.m_sourceFormat.m_colorSpace = space;
    deriveSettings(settings);
    driver.reset(createHDRConvert(settings));
    driver->init(settings);
  }
  ~DriverRun() { driver->release(); }
  SequenceSettings settings;
  std::unique_ptr<HDRConvert> driver;
};

const Keys kRawFormat = {{"SourceWidth", "64"},          {"SourceHeight", "48"},         {"SourceChromaFormat", "1"},
                         {"SourceBitDepthCmp0", "10"},   {"SourceBitDepthCmp1", "10"},   {"SourceBitDepthCmp2", "10"},
                         {"SourceColorSpace", "0"},      {"SourceColorPrimaries", "1"},  {"SourceTransferFunction", "1"},
                         {"SourceSampleRange", "0"}};

// `frames` raw 4:2:0 pictures and the same as a lossless FFV1 clip.mkv stating BT.2020,
// PQ, narrow range and the Y'CbCr matrix `colorspace`; `raw` gets the raw file's keys.
bool losslessClip(const TempDir& dir, int frames, const std::string& colorspace, Keys& raw) {
  fx::writeWords(dir.file("pictures.yuv"), fx::rawPictures(64, 48, 1, 1, frames, 64, 940));
  raw = kRawFormat;
  raw.emplace_back("SourceFile", dir.file("pictures.yuv"));
  raw.emplace_back("NumberOfFrames", std::to_string(frames));
  return fx::ffmpeg(dir.path(), "-f rawvideo -pix_fmt yuv420p10le -s 64x48 -r 25 -i pictures.yuv -c:v ffv1 -level 3 "
                                "-color_primaries bt2020 -color_trc smpte2084 -colorspace " + colorspace +
                                    " -color_range tv -chroma_sample_location topleft clip.mkv");
}

TEST(HDRConvertVideo, ClipAndRawFileGiveTheSamePictures) {
  if (!fx::haveFfmpeg()) GTEST_SKIP() << "the ffmpeg tool is not installed";
  TempDir dir;
  constexpr int kFrames = 4;
  Keys raw;
  ASSERT_TRUE(losslessClip(dir, kFrames, "bt2020nc", raw));
  DriverRun a(raw);
  DriverRun v({{"SourceFile", dir.file("clip.mkv")}});
  EXPECT_EQ(v.settings.m_numberOfFrames, kFrames);
  EXPECT_EQ(v.settings.m_sourceFormat.m_colorPrimaries, CP_2020);
  EXPECT_EQ(v.settings.m_sourceFormat.m_transferFunction, TF_PQ);
  for (int n : {0, 3, 1, 2}) {
    SCOPED_TRACE(n);
    const FrameStatistics* sa = a.driver->convertFrame(a.settings, n);
    const FrameStatistics* sv = v.driver->convertFrame(v.settings, n);
    ASSERT_NE(sa, nullptr);
    ASSERT_NE(sv, nullptr);
    EXPECT_EQ(sa->m_maxLuminance, sv->m_maxLuminance);
    EXPECT_EQ(sa->m_minLuminance, sv->m_minLuminance);
    EXPECT_EQ(sa->m_avgLuminance, sv->m_avgLuminance);
    const Frame& xa = *a.driver->getXYZFrame();
    const Frame& xv = *v.driver->getXYZFrame();
    ASSERT_EQ(xa.m_sampleTotal, xv.m_sampleTotal);
    EXPECT_EQ(std::memcmp(xa.m_floatData, xv.m_floatData, static_cast<std::size_t>(xa.m_sampleTotal) * 4), 0);
  }
  const std::string info = formatInfoText(*v.driver->convertFrame(v.settings, 0));
  EXPECT_NE(info.find("Primaries: BT.2020, from the file\r\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Transfer: PQ, from the file\r\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Number of Frames: 4\r\n"), std::string::npos) << info;
}

// A stream stating BT.2020 constant luminance converts by its equations: the same
// pictures as the raw file read as constant-luminance Y'CbCr, and not those of the
// non-constant-luminance reading.
TEST(HDRConvertVideo, ConstantLuminanceClipConvertsAsItsRawPictures) {
  if (!fx::haveFfmpeg()) GTEST_SKIP() << "the ffmpeg tool is not installed";
  TempDir dir;
  constexpr int kFrames = 2;
  Keys raw;
  ASSERT_TRUE(losslessClip(dir, kFrames, "bt2020c", raw));
  DriverRun constant(raw, CS_YCBCR_CL);
  DriverRun matrix(raw);
  DriverRun v({{"SourceFile", dir.file("clip.mkv")}});
  EXPECT_EQ(v.settings.m_sourceFormat.m_colorSpace, CS_YCBCR_CL);
  for (int n = 0; n < kFrames; ++n) {
    SCOPED_TRACE(n);
    ASSERT_NE(constant.driver->convertFrame(constant.settings, n), nullptr);
    ASSERT_NE(matrix.driver->convertFrame(matrix.settings, n), nullptr);
    ASSERT_NE(v.driver->convertFrame(v.settings, n), nullptr);
    const Frame& xc = *constant.driver->getXYZFrame();
    const Frame& xm = *matrix.driver->getXYZFrame();
    const Frame& xv = *v.driver->getXYZFrame();
    ASSERT_EQ(xc.m_sampleTotal, xv.m_sampleTotal);
    const auto bytes = static_cast<std::size_t>(xc.m_sampleTotal) * 4;
    EXPECT_EQ(std::memcmp(xc.m_floatData, xv.m_floatData, bytes), 0);
    EXPECT_NE(std::memcmp(xm.m_floatData, xv.m_floatData, bytes), 0);
  }
}

// Lossy clips against their own decoded pictures written out as raw files by the ffmpeg
// tool: the same statistics and XYZ planes, picture by picture, in any order.
TEST(HDRConvertVideo, LossyClipsEqualTheirDecodedPicturesAsRaw) {
  if (!fx::haveFfmpeg()) GTEST_SKIP() << "the ffmpeg tool is not installed";
  TempDir dir;
  constexpr int kFrames = 6;
  fx::writeWords(dir.file("pictures.yuv"), fx::rawPictures(64, 48, 1, 1, kFrames, 64, 940));
  for (const fx::LossyClip& c : fx::kLossyClips) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fx::makeLossyClip(dir.path(), c, 64, 48, "pictures.yuv", "decoded.yuv"));
    Keys raw = kRawFormat;
    raw.emplace_back("SourceChromaFormat", c.chroma);
    raw.emplace_back("SourceFile", dir.file("decoded.yuv"));
    raw.emplace_back("NumberOfFrames", std::to_string(kFrames));
    DriverRun a(raw);
    DriverRun v({{"SourceFile", dir.file(c.name)}});
    ASSERT_EQ(v.settings.m_numberOfFrames, kFrames);
    for (int n : {5, 0, 1, 3, 2, 4}) {
      SCOPED_TRACE(n);
      const FrameStatistics* sa = a.driver->convertFrame(a.settings, n);
      const FrameStatistics* sv = v.driver->convertFrame(v.settings, n);
      ASSERT_NE(sa, nullptr);
      ASSERT_NE(sv, nullptr);
      EXPECT_EQ(sa->m_maxLuminance, sv->m_maxLuminance);
      EXPECT_EQ(sa->m_avgLuminance, sv->m_avgLuminance);
      const Frame& xa = *a.driver->getXYZFrame();
      const Frame& xv = *v.driver->getXYZFrame();
      EXPECT_EQ(std::memcmp(xa.m_floatData, xv.m_floatData, static_cast<std::size_t>(xa.m_sampleTotal) * 4), 0);
    }
  }
}

// A key given from outside holds over what the stream says, and the text says so.
TEST(HDRConvertVideo, GivenKeysHoldOverTheStream) {
  if (!fx::haveFfmpeg()) GTEST_SKIP() << "the ffmpeg tool is not installed";
  TempDir dir;
  fx::writeWords(dir.file("pictures.yuv"), fx::rawPictures(64, 48, 1, 1, 3, 64, 940));
  // The tags say BT.709 and HLG, and no range is given, so the three lines checked in the text
  // each have a different origin: a key, the file, and the start-up value.
  ASSERT_TRUE(fx::ffmpeg(dir.path(),
                         "-f rawvideo -pix_fmt yuv420p10le -s 64x48 -i pictures.yuv -c:v ffv1 -color_primaries bt709 "
                         "-color_trc arib-std-b67 clip.mkv"));
  // Primaries 1 means BT.2020 and contradicts the stream, while the frame count of 2 cuts short a
  // clip of three pictures.
  DriverRun v({{"SourceFile", dir.file("clip.mkv")}, {"SourceColorPrimaries", "1"}, {"NumberOfFrames", "2"}});
  EXPECT_EQ(v.settings.m_numberOfFrames, 2);
  EXPECT_EQ(v.settings.m_sourceFormat.m_colorPrimaries, CP_2020);
  EXPECT_EQ(v.settings.m_sourceFormat.m_transferFunction, TF_HG);
  // The gamma follows 1.2 + 0.42 * log10(peak / 1000); for a peak of 10000 that is 1.2 + 0.42 =
  // 1.62.
  EXPECT_FLOAT_EQ(v.settings.m_sourceFormat.m_systemGamma, 1.62f);  // BT.2100 for 10000 cd/m2
  const std::string info = formatInfoText(*v.driver->convertFrame(v.settings, 1));
  EXPECT_NE(info.find("Primaries: BT.2020, from SourceColorPrimaries\r\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Transfer: HLG, from the file\r\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Range: FULL, not stated, the start-up value\r\n"), std::string::npos) << info;
}

}  // namespace
