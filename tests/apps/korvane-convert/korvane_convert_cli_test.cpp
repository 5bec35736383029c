// The console front end and the sample writer as processes, in a fresh directory.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/video_fixtures.h"

namespace fs = std::filesystem;
using korvane::testing::TempDir;

namespace {

struct Result {
  int status;
  std::string out;
  std::string err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `command` (executable and arguments, already quoted) with `dir` as the working
// directory.
Result run(const std::string& dir, const std::string& command) {
  const std::string out = dir + "/.stdout";
  const std::string err = dir + "/.stderr";
  const std::string line = "cd '" + dir + "' && " + command + " >'" + out + "' 2>'" + err + "' </dev/null";
  const int raw = std::system(line.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

const std::string kConvert = std::string("'") + KORVANE_CONVERT_EXE + "'";
const std::string kSamples = std::string("'") + KORVANE_SAMPLES_EXE + "'";

constexpr const char* kTiffConfig =
    "sequences/S02_Market3Clip4000r2_1920x1080p_50_pq16_ct2020_444_tif/"
    "Market3Clip4000r2_1920x1080p_50_pq16_ct2020_444.cfg";

// The sample scene, written once for all tests of this program.
class Samples : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new TempDir;
    const Result r = run(s_dir->path(), kSamples);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }
  static const std::string& dir() { return s_dir->path(); }
  static TempDir* s_dir;
};
TempDir* Samples::s_dir = nullptr;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::vector<float> readFloats(const std::string& path) {
  const std::string bytes = slurp(path);
  std::vector<float> v(bytes.size() / sizeof(float));
  std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
  return v;
}

}  // namespace

TEST_F(Samples, StartupSequenceConvertsWithStatsAndDumps) {
  TempDir out;
  const Result r = run(dir(), kConvert + " --stats '" + out.file("s.csv") + "' --dump '" + out.file("d") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string rule(112, '=');
  EXPECT_EQ(r.out.rfind(rule +
                            "\nSource = sequences/S02_Market3Clip4000r2_1920x1080p_50_hf_709_ct2020_444/"
                            "Market3Clip4000r2_1920x1080p_50_hf_709_ct2020_444_%05d.exr\n"
                            "WidthxHeight = (1920x1080) \n"
                            "Format = 4:4:4, ColorSpace = RGB (BT.2020), FrameRate:  25.000, Type: HALF\n" +
                            rule + "\n",
                        0),
            0u)
      << r.out;
  EXPECT_NE(r.out.find("Processing Frame : 0\rProcessing Frame : 1\rProcessing Frame : 2\r"), std::string::npos);
  EXPECT_NE(r.out.find("\n" + rule + "\nTotal of 3 frames processed in "), std::string::npos);
  EXPECT_NE(r.out.find("Conversion Speed: "), std::string::npos);
  EXPECT_EQ(r.err.find("pictures converted"), std::string::npos);

  // The highlight is the largest value of each picture, and a different one per picture.
  const auto csv = lines(slurp(out.file("s.csv")));
  ASSERT_EQ(csv.size(), 4u);
  EXPECT_EQ(csv[0], "frame,max_y,min_y,avg_y");
  EXPECT_EQ(csv[1].rfind("0,4010,0,", 0), 0u) << csv[1];
  EXPECT_EQ(csv[2].rfind("1,4020,0,", 0), 0u) << csv[2];
  EXPECT_EQ(csv[3].rfind("2,4030,0,", 0), 0u) << csv[3];

  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(out.file("d"))) files += e.is_regular_file();
  EXPECT_EQ(files, 9u);
  for (int n = 0; n < 3; ++n) {
    char xyzName[32], yupvpName[32], pngName[32];
    std::snprintf(xyzName, sizeof xyzName, "d/xyz_%05d.f32", n);
    std::snprintf(yupvpName, sizeof yupvpName, "d/yupvp_%05d.f32", n);
    std::snprintf(pngName, sizeof pngName, "d/display_%05d.png", n);
    const std::vector<float> xyz = readFloats(out.file(xyzName));
    const std::vector<float> yupvp = readFloats(out.file(yupvpName));
    ASSERT_EQ(xyz.size(), 1920u * 1080u * 3u);
    ASSERT_EQ(yupvp.size(), xyz.size());
    // Y comes second in the XYZ file and first in the Y u'v' file.
    EXPECT_EQ(std::memcmp(xyz.data() + 1920 * 1080, yupvp.data(), 1920 * 1080 * sizeof(float)), 0);
    const std::string png = slurp(out.file(pngName));
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    const auto be32 = [&](std::size_t at) {
      return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
             (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(be32(16), 960);
    EXPECT_EQ(be32(20), 540);
    EXPECT_EQ(png[25], 2);  // colour type RGB
  }
}

TEST_F(Samples, PqTiffCopyOpensFromItsConfigurationWithLuminanceInCandela) {
  TempDir out;
  const Result r = run(dir(), kConvert + " -f " + kTiffConfig + " --stats '" + out.file("t.csv") + "' --threads 2");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Format = 4:4:4, ColorSpace = RGB (BT.2020), FrameRate:  25.000, BitDepth: 16, Range: FULL\n"),
            std::string::npos)
      << r.out;
  const auto csv = lines(slurp(out.file("t.csv")));
  ASSERT_EQ(csv.size(), 4u);
  for (int n = 0; n < 3; ++n) {
    float maxY = 0.0f;
    ASSERT_EQ(std::sscanf(csv[n + 1].c_str(), "%*d,%f", &maxY), 1) << csv[n + 1];
    EXPECT_NEAR(maxY, 4010.0f + 10.0f * n, 4.0f) << csv[n + 1];  // 16-bit PQ steps near 4000 are about 0.6
  }
}

TEST_F(Samples, InformationTextAfterEachPicture) {
  const Result r = run(dir(), kConvert + " --info -p NumberOfFrames=2");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Processing Frame : 0\r\n[Sequence Info]\r\nInput File Name: \r\n"), std::string::npos);
  EXPECT_NE(r.out.find("Number of Frames: 2\r\n\r\n[Frame Info]\r\nFrame number: 1\r\nMax(Y): 4020.000\r\n"),
            std::string::npos)
      << r.out;
}

TEST_F(Samples, MissingPictureEndsTheLoopWithACount) {
  TempDir out;
  for (const bool perPicture : {false, true}) {
    const std::string stats = perPicture ? " --stats '" + out.file("m.csv") + "'" : "";
    const Result r = run(dir(), kConvert + " -p NumberOfFrames=5" + stats);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("korvane-convert: 3 of 5 pictures converted (picture 3 could not be read)\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("Total of 3 frames processed in "), std::string::npos);
    EXPECT_EQ(r.out.find("Processing Frame : 3"), std::string::npos);
  }
  EXPECT_EQ(lines(slurp(out.file("m.csv"))).size(), 4u);
}

// A raw file of two 8-bit 4:2:0 pictures converts with its format given by keys.
TEST(KorvaneConvert, RawYCbCrConverts) {
  TempDir dir;
  std::ofstream(dir.file("clip_64x32.yuv")) << std::string(64 * 32 * 3, '\x80');
  const Result r = run(dir.path(), kConvert +
                                       " clip_64x32.yuv -p SourceWidth=64 -p SourceHeight=32 -p SourceChromaFormat=1 "
                                       "-p SourceBitDepthCmp0=8 "
                                       "-p SourceBitDepthCmp1=8 -p SourceBitDepthCmp2=8 -p SourceColorSpace=0 "
                                       "-p SourceTransferFunction=1 -p SourceSampleRange=0");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Format = 4:2:0, ColorSpace = YUV"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Total of 2 frames processed in "), std::string::npos) << r.out;
}

// A clip converts with the stream's frame count and colours; one cut short before its
// index is refused.
TEST(KorvaneConvert, VideoClipConvertsAndACutClipIsRefused) {
  if (!korvane::fixtures::haveFfmpeg()) GTEST_SKIP() << "the ffmpeg tool is not installed";
  TempDir dir;
  korvane::fixtures::writeWords(dir.file("in.yuv"), korvane::fixtures::rawPictures(64, 48, 1, 1, 3, 64, 940));
  ASSERT_TRUE(korvane::fixtures::ffmpeg(dir.path(),
                                        "-f rawvideo -pix_fmt yuv420p10le -s 64x48 -i in.yuv -c:v libx265 "
                                        "-x265-params log-level=error -color_primaries bt2020 -color_trc smpte2084 "
                                        "-colorspace bt2020nc clip.mp4"));
  const Result r = run(dir.path(), kConvert + " clip.mp4 --info");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Video: hevc (Main 10), yuv420p10le, 3 pictures"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Transfer: PQ, from the file"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Total of 3 frames processed in "), std::string::npos) << r.out;
  {
    std::ifstream in(dir.file("clip.mp4"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(dir.file("cut.mp4"), std::ios::binary) << bytes.substr(0, bytes.size() * 2 / 3);
  }
  const Result cut = run(dir.path(), kConvert + " cut.mp4");
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find("cut.mp4 cannot be read as video"), std::string::npos) << cut.err;
  EXPECT_NE(cut.err.find("Error reading input file. Process exiting."), std::string::npos) << cut.err;
}

// HDR10 declarations of x265 clips whose pictures reach about 4000 cd/m2 (PQ code 855),
// against the verdicts of the report and the exit status --fail-on-metadata gives.
TEST(KorvaneConvert, DeclaredMetadataIsJudged) {
  if (!korvane::fixtures::haveFfmpeg()) GTEST_SKIP() << "the ffmpeg tool is not installed";
  TempDir dir;
  std::vector<std::uint16_t> grey(64 * 48 * 3 / 2 * 3, 512);
  for (int f = 0; f < 3; ++f) std::fill_n(grey.begin() + f * 64 * 48 * 3 / 2, 64 * 48, std::uint16_t{855});
  korvane::fixtures::writeWords(dir.file("in.yuv"), grey);
  const std::string p3 = "master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)";
  const struct {
    const char* name;
    std::string params;
    int status;  // with --fail-on-metadata
    const char* verdicts[5];
  } cases[] = {
      {"too low", ":hdr10=1:" + p3 + "L(10000000,50):max-cll=1000,400", 3,
       {"max_cll\", \"verdict\": \"fail", "max_fall\", \"verdict\": \"fail",
        "peak_vs_mastering\", \"verdict\": \"fail", "outside_mastering\", \"verdict\": \"pass",
        "max_fall_above_max_cll\", \"verdict\": \"pass"}},
      {"true", ":hdr10=1:" + p3 + "L(100000000,50):max-cll=5000,4500", 0,
       {"max_cll\", \"verdict\": \"pass", "max_fall\", \"verdict\": \"pass",
        "peak_vs_mastering\", \"verdict\": \"pass", "outside_mastering\", \"verdict\": \"pass",
        "max_fall_above_max_cll\", \"verdict\": \"pass"}},
      {"MaxFALL above MaxCLL", ":hdr10=1:max-cll=5000,6000", 3,
       {"max_cll\", \"verdict\": \"pass", "max_fall\", \"verdict\": \"pass",
        "peak_vs_mastering\", \"verdict\": \"unknown", "outside_mastering\", \"verdict\": \"unknown",
        "max_fall_above_max_cll\", \"verdict\": \"fail"}},
      {"missing", "", 0,
       {"max_cll\", \"verdict\": \"unknown", "max_fall\", \"verdict\": \"unknown",
        "peak_vs_mastering\", \"verdict\": \"unknown", "outside_mastering\", \"verdict\": \"unknown",
        "max_fall_above_max_cll\", \"verdict\": \"unknown"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(korvane::fixtures::ffmpeg(dir.path(),
                                          "-f rawvideo -pix_fmt yuv420p10le -s 64x48 -i in.yuv -c:v libx265 "
                                          "-x265-params 'log-level=error" +
                                              c.params +
                                              "' -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc "
                                              "clip.mp4"));
    const Result judged = run(dir.path(), kConvert + " clip.mp4 --report r.json --fail-on-metadata");
    EXPECT_EQ(judged.status, c.status) << judged.err;
    const std::string report = slurp(dir.file("r.json"));
    for (const char* verdict : c.verdicts) EXPECT_NE(report.find(verdict), std::string::npos) << verdict << report;
    const Result plain = run(dir.path(), kConvert + " clip.mp4 --report r.csv");
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(slurp(dir.file("r.csv")).find("# verdict,max_cll,"), std::string::npos);
  }
  // Both figures of the failed MaxCLL verdict, and the declaration in the sequence information.
  ASSERT_TRUE(korvane::fixtures::ffmpeg(dir.path(), "-f rawvideo -pix_fmt yuv420p10le -s 64x48 -i in.yuv -c:v libx265 "
                                                    "-x265-params log-level=error:hdr10=1:max-cll=1000,400 "
                                                    "-color_trc smpte2084 clip.mp4"));
  const Result r = run(dir.path(), kConvert + " clip.mp4 --report r.json");
  EXPECT_NE(r.out.find("Content light level: MaxCLL 1000, MaxFALL 400 cd/m2 (picture 0)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Verdict max_cll: fail (measured 40"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(", declared 1000)"), std::string::npos) << r.out;
  EXPECT_NE(run(dir.path(), kConvert + " clip.mp4 --fail-on-metadata").err.find("--fail-on-metadata belongs to --report"),
            std::string::npos);
}

TEST(KorvaneConvert, RefusalsEndWithStatusOne) {
  TempDir dir;
  std::ofstream(dir.file("clip.yuv")) << std::string(1920 * 1080 * 3, '\0');
  std::ofstream(dir.file("notes.mp4")) << "not a video\n";
  struct Case {
    std::string args;
    const char* message;
  } cases[] = {
      {"--threads 0", "--threads needs a whole number from 1 to 1024"},
      {"clip.yuv -p SourceWidth=1920 -p SourceHeight=1080", "Error reading input file. Process exiting.\n"},
      {"missing_%05d.exr", "Error reading input file. Process exiting.\n"},
      {"notes.mp4", "notes.mp4 cannot be read as video: FFmpeg cannot open it"},
  };
  for (const Case& c : cases) {
    const Result r = run(dir.path(), kConvert + " " + c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
  }
}
