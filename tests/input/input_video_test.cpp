// The video reader over clips made at test time by the ffmpeg tool: decoded codes
// against the raw pictures they were made from, random access against sequential
// decoding, what the stream states, and files it must refuse.
#include "input/input_video.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/settings.h"
#include "support/temp_dir.h"
#include "support/video_fixtures.h"

using namespace korvane;
using korvane::testing::TempDir;
namespace fx = korvane::fixtures;

namespace {

// GTEST_SKIP returns from the function it expands in, so this must stand directly in a test body.
// In a helper it would leave only the helper, and the test would run on.
#define REQUIRE_FFMPEG() \
  if (!fx::haveFfmpeg()) GTEST_SKIP() << "the ffmpeg tool is not installed"

// Opens a clip by way of the settings: startup values first, then the keys over them, then
// deriveSettings, and only then createInput, which takes the input file and source format out of
// the finished settings.
struct Opened {
  explicit Opened(const std::string& path) {
    writeStartupValues(settings);
    applyKey(settings, "SourceFile", path);
    applyKey(settings, "OutputFile", "unused.yuv");
    deriveSettings(settings);
    reader.reset(createInput(settings.m_inputFile, settings.m_sourceFormat));
  }
  // The two zeros are the header size and the start frame, so n is the picture's own number in the
  // stream, counted from 0.
  int read(int n) { return reader->readOneFrame(settings.m_inputFile, n, 0, 0); }
  // Copies the picture out, so that it can still be compared after later reads. It needs a clip
  // whose samples are held as 16-bit words; for 8-bit clips the tests expect m_data instead.
  std::vector<std::uint16_t> words() const {
    return {reader->m_ui16Data, reader->m_ui16Data + reader->m_sampleTotal};
  }
  SequenceSettings settings;
  // Declared after settings and so destroyed before them: the settings the reader was created from
  // outlive it.
  std::unique_ptr<Input> reader;
};

// The ffmpeg commands spell this size out as 64x48, so a change here has to be made there too.
constexpr int kW = 64;
constexpr int kH = 48;

TEST(InputVideo, LosslessClipDecodesToTheRawCodes) {
  REQUIRE_FFMPEG();
  TempDir dir;
  const struct {
    const char* name;
    const char* pixelFormat;
    // Right shifts from luma to chroma size. With 1 and 1 a 64 x 48 picture has chroma planes of
    // 32 x 24, which makes 3072 + 2 x 768 = 4608 samples; with 1 and 0 it has 6144, with 0 and 0
    // it has 9216.
    int shiftX, shiftY;
    ChromaFormat chroma;
  } cases[] = {
      {"4:4:4", "yuv444p10le", 0, 0, CF_444},
      {"4:2:0", "yuv420p10le", 1, 1, CF_420},
      {"4:2:2", "yuv422p10le", 1, 0, CF_422},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr int kFrames = 5;
    const std::vector<std::uint16_t> raw = fx::rawPictures(kW, kH, c.shiftX, c.shiftY, kFrames, 0, 1023);
    fx::writeWords(dir.file("in.yuv"), raw);
    // FFV1 is lossless and the pixel format is the same on both sides, which is why the codes can
    // be compared for equality and not within a tolerance.
    ASSERT_TRUE(fx::ffmpeg(dir.path(), std::string("-f rawvideo -pix_fmt ") + c.pixelFormat +
                                           " -s 64x48 -r 25 -i in.yuv -c:v ffv1 -level 3 clip.mkv"));
    Opened v(dir.file("clip.mkv"));
    ASSERT_EQ(v.settings.m_inputFile.m_fileType, FT_VIDEO);
    EXPECT_EQ(v.reader->m_frameCount, kFrames);
    EXPECT_EQ(v.reader->m_chroma, c.chroma);
    EXPECT_EQ(v.reader->m_planeDepth[0], 10);
    EXPECT_EQ(v.reader->m_space, CS_YUV);
    const std::size_t picture = raw.size() / kFrames;
    // An ASSERT because std::equal below is given no end for the reader's buffer: with fewer
    // samples there it would read past it.
    ASSERT_EQ(static_cast<std::size_t>(v.reader->m_sampleTotal), picture);
    for (int n = 0; n < kFrames; ++n) {
      ASSERT_EQ(v.read(n), 1);
      EXPECT_TRUE(std::equal(raw.begin() + n * picture, raw.begin() + (n + 1) * picture, v.reader->m_ui16Data))
          << "picture " << n;
    }
    // Pictures count from 0, so kFrames is the first number past the end, and the read reports 0
    // for it.
    EXPECT_EQ(v.read(kFrames), 0);
  }
}

// The codecs of deliverables, each decoded at its own depth and chroma format.
TEST(InputVideo, CodecsOpenAtTheirDepth) {
  REQUIRE_FFMPEG();
  TempDir dir;
  fx::writeWords(dir.file("in.yuv"), fx::rawPictures(256, 128, 1, 1, 3, 64, 940));
  const struct {
    const char* clip;
    const char* encode;
    // The depth expected from the decoder, which need not be that of the source: the ProRes 4444
    // clip is made from 10-bit samples and expected at 12, while the H.264 clip is reduced to 8
    // before encoding.
    int depth;
    ChromaFormat chroma;
  } cases[] = {
      {"av1.mkv", "-c:v libaom-av1 -cpu-used 8", 10, CF_420},
      {"vp9.webm", "-c:v libvpx-vp9 -profile:v 2", 10, CF_420},
      {"prores4444.mov", "-pix_fmt yuva444p10le -c:v prores_ks -profile:v 4444", 12, CF_444},  // alpha dropped
      {"dnxhr.mov", "-pix_fmt yuv422p10le -c:v dnxhd -profile:v dnxhr_hqx", 10, CF_422},
      {"h264.mp4", "-pix_fmt yuv420p -c:v libx264", 8, CF_420},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clip);
    // An ffmpeg option applies to the next file named. The first -pix_fmt therefore describes
    // in.yuv, and one inside c.encode sets the format of the clip.
    ASSERT_TRUE(fx::ffmpeg(dir.path(), std::string("-f rawvideo -pix_fmt yuv420p10le -s 256x128 -i in.yuv ") +
                                           c.encode + " " + c.clip));
    Opened v(dir.file(c.clip));
    EXPECT_EQ(v.reader->m_frameCount, 3);
    EXPECT_EQ(v.reader->m_planeDepth[0], c.depth);
    EXPECT_EQ(v.reader->m_chroma, c.chroma);
    EXPECT_EQ(v.reader->m_space, CS_YUV);
    // Checks both directions: the 8-bit clip must have byte samples, and the deeper ones must
    // leave m_data null.
    EXPECT_EQ(c.depth == 8, v.reader->m_data != nullptr);
    // Starts at the last picture, goes back to the first, then steps forward. Only success is
    // checked, since these encodes are not set up to return the exact codes.
    for (int n : {2, 0, 1}) EXPECT_EQ(v.read(n), 1) << n;
  }
}

