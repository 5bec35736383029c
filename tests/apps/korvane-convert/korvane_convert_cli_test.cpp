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

#include "support/dpx_fixtures.h"
#include "support/image_fixtures.h"
#include "support/library_fixtures.h"
#include "support/report_text.h"
#include "support/temp_dir.h"
#include "support/video_fixtures.h"

namespace fs = std::filesystem;
using korvane::testing::TempDir;

namespace {

// What a finished command left: its exit status, or -1 if the shell did not exit normally, and the
// two texts it printed.
struct Result {
  int status;
  std::string out;
  std::string err;
};

// Binary mode, because PNG files and raw float dumps are read with it as well as text. A file that
// cannot be opened gives an empty string.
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
  // The redirections are appended, so command has to be a single command, and the single quotes
  // hold only for a dir without one in its name. Relative paths in the arguments resolve in dir.
  // The two hidden files are overwritten by each run, so their contents are read before returning.
  const std::string line = "cd '" + dir + "' && " + command + " >'" + out + "' 2>'" + err + "' </dev/null";
  const int raw = std::system(line.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

// Already quoted for the shell, so arguments are appended with a leading space.
const std::string kConvert = std::string("'") + KORVANE_CONVERT_EXE + "'";
const std::string kSamples = std::string("'") + KORVANE_SAMPLES_EXE + "'";

// Relative to the sample directory, so it works only in runs started there.
constexpr const char* kTiffConfig =
    "sequences/S02_Market3Clip4000r2_1920x1080p_50_pq16_ct2020_444_tif/"
    "Market3Clip4000r2_1920x1080p_50_pq16_ct2020_444.cfg";

// The sample scene, written once for all tests of this program.
class Samples : public ::testing::Test {
 protected:
  // The sample writer gets no argument and writes into its working directory. The directory is
  // created before the assertion, so dir() has something to point at even when the writer fails.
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
  // googletest makes a new fixture object for each test, so what the tests share has to be static.
  static TempDir* s_dir;
};
TempDir* Samples::s_dir = nullptr;

// A final newline adds no empty entry, so a CSV of a header and three rows gives four lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Reads the dump in the machine's own byte order. The copy goes through memcpy because a string's
// bytes need not be aligned for float; bytes beyond the last whole float are dropped.
std::vector<float> readFloats(const std::string& path) {
  const std::string bytes = slurp(path);
  std::vector<float> v(bytes.size() / sizeof(float));
  std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
  return v;
}

}  // namespace

TEST_F(Samples, StartupSequenceConvertsWithStatsAndDumps) {
  TempDir out;
  // No source is named, so the converter takes its start-up sequence, whose relative path is found
  // because the run starts in the sample directory.
  const Result r = run(dir(), kConvert + " --stats '" + out.file("s.csv") + "' --dump '" + out.file("d") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string rule(112, '=');
  EXPECT_EQ(r.out.rfind(rule +
                            "\nSource = sequences/S02_Market3Clip4000r2_1920x1080p_50_hf_709_ct2020_444/"
                            "Market3Clip4000r2_1920x1080p_50_hf_709_ct2020_444_%05d.exr\n"
                            "WidthxHeight = (1920x1080) \n"
                            "Format = 4:4:4, ColorSpace = RGB (BT.2020), FrameRate:  25.000, Type: HALF\n"
                            "Reader: built-in OpenEXR, no compression\n"
                            "Primaries: BT.2020, from the file's chromaticities (R 0.7080 0.2920, G 0.1700 0.7970, B 0.1310 0.0460, "
                            "W 0.3127 0.3290)\n" +
                            rule + "\n",
                        0),
            0u)
      << r.out;
  EXPECT_NE(r.out.find("Processing Frame : 0\rProcessing Frame : 1\rProcessing Frame : 2\r"), std::string::npos);
  EXPECT_NE(r.out.find("\n" + rule + "\nTotal of 3 frames processed in "), std::string::npos);
  EXPECT_NE(r.out.find("Conversion Speed: "), std::string::npos);
  // The count of converted pictures is printed on stderr only when the run falls short, so a
  // complete run must not show it.
  EXPECT_EQ(r.err.find("pictures converted"), std::string::npos);

  // The highlight is the largest value of each picture, and a different one per picture.
  const auto csv = lines(slurp(out.file("s.csv")));
  ASSERT_EQ(csv.size(), 4u);
  EXPECT_EQ(csv[0], "frame,max_y,min_y,avg_y");
  // Fields are frame, max_y, min_y and avg_y. The prefix pins the first three and leaves the
  // average open.
  EXPECT_EQ(csv[1].rfind("0,4010,0,", 0), 0u) << csv[1];
  EXPECT_EQ(csv[2].rfind("1,4020,0,", 0), 0u) << csv[2];
  EXPECT_EQ(csv[3].rfind("2,4030,0,", 0), 0u) << csv[3];

  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(out.file("d"))) files += e.is_regular_file();
  // Three pictures with an XYZ file, a Y u'v' file and a PNG each.
  EXPECT_EQ(files, 9u);
  for (int n = 0; n < 3; ++n) {
    char xyzName[32], yupvpName[32], pngName[32];
    std::snprintf(xyzName, sizeof xyzName, "d/xyz_%05d.f32", n);
    std::snprintf(yupvpName, sizeof yupvpName, "d/yupvp_%05d.f32", n);
    std::snprintf(pngName, sizeof pngName, "d/display_%05d.png", n);
    const std::vector<float> xyz = readFloats(out.file(xyzName));
    const std::vector<float> yupvp = readFloats(out.file(yupvpName));
    // The samples are stored plane by plane, so the second plane begins at float 1920 x 1080,
    // which is where the comparison below starts.
    ASSERT_EQ(xyz.size(), 1920u * 1080u * 3u);
    ASSERT_EQ(yupvp.size(), xyz.size());
    // Y comes second in the XYZ file and first in the Y u'v' file.
    EXPECT_EQ(std::memcmp(xyz.data() + 1920 * 1080, yupvp.data(), 1920 * 1080 * sizeof(float)), 0);
    const std::string png = slurp(out.file(pngName));
    ASSERT_GT(png.size(), 24u);
    // The PNG signature starts with a byte outside ASCII, followed by these three letters.
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // PNG stores its numbers with the high byte first. The casts matter where char is signed: a
    // byte of 0x80 or more would otherwise be widened as a negative number and spoil the upper
    // bits.
    const auto be32 = [&](std::size_t at) {
      return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
             (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    // Width and height follow the 8-byte signature and the length and type of the first chunk, so
    // they are at 16 and 20. The display picture is half the source size each way.
    EXPECT_EQ(be32(16), 960);
    EXPECT_EQ(be32(20), 540);
    EXPECT_EQ(png[25], 2);  // colour type RGB
  }
}

TEST_F(Samples, PqTiffCopyOpensFromItsConfigurationWithLuminanceInCandela) {
  TempDir out;
  // The configuration file takes the place of a source argument and supplies the picture format
  // that the header check below expects.
  const Result r = run(dir(), kConvert + " -f " + kTiffConfig + " --stats '" + out.file("t.csv") + "' --threads 2");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Format = 4:4:4, ColorSpace = RGB (BT.2020), FrameRate:  25.000, BitDepth: 16, Range: FULL\n"),
            std::string::npos)
      << r.out;
  const auto csv = lines(slurp(out.file("t.csv")));
  ASSERT_EQ(csv.size(), 4u);
  for (int n = 0; n < 3; ++n) {
    float maxY = 0.0f;
    // %*d skips the frame number without storing it, so one converted value means that max_y was
    // read. Row n + 1 is picture n because of the header.
    ASSERT_EQ(std::sscanf(csv[n + 1].c_str(), "%*d,%f", &maxY), 1) << csv[n + 1];
    // The tolerance of 4 is less than half the 10 cd/m2 between pictures, so a row cannot pass
    // with its neighbour's highlight.
    EXPECT_NEAR(maxY, 4010.0f + 10.0f * n, 4.0f) << csv[n + 1];  // 16-bit PQ steps near 4000 are about 0.6
  }
}

TEST_F(Samples, InformationTextAfterEachPicture) {
  // The frame count limits the run to two of the three sample pictures, and the text has to show
  // 2, not the length of the sequence.
  const Result r = run(dir(), kConvert + " --info -p NumberOfFrames=2");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Processing Frame : 0\r\n[Sequence Info]\r\nInput File Name: \r\n"), std::string::npos);
  // The expected text runs on from the sequence part to the frame part, so it also fixes the order
  // and the CRLF line ends. 4020 is the highlight of picture 1.
  EXPECT_NE(r.out.find("Number of Frames: 2\r\nReader: built-in OpenEXR, no compression\r\n"
                       "Primaries: BT.2020, from the file's chromaticities (R 0.7080 0.2920, G 0.1700 0.7970, B 0.1310 0.0460, "
                       "W 0.3127 0.3290)\r\n"
                       "\r\n[Frame Info]\r\nFrame number: 1\r\nMax(Y): 4020.000\r\n"),
            std::string::npos)
      << r.out;
}

TEST_F(Samples, MissingPictureEndsTheLoopWithACount) {
  TempDir out;
  // Run once without and once with per-picture statistics, since the shortfall has to be reported
  // in the same way for both.
  for (const bool perPicture : {false, true}) {
    const std::string stats = perPicture ? " --stats '" + out.file("m.csv") + "'" : "";
    const Result r = run(dir(), kConvert + " -p NumberOfFrames=5" + stats);
    EXPECT_EQ(r.status, 2) << r.err;  // fewer pictures than asked for
    // Pictures count from 0, so with three on disk the first unreadable one is number 3.
    EXPECT_NE(r.err.find("korvane-convert: 3 of 5 pictures converted (picture 3 could not be read)\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("Total of 3 frames processed in "), std::string::npos);
    EXPECT_EQ(r.out.find("Processing Frame : 3"), std::string::npos);
  }
  // Only the second round writes this file: the header and the three pictures that were read, with
  // no row for the missing one.
  EXPECT_EQ(lines(slurp(out.file("m.csv"))).size(), 4u);
}

// A raw file of two 8-bit 4:2:0 pictures converts with its format given by keys.
TEST(KorvaneConvert, RawYCbCrConverts) {
  TempDir dir;
  // A 4:2:0 picture has half as many chroma samples as luma samples, so at 8 bits it takes 64 x 32
  // x 3 / 2 = 3072 bytes, and these 6144 bytes are two pictures. The converter is not told that
  // number and has to find it from the file size.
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
  // The clip is encoded on the spot, so without the tool the test is skipped, not failed.
  if (!korvane::fixtures::haveFfmpeg()) GTEST_SKIP() << "the ffmpeg tool is not installed";
  TempDir dir;
  korvane::fixtures::writeWords(dir.file("in.yuv"), korvane::fixtures::rawPictures(64, 48, 1, 1, 3, 64, 940));
  ASSERT_TRUE(korvane::fixtures::ffmpeg(dir.path(),
                                        "-f rawvideo -pix_fmt yuv420p10le -s 64x48 -i in.yuv -c:v libx265 "
                                        "-x265-params log-level=error -color_primaries bt2020 -color_trc smpte2084 "
                                        "-colorspace bt2020nc clip.mp4"));
  const Result r = run(dir.path(), kConvert + " clip.mp4 --info");
  EXPECT_EQ(r.status, 0) << r.err;
  // The picture count and the transfer function come from the stream; no key on the command line
  // gives them.
  EXPECT_NE(r.out.find("Video: hevc (Main 10), yuv420p10le, 3 pictures"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Transfer: PQ, from the file"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Total of 3 frames processed in "), std::string::npos) << r.out;
  {
    std::ifstream in(dir.file("clip.mp4"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // ffmpeg by default writes the MP4 index after the picture data, so dropping the last third of
    // the file takes away the index or its end. The temporary stream closes with this statement,
    // before the next run reads the file.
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
  // Three 4:2:0 pictures of 64 x 48 x 3 / 2 = 4608 samples each. Everything starts at 512, the
  // neutral chroma code at 10 bits; the next line then raises the first 3072 samples of each
  // picture, its luma, to 855.
  std::vector<std::uint16_t> grey(64 * 48 * 3 / 2 * 3, 512);
  for (int f = 0; f < 3; ++f) std::fill_n(grey.begin() + f * 64 * 48 * 3 / 2, 64 * 48, std::uint16_t{855});
  korvane::fixtures::writeWords(dir.file("in.yuv"), grey);
  // x265 takes chromaticities in steps of 0.00002 and luminance in steps of 0.0001 cd/m2.
  // G(13250,34500) is therefore 0.265, 0.690, and the L values in the cases declare peaks of 1000
  // and 10000 cd/m2.
  const std::string p3 = "master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)";
  // The pictures are flat, so the measured MaxFALL is about as high as MaxCLL, near 4000:
  // 5000,4500 holds and 1000,400 does not. In the third case both numbers cover the light and only
  // their order is wrong. Without a mastering display its two verdicts are unknown, and an unknown
  // verdict does not change the exit status.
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
    // Puts the case name into each failure message of this round.
    SCOPED_TRACE(c.name);
    // The x265 options are in single quotes because the parentheses of the mastering display would
    // otherwise be shell syntax. Each params text is empty or starts with a colon, so that it can
    // follow log-level=error directly.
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
    // The same clip without --fail-on-metadata: the verdicts are still written, but the run ends
    // with 0 even when one of them is fail.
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
  // Only the leading digits are matched, because encoding moves the measured value slightly away
  // from the nominal 4000.
  EXPECT_NE(r.out.find("Verdict max_cll: fail (measured 40"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(", declared 1000)"), std::string::npos) << r.out;
  EXPECT_NE(run(dir.path(), kConvert + " clip.mp4 --fail-on-metadata").err.find("--fail-on-metadata belongs to --report"),
            std::string::npos);
}

// A clip declaring a P3 mastering display, whose pictures 1 and 3 hold BT.2020 green:
// the rows count the pixels outside the display in those pictures only, and the
// whole-run verdict is of their sum. Shard reports, whose verdicts differ (the first
// shard holds the brighter pictures), merge into the report of the whole run, in either
// form; shards of another declaration are refused, naming it.
TEST(KorvaneConvert, DeclaredMasteringDisplayThroughTheShardMerge) {
  if (!korvane::fixtures::haveFfmpeg()) GTEST_SKIP() << "the ffmpeg tool is not installed";
  TempDir dir;
  const std::string p3 = "hdr10=1:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)"
                         "L(10000000,50):max-cll=1000,400";
  ASSERT_TRUE(korvane::fixtures::writeMasteringClip(dir.path(), "clip.mp4", p3));
  for (const std::string ext : {".json", ".csv"}) {
    SCOPED_TRACE(ext);
    const Result whole = run(dir.path(), kConvert + " clip.mp4 --threads 3 --report all" + ext);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string all = slurp(dir.file("all" + ext));
    const std::string s0 = "s0" + ext, s2 = "s2" + ext;
    ASSERT_EQ(run(dir.path(), kConvert + " clip.mp4 -p NumberOfFrames=2 --report " + s0).status, 0);
    ASSERT_EQ(run(dir.path(), kConvert + " clip.mp4 -p StartFrame=2 -p NumberOfFrames=2 --report " + s2).status, 0);
    const char* cll = ext == ".json" ? "\"check\": \"max_cll\", \"verdict\": \"pass" : "# verdict,max_cll,pass";
    EXPECT_EQ(slurp(dir.file(s0)).find(cll), std::string::npos);
    EXPECT_NE(slurp(dir.file(s2)).find(cll), std::string::npos);
    const Result merged = run(dir.path(), kConvert + " --merge-reports merged" + ext + " " + s2 + " " + s0);
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(korvane::fixtures::withoutShards(slurp(dir.file("merged" + ext))), all);
    if (ext != ".csv") continue;
    // The rows' column: nothing outside in pictures 0 and 2, the green half in 1 and 3;
    // every pixel has a chromaticity.
    const auto rows = lines(all);
    ASSERT_GE(rows.size(), 5u);
    EXPECT_EQ(rows[0], "frame,max_y,min_y,avg_y,max_rgb,fall,outside_bt709,outside_p3,above_level,invalid,"
                       "outside_mastering");
    std::int64_t sum = 0;
    for (int f = 0; f < 4; ++f) {
      const std::string& row = rows[static_cast<std::size_t>(f) + 1];
      const long long outside = std::stoll(row.substr(row.rfind(',') + 1));
      sum += outside;
      EXPECT_EQ(outside, f % 2 == 0 ? 0 : korvane::fixtures::kMasteringClipGreenColumns * 48) << row;
    }
    EXPECT_NE(all.find("# declared_coloured_pixels," + std::to_string(4 * 64 * 48) + "\n"), std::string::npos) << all;
    const std::string written = all.substr(all.find("# verdict,outside_mastering,"));
    EXPECT_EQ(std::stod(written.substr(written.find(",fail,") + 6)), sum / (4.0 * 64 * 48)) << written;
  }
  // The same clip declaring BT.2020 primaries: a shard of it does not merge with one of the P3 clip.
  ASSERT_TRUE(korvane::fixtures::writeMasteringClip(
      dir.path(), "clip.mp4",
      "hdr10=1:master-display=G(8500,39850)B(6550,2300)R(35400,14600)WP(15635,16450)L(10000000,50):max-cll=1000,400"));
  ASSERT_EQ(run(dir.path(), kConvert + " clip.mp4 -p StartFrame=2 -p NumberOfFrames=2 --report s2.json").status, 0);
  const Result refused = run(dir.path(), kConvert + " --merge-reports m.json s0.json s2.json");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("s0.json and s2.json differ in the declared mastering display (0.68 0.32"),
            std::string::npos)
      << refused.err;
  // A failed verdict over a run that could not read every picture asked for: the short
  // run's status 2 comes first.
  EXPECT_EQ(run(dir.path(), kConvert + " clip.mp4 --report r.json --fail-on-metadata").status, 3);
  EXPECT_EQ(run(dir.path(), kConvert + " clip.mp4 -p NumberOfFrames=6 --report r.json --fail-on-metadata").status, 2);
}

TEST(KorvaneConvert, DpxSequenceGivesTheStatisticsOfTheSameCodesAsTiff) {
  // Three PQ pictures of 16-bit codes, once as DPX (big- and little-endian frames mixed,
  // one with line padding) and once as TIFF: the same statistics, picture by picture.
  TempDir dir;
  // Odd sizes on purpose for the layout: a line of 61 pixels with three 16-bit samples is 366
  // bytes, which is not a whole number of 32-bit words.
  const int w = 61, h = 23;
  for (int n = 0; n < 3; ++n) {
    // Both files of a picture are written from this one set of codes, so a difference in the
    // statistics can only come from reading them.
    const auto codes = korvane::fixtures::tiffPattern(w, h, 16, n);
    char number[8];
    std::snprintf(number, sizeof number, "%05d", n);
    korvane::fixtures::DpxVariation v;
    v.bits = 16;
    v.packing = 0;
    // Pictures 0 and 2 are big-endian and picture 1 is little-endian, so the byte order has to be
    // taken from each file and not carried over from the first.
    v.bigEndian = n != 1;
    v.linePadding = n == 2 ? 10 : 0;
    korvane::fixtures::writeDpx(dir.file(std::string("pq_") + number + ".dpx"), w, h, codes, v);
    korvane::fixtures::writeTiff(dir.file(std::string("pq_") + number + ".tif"), w, h, 16,
                                 korvane::fixtures::Endian::Little, 5, codes);
  }
  // Both runs get the same transfer and primaries keys, so the two formats are interpreted alike.
  const std::string keys = " -p SourceTransferFunction=1 -p SourceColorPrimaries=1 --threads 2 --stats ";
  const Result dpx = run(dir.path(), kConvert + " pq_%05d.dpx" + keys + "dpx.csv");
  const Result tiff = run(dir.path(), kConvert + " pq_%05d.tif" + keys + "tif.csv");
  ASSERT_EQ(dpx.status, 0) << dpx.err;
  ASSERT_EQ(tiff.status, 0) << tiff.err;
  EXPECT_NE(dpx.out.find("WidthxHeight = (61x23) \nFormat = 4:4:4, ColorSpace = RGB (BT.2020), FrameRate:  25.000, "
                         "BitDepth: 16, Range: FULL\n"),
            std::string::npos)
      << dpx.out;
  EXPECT_NE(dpx.out.find("Total of 3 frames processed in "), std::string::npos);
  const auto csv = lines(slurp(dir.file("dpx.csv")));
  ASSERT_EQ(csv.size(), 4u);
  // Rows are compared as text, so each printed statistic has to agree to the last digit.
  EXPECT_EQ(csv, lines(slurp(dir.file("tif.csv"))));
}

TEST_F(Samples, HelpListsTheExitStatusesAndNoOutputFileIsNoError) {
  const Result help = run(dir(), kConvert + " --help");
  ASSERT_EQ(help.status, 0);
  // The status lines are searched for from this heading on, so a similar line earlier in the help
  // text cannot satisfy the check.
  const std::size_t statuses = help.out.find("\nExit statuses:\n");
  ASSERT_NE(statuses, std::string::npos) << help.out;
  for (const char* status : {"\n  0  ", "\n  1  ", "\n  2  ", "\n  3  "}) {
    EXPECT_NE(help.out.find(status, statuses), std::string::npos) << status;
  }
  // Without an output file the run has to stay silent about output types; the same run with
  // out.jpg below shows the message that must not appear here.
  const Result plain = run(dir(), kConvert + " -p NumberOfFrames=1");
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err.find("Unknown input video file type"), std::string::npos) << plain.err;
  const Result unknown = run(dir(), kConvert + " -p NumberOfFrames=1 -p OutputFile=out.jpg");
  EXPECT_NE(unknown.err.find("\nERROR: Unknown input video file type!\n"), std::string::npos) << unknown.err;
}

// A sequence named with "%d" numbers its frames without padding.
TEST(KorvaneConvert, UnpaddedFrameNumbers) {
  TempDir dir;
  // The sequence starts at 7, so the run needs StartFrame. No frame count is given, and the total
  // of 2 has to come from the files that exist.
  for (const int n : {7, 8}) {
    const std::vector<float> grey(8, 100.0f);
    korvane::fixtures::writeExrRgb(dir.file("clip_" + std::to_string(n) + ".exr"), 4, 2, grey, grey, grey, {},
                                   korvane::fixtures::ExrPixel::Float);
  }
  const Result r = run(dir.path(), kConvert + " clip_%d.exr -p StartFrame=7");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Total of 2 frames processed"), std::string::npos) << r.out;
}

TEST(KorvaneConvert, RefusalsEndWithStatusOne) {
  TempDir dir;
  std::ofstream(dir.file("clip.yuv")) << std::string(1920 * 1080 * 3, '\0');
  // The extension announces a video while the content is plain text, so the refusal comes from
  // trying to open it.
  std::ofstream(dir.file("notes.mp4")) << "not a video\n";
  korvane::fixtures::DpxVariation ycbcr;
  // The descriptor in the header is what marks the samples as YCbCr; the message has to repeat
  // this number.
  ycbcr.descriptor = 102;
  korvane::fixtures::writeDpx(dir.file("ycbcr_00000.dpx"), 2, 2, std::vector<std::uint16_t>(12, 0), ycbcr);
  // The arguments and a piece of the expected message. The cases that set only
  // SourceTransferFunction name no source, and their message has to name the key that the chosen
  // function depends on.
  struct Case {
    std::string args;
    const char* message;
  } cases[] = {
      {"--threads 0", "--threads needs a whole number from 1 to 1024"},
      {"clip.yuv -p SourceWidth=1920 -p SourceHeight=1080", "Error reading input file. Process exiting.\n"},
      {"missing_%05d.exr", "Error reading input file. Process exiting.\n"},
      {"notes.mp4", "notes.mp4 cannot be read as video: FFmpeg cannot open it"},
      {"ycbcr_%05d.dpx", "YCbCr DPX pictures (descriptor 102) are not supported"},
      {"a_%05d.exr b_%05d.exr", "one source file, got two: a_%05d.exr, b_%05d.exr"},
      {"-p SourceTransferFunction=3", "SourceSystemGamma"},
      {"-p SourceTransferFunction=6", "SourceSystemGamma"},
      {"-p SourceTransferFunction=4", "TransferMaxBrightness"},
  };
  for (const Case& c : cases) {
    const Result r = run(dir.path(), kConvert + " " + c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
  }
}

// Pictures the readers refuse end the run with their one line and status 1.
TEST(KorvaneConvert, RefusedPicturesEndWithTheirLineAndStatusOne) {
  namespace fx = korvane::fixtures;
  TempDir dir;
  fx::TiffVariation signedSamples;
  // In TIFF, sample format 2 means signed integers. The code 65531 is then -5 at 16 bits, where an
  // unsigned reading would make it almost full scale.
  signedSamples.sampleFormat = 2;
  fx::writeTiff(dir.file("signed_00000.tif"), 2, 1, 16, fx::Endian::Little, 0, {65531, 65531, 65531, 5, 5, 5},
                signedSamples);
  const std::vector<float> plane(4, 1.0f);
  // Neither channel is called R, G, B or Y, and the message has to list both names so that the
  // user sees what the file does hold.
  fx::writeExr(dir.file("aov_00000.exr"), 2, 2, {{"Z", plane}, {"depth.Z", plane}}, fx::ExrPixel::Half);
  // A directory with the name of a picture. On Linux it can be opened for reading and fails only
  // at the first read, so it needs a refusal of its own.
  fs::create_directory(dir.file("folder_00000.tif"));
  struct Case {
    const char* source;
    std::string line;
  } cases[] = {
      {"signed_%05d.tif", "signed_00000.tif cannot be read: its samples are signed"},
      {"aov_%05d.exr", "aov_00000.exr cannot be read: it has no R, G and B or Y channels (channels: Z, depth.Z)\n"},
      {"folder_%05d.tif", "openFrameFile: folder_00000.tif is a directory\n"},
  };
  for (const Case& c : cases) {
    const Result r = run(dir.path(), kConvert + " " + c.source);
    EXPECT_EQ(r.status, 1) << c.source;
    // The reader's own line may come on either stream, so both are searched together. The closing
    // line has to be on stderr.
    const std::string printed = r.out + r.err;
    EXPECT_NE(printed.find(c.line), std::string::npos) << c.source << ": " << printed;
    EXPECT_NE(r.err.find("Error reading input file. Process exiting.\n"), std::string::npos) << r.err;
  }
}

// Channels are taken by name: a depth channel beside B, G, R is no colour, and a
// luminance-only picture is grey, not blue.
TEST(KorvaneConvert, ChannelsByNameGiveTheLuminanceOfThePicture) {
  namespace fx = korvane::fixtures;
  TempDir dir;
  // The same plane serves as R, G and B, which makes the pixels neutral: their luminance equals
  // the value, and the largest is 10000.
  const std::vector<float> light = {10000.0f, 100.0f, 1.0f, 0.0f};
  // Larger than any light in the picture, so depth taken for a colour channel would show up in
  // Max(Y).
  const std::vector<float> depth(4, 30000.0f);
  fx::writeExr(dir.file("bgrz_00000.exr"), 2, 2, {{"B", light}, {"G", light}, {"R", light}, {"Z", depth}},
               fx::ExrPixel::Float);
  fx::writeExr(dir.file("grey_00000.exr"), 2, 2, {{"Y", light}}, fx::ExrPixel::Float);
  // The diffuse layer is dim and rgba bright, so Max(Y) tells which layer was read: 1 for the
  // first, 10000 when SourceLayer asks for rgba.
  const std::vector<float> dim(4, 1.0f);
  fx::writeExr(dir.file("layers_00000.exr"), 2, 2,
               {{"diffuse.B", dim}, {"diffuse.G", dim}, {"diffuse.R", dim}, {"rgba.B", light}, {"rgba.G", light},
                {"rgba.R", light}},
               fx::ExrPixel::Float);
  struct {
    std::string args;
    const char* maxY;
  } cases[] = {{"bgrz_%05d.exr", "10000.000"},
               {"grey_%05d.exr", "10000.000"},
               {"layers_%05d.exr", "1.000"},  // the first layer with R, G and B
               {"layers_%05d.exr -p SourceLayer=rgba", "10000.000"}};
  for (const auto& c : cases) {
    const Result r = run(dir.path(), kConvert + " --info " + c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("Max(Y): ") + c.maxY + "\r\n"), std::string::npos) << c.args << ": " << r.out;
  }
}

TEST(KorvaneConvert, FilesNoReaderReadsAreRefusedInOneLineWithStatusOne) {
  TempDir dir;
  namespace fx = korvane::fixtures;
  // A part whose only channel is marked as deep, so the file holds no flat picture to fall back
  // on.
  fx::ExrPart deep = fx::exrPart(8, 4, {{"Z", fx::exrPattern(8, 4, 1)}}, fx::ExrPixel::Float);
  deep.deep = true;
  fx::writeExrParts(dir.file("deep_00000.exr"), {deep});
  fx::writeExrParts(dir.file("cut_00000.exr"),
                    {fx::exrPart(64, 64, {{"R", fx::exrPattern(64, 64, 1)}, {"G", fx::exrPattern(64, 64, 2)},
                                          {"B", fx::exrPattern(64, 64, 3)}},
                                 fx::ExrPixel::Float, 3)});
  // The complete file is written first and read into memory before the same path is opened again,
  // since opening it for writing empties it. The half that goes back starts with a valid header,
  // so the failure comes only after the file was recognised as OpenEXR.
  std::string bytes = slurp(dir.file("cut_00000.exr"));
  std::ofstream(dir.file("cut_00000.exr"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  fx::TiffLayout signedSamples;
  signedSamples.sampleFormat = 2;
  signedSamples.bits = 16;
  // 4 x 2 pixels with three samples each, 24 values. They are all positive, so the refusal has to
  // follow from the declared sample format and not from the values.
  fx::writeTiffLayout(dir.file("signed_00000.tif"), 4, 2, std::vector<double>(24, 5.0), signedSamples);
  struct Case {
    const char* source;
    const char* says;
  } cases[] = {
      {"deep_%05d.exr", "deep_00000.exr cannot be read: it holds deep data only; Korvane reads flat pictures\n"},
      {"cut_%05d.exr", "cut_00000.exr cannot be read: "},
      {"signed_%05d.tif", "signed_00000.tif cannot be read: its samples are signed"},
  };
  for (const Case& c : cases) {
    const Result r = run(dir.path(), kConvert + " " + c.source);
    EXPECT_EQ(r.status, 1) << c.source;
    const std::string both = r.out + r.err;
    const std::size_t at = both.find(c.says);
    // A fatal check, because the position is used in the next line.
    ASSERT_NE(at, std::string::npos) << both;
    EXPECT_EQ(both.find('\n', at), both.find('\n', at + std::strlen(c.says) - 1)) << both;  // one line
    EXPECT_NE(r.err.find("Error reading input file. Process exiting.\n"), std::string::npos) << r.err;
  }
}