TEST(InputVideo, GbrClipGivesRgbInOrder) {
  REQUIRE_FFMPEG();
  TempDir dir;
  const std::vector<std::uint16_t> raw = fx::rawPictures(kW, kH, 0, 0, 2, 0, 1023);
  fx::writeWords(dir.file("in.gbr"), raw);
  ASSERT_TRUE(fx::ffmpeg(dir.path(), "-f rawvideo -pix_fmt gbrp10le -s 64x48 -i in.gbr -c:v ffv1 clip.mkv"));
  Opened v(dir.file("clip.mkv"));
  ASSERT_EQ(v.read(1), 1);
  EXPECT_EQ(v.reader->m_space, CS_RGB);
  // gbrp holds G, B, R planes; the reader gives R, G, B.
  const std::size_t plane = kW * kH;
  // Start of plane c of picture 1, the one read above: 3 x 3072 samples skip picture 0. Plane 2,
  // the R plane, begins at 9216 + 6144 = 15360.
  const auto at = [&](int c) { return raw.begin() + static_cast<std::ptrdiff_t>(3 * plane + c * plane); };
  EXPECT_TRUE(std::equal(at(2), at(2) + plane, v.reader->m_ui16Plane[0]));
  EXPECT_TRUE(std::equal(at(0), at(0) + plane, v.reader->m_ui16Plane[1]));
  EXPECT_TRUE(std::equal(at(1), at(1) + plane, v.reader->m_ui16Plane[2]));
}

// Every picture reached by seeking equals the same picture decoded in order, for
// streams with B-frames and open groups of pictures, in a container and raw.
TEST(InputVideo, RandomAccessEqualsSequentialDecoding) {
  REQUIRE_FFMPEG();
  TempDir dir;
  constexpr int kFrames = 40;
  fx::writeWords(dir.file("in.yuv"), fx::rawPictures(kW, kH, 1, 1, kFrames, 64, 940));
  const char* const clips[] = {"clip.mp4", "clip.hevc", "clip.mkv"};
  for (const char* clip : clips) {
    SCOPED_TRACE(clip);
    // keyint=12 allows at most 12 pictures from one key picture to the next, so the 40 pictures
    // span several groups and most targets need decoding from an earlier picture.
    ASSERT_TRUE(fx::ffmpeg(dir.path(), std::string("-f rawvideo -pix_fmt yuv420p10le -s 64x48 -r 25 -i in.yuv ") +
                                           "-c:v libx265 -x265-params log-level=error:keyint=12:min-keyint=12:bframes=3 " +
                                           clip));
    Opened seq(dir.file(clip));
    ASSERT_EQ(seq.reader->m_frameCount, kFrames);
    std::vector<std::vector<std::uint16_t>> pictures;
    for (int n = 0; n < kFrames; ++n) {
      ASSERT_EQ(seq.read(n), 1) << n;
      pictures.push_back(seq.words());
    }
    // A second reader, so that no decoder state or position is left over from the sequential pass.
    Opened random(dir.file(clip));
    // Covers the last picture as the very first read, long jumps both ways, runs in order (5, 6,
    // 7), single steps back (12, 11) and the same picture twice (13, 13). Each number must stay
    // below kFrames, as it also indexes pictures.
    const int order[] = {39, 0, 17, 5, 6, 7, 30, 12, 11, 23, 24, 1, 38, 36, 13, 13, 2};
    for (int n : order) {
      ASSERT_EQ(random.read(n), 1) << n;
      EXPECT_TRUE(random.words() == pictures[n]) << "picture " << n;
    }
  }
}

TEST(InputVideo, StreamStatesItsColours) {
  REQUIRE_FFMPEG();
  TempDir dir;
  fx::writeWords(dir.file("in.yuv"), fx::rawPictures(kW, kH, 1, 1, 2, 64, 940));
  ASSERT_TRUE(fx::ffmpeg(dir.path(),
                         "-f rawvideo -pix_fmt yuv420p10le -s 64x48 -r 50 -i in.yuv -c:v libx265 -x265-params "
                         "log-level=error -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc "
                         "-color_range tv -chroma_sample_location left clip.mp4"));
  Opened v(dir.file("clip.mp4"));
  EXPECT_EQ(v.reader->m_stated.primaries, CP_2020);
  // smpte2084 is ffmpeg's name for the PQ curve, as tv is for the limited range expected on the
  // next line.
  EXPECT_EQ(v.reader->m_stated.transfer, TF_PQ);
  EXPECT_EQ(v.reader->m_stated.range, SR_STANDARD);
  EXPECT_EQ(v.reader->m_stated.space, CS_YUV);
  // Left siting puts chroma samples in the same column as luma samples but midway between two
  // lines, hence true horizontally and false vertically.
  EXPECT_TRUE(v.reader->m_chromaCositedHorizontally);
  EXPECT_FALSE(v.reader->m_chromaCositedVertically);
  EXPECT_FLOAT_EQ(v.reader->m_rate, 50.0f);
  EXPECT_NE(v.reader->m_fileInfo.find("Video: hevc (Main 10), yuv420p10le, 2 pictures"), std::string::npos)
      << v.reader->m_fileInfo;
}

// A Matroska file whose track declares the mastering display and light levels.
TEST(InputVideo, ContainerDeclaresHdr10) {
  REQUIRE_FFMPEG();
  if (std::system("mkvpropedit --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "mkvtoolnix is not installed";
  TempDir dir;
  fx::writeWords(dir.file("in.yuv"), fx::rawPictures(kW, kH, 1, 1, 2, 64, 940));
  ASSERT_TRUE(fx::ffmpeg(dir.path(), "-f rawvideo -pix_fmt yuv420p10le -s 64x48 -i in.yuv -c:v ffv1 clip.mkv"));
  // mkvpropedit rewrites the track header in place, so the values come from the container and not
  // from the encoded pictures. The path is in single quotes because the command goes through a
  // shell.
  const std::string edit = "mkvpropedit -q '" + dir.file("clip.mkv") +
                           "' --edit track:v1 --set max-content-light=1000 --set max-frame-light=400 "
                           "--set chromaticity-coordinates-red-x=0.708 --set chromaticity-coordinates-red-y=0.292 "
                           "--set chromaticity-coordinates-green-x=0.17 --set chromaticity-coordinates-green-y=0.797 "
                           "--set chromaticity-coordinates-blue-x=0.131 --set chromaticity-coordinates-blue-y=0.046 "
                           "--set white-coordinates-x=0.3127 --set white-coordinates-y=0.329 --set max-luminance=4000 "
                           "--set min-luminance=0.005";
  ASSERT_EQ(std::system(edit.c_str()), 0);
  Opened v(dir.file("clip.mkv"));
  const Hdr10Metadata& h = v.reader->m_hdr10;
  EXPECT_EQ(h.m_source, "stream");
  ASSERT_TRUE(h.m_hasMastering);
  // x and y in turn for red, green, blue and the white point, the order m_masteringPrimaries must
  // keep.
  const double expected[8] = {0.708, 0.292, 0.17, 0.797, 0.131, 0.046, 0.3127, 0.329};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(h.m_masteringPrimaries[i], expected[i], 1e-4) << i;
  EXPECT_NEAR(h.m_masteringMaxLuminance, 4000.0, 1e-3);
  EXPECT_NEAR(h.m_masteringMinLuminance, 0.005, 1e-6);
  EXPECT_EQ(h.m_maxCLL, 1000u);
  EXPECT_EQ(h.m_maxFALL, 400u);
}

// Two streams of different light levels one after the other: the declaration is the
// first picture's, and the picture that declares other values is noted.
TEST(InputVideo, DeclarationChangingWithinTheStreamIsNoted) {
  REQUIRE_FFMPEG();
  TempDir dir;
  fx::writeWords(dir.file("in.yuv"), fx::rawPictures(kW, kH, 1, 1, 3, 64, 940));
  // Each string ends the encoder option and names the output as well: the command closes with
  // "max-cll=1000,400 a.hevc".
  for (const char* part : {"1000,400 a.hevc", "2000,500 b.hevc"}) {
    ASSERT_TRUE(fx::ffmpeg(dir.path(), std::string("-f rawvideo -pix_fmt yuv420p10le -s 64x48 -i in.yuv -c:v libx265 "
                                                   "-x265-params log-level=error:hdr10=1:max-cll=") +
                                           part));
  }
  // Raw HEVC streams can be joined byte by byte, which would not give one playable stream with MP4
  // files.
  ASSERT_EQ(std::system(("cat '" + dir.file("a.hevc") + "' '" + dir.file("b.hevc") + "' > '" + dir.file("ab.hevc") +
                         "'")
                            .c_str()),
            0);
  Opened v(dir.file("ab.hevc"));
  // Checked before any read, so the first picture's declaration has to be known once the reader is
  // open.
  EXPECT_TRUE(v.reader->m_hdr10.m_hasLightLevel);
  EXPECT_EQ(v.reader->m_hdr10.m_maxCLL, 1000u);
  EXPECT_EQ(v.reader->m_hdr10.m_maxFALL, 400u);
  for (int n = 0; n < 6; ++n) ASSERT_EQ(v.read(n), 1) << n;
  // Pictures 0 to 2 come from a.hevc and 3 to 5 from b.hevc. The whole text is compared, so the
  // change is noted once, at picture 3, and not again for 4 and 5.
  EXPECT_EQ(v.reader->m_hdr10.m_changes, "Picture 3 declares MaxCLL 2000, MaxFALL 500 cd/m2\n");
  EXPECT_NE(v.reader->m_fileInfo.find("Content light level: MaxCLL 1000, MaxFALL 400 cd/m2 (picture 0)\n"),
            std::string::npos);
}

TEST(InputVideo, FilesThatAreNotVideoAreRefused) {
  REQUIRE_FFMPEG();
  TempDir dir;
  // The unnamed stream is destroyed at the end of the statement, which writes and closes the file
  // before it is opened as a clip.
  std::ofstream(dir.file("notes.mp4")) << "not a video at all\n";
  fx::writeWords(dir.file("in.yuv"), fx::rawPictures(kW, kH, 1, 1, 10, 64, 940));
  ASSERT_TRUE(fx::ffmpeg(dir.path(), "-f rawvideo -pix_fmt yuv420p10le -s 64x48 -i in.yuv -c:v libx265 -x265-params "
                                     "log-level=error clip.mp4"));
  // An MP4 whose index (written at its end) was cut off.
  {
    std::ifstream in(dir.file("clip.mp4"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(dir.file("short.mp4"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  for (const char* name : {"notes.mp4", "short.mp4", "missing.mkv"}) {
    SCOPED_TRACE(name);
    ::testing::internal::CaptureStderr();
    // Opened inside the capture, so the message counts whether it is printed on opening or on
    // reading. Opening a bad file must still yield a reader, whose read then returns 0.
    Opened v(dir.file(name));
    EXPECT_EQ(v.read(0), 0);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("cannot be read as video"), std::string::npos) << said;
  }
}

}  // namespace
