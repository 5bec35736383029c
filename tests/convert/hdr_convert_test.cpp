// The conversion drivers over fixture sequences written by the reference libraries.
#include "convert/hdr_convert.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "convert/hdr_convert_exr.h"
#include "convert/convert.h"
#include "convert/hdr_convert_tiff.h"
#include "core/command_line.h"
#include "core/display_fit.h"
#include "core/fatal_error.h"
#include "core/parallel.h"
#include "support/cpu_variant_test.h"
#include "support/dpx_fixtures.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

using namespace korvane;
using korvane::testing::TempDir;
namespace fx = korvane::fixtures;

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

// Params parameters for one input: start-up values, the keys, then derivation. Not
// movable: the driver keeps a reference.
struct Params {
  // Start-up values come first so that later keys override them, and derivation comes last because
  // it works from the finished values. The test's own keys follow SourceFile and OutputFile and
  // could replace even those.
  explicit Params(const std::string& source, const Keys& keys = {}) {
    writeStartupValues(settings);
    applyKey(settings, "SourceFile", source);
    applyKey(settings, "OutputFile", "unused.yuv");
    for (const auto& [k, v] : keys) applyKey(settings, k, v);
    deriveSettings(settings);
  }
  // Deleting the copy constructor also suppresses the implicit move constructor, so the settings
  // keep one address for as long as a driver refers to them.
  Params(const Params&) = delete;
  SequenceSettings settings;
};

// Builds the name the driver derives from a "%05d" pattern: base "seq" and n = 4 give "seq_00004"
// plus the extension.
std::string numbered(const std::string& dir, const std::string& base, int n, const char* ext) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%05d", n);
  return dir + "/" + base + "_" + digits + ext;
}

struct Rgb {
  std::vector<float> r, g, b;
};

// Decoded by OpenEXR, the samples our reader must deliver.
Rgb decoded(const std::string& path) {
  // Channels are matched by name and not by position, since OpenEXR keeps them in alphabetical
  // order, B before R. A channel the file does not have leaves its vector empty.
  const fx::ExrPicture p = fx::readExrReference(path);
  Rgb out;
  for (std::size_t c = 0; c < p.names.size(); ++c) {
    if (p.names[c] == "R") out.r = p.samples[c];
    if (p.names[c] == "G") out.g = p.samples[c];
    if (p.names[c] == "B") out.b = p.samples[c];
  }
  return out;
}

// A picture of w x h whose pixel 0 is the D65 white (1, 1, 1), pixel 1 black, and whose
// other samples are deterministic and distinct per seed.
Rgb testPicture(int w, int h, int seed) {
  // The seeds of green and blue are moved by 7 and 13, so that in a short sequence with seeds 0,
  // 1, 2 no frame's red repeats another frame's green or blue. The picture needs at least two
  // pixels.
  Rgb p{fx::exrPattern(w, h, seed), fx::exrPattern(w, h, seed + 7), fx::exrPattern(w, h, seed + 13)};
  p.r[0] = p.g[0] = p.b[0] = 1.0f;
  p.r[1] = p.g[1] = p.b[1] = 0.0f;
  return p;
}

// Frames 0..count-1 of an EXR sequence; pixel 2 of frame f holds 100 + f so that a test
// can tell the pictures apart.
std::string writeExrSequence(const TempDir& dir, int w, int h, int count, const std::string& base = "seq") {
  for (int f = 0; f < count; ++f) {
    Rgb p = testPicture(w, h, f);
    // 100 + f is a whole number well below 2048, so a half holds it exactly and tests can compare
    // the value with ==. All three channels get it, which makes the pixel neutral. The picture
    // needs at least three pixels.
    p.r[2] = p.g[2] = p.b[2] = 100.0f + static_cast<float>(f);
    fx::writeExrRgb(numbered(dir.path(), base, f, ".exr"), w, h, p.r, p.g, p.b, {}, fx::ExrPixel::Half);
  }
  // The result is a pattern and not a file name; the driver puts the picture number in.
  return dir.path() + "/" + base + "_%05d.exr";
}

// Couples release() to the deletion, so that a test which returns early through an ASSERT still
// releases its driver.
struct DriverDeleter {
  void operator()(HDRConvert* d) const {
    d->release();
    delete d;
  }
};
using Driver = std::unique_ptr<HDRConvert, DriverDeleter>;

// Creates and initialises a driver on the caller's settings. init writes into them what it learns
// from the first picture, such as its size, and the driver goes on referring to them, so run must
// outlive the result: declare it before the driver, as the tests do.
Driver initialised(Params& run) {
  Driver d(createHDRConvert(run.settings));
  // The ASSERT macros return without a value and cannot stand in a function that returns a Driver,
  // hence the expectation here and the null test before init.
  EXPECT_NE(d, nullptr);
  if (d) d->init(run.settings);
  return d;
}

// The driver runs the stages themselves from now on, for comparisons.
void stagesOnly(HDRConvert& d) {
  // Each driver type is tried by a cast and a driver of neither type is left alone. The tests call
  // this after init and before the first conversion, so that picture 0 already goes through the
  // stages.
  if (auto* e = dynamic_cast<HDRConvertEXRDI*>(&d)) e->useShortcuts(false);
  if (auto* t = dynamic_cast<HDRConvertTIFFDI*>(&d)) t->useShortcuts(false);
}

// The rows give X, Y and Z. They add up to 0.950456, 1 and 1.089058, the D65 white, so a neutral
// pixel R = G = B = v has luminance v. Several tests below rely on that.
constexpr double kBt2020ToXyz[3][3] = {
    {0.636958, 0.144617, 0.168881}, {0.2627, 0.677998, 0.059302}, {0.0, 0.028073, 1.060985}};
// The rows add up to 1 within 1e-6, so neutral pixels stay as they are. The negative entries send
// saturated colours below zero: pure BT.2020 green gets a red of about -0.588. The expected values
// are therefore not clipped.
constexpr double kBt2020To709[3][3] = {{1.66049025489014, -0.587638564717282, -0.072851975229213},
                                       {-0.12455024862185, 1.132898753013895, -0.008347895599309},
                                       {-0.018151059958635, -0.100578696221493, 1.11872986591354}};

// Recomputes the matrix in double and compares with a tolerance of 1e-6, absolute up to magnitude
// 1 and relative above: an expected 100 may be off by 1e-4. The limit of five failures is tested
// once per sample, so a last sample can bring the reports to seven.
void expectMatrixApplied(const double (&m)[3][3], const Rgb& src, const Frame& dst, const char* what) {
  int failures = 0;
  for (std::size_t i = 0; i < src.r.size() && failures < 5; ++i) {
    const double s[3] = {src.r[i], src.g[i], src.b[i]};
    for (int j = 0; j < 3; ++j) {
      const double expected = m[j][0] * s[0] + m[j][1] * s[1] + m[j][2] * s[2];
      const double got = dst.m_floatPlane[j][i];
      if (std::fabs(got - expected) > 1e-6 * std::max(1.0, std::fabs(expected))) {
        ADD_FAILURE() << what << " sample " << i << " component " << j << ": " << got << " != " << expected;
        ++failures;
      }
    }
  }
}

// Plane by plane: a frame's plane may be another frame's (Y of Y u'v' is Y of XYZ).
bool sameBits(const Frame& a, const Frame& b) {
  // Sample count and sample kind must agree before memory is compared, because they decide which
  // plane pointers are read and how many bytes.
  if (a.m_sampleTotal != b.m_sampleTotal || a.m_holdsFloat != b.m_holdsFloat) return false;
  for (int c = 0; c < 3; ++c) {
    const auto n = static_cast<std::size_t>(a.m_planeSamples[c]);
    if (n != static_cast<std::size_t>(b.m_planeSamples[c])) return false;
    // Compared as bytes, because the chromaticity planes hold NaN for black pixels and == would
    // call those different. The storage decides the length: 4 bytes a sample for float, 1 for
    // depth 8 and 2 for the other depths.
    const bool same = a.m_holdsFloat ? std::memcmp(a.m_floatPlane[c], b.m_floatPlane[c], n * sizeof(float)) == 0
                      : a.m_depth == 8 ? std::memcmp(a.m_dataPlane[c], b.m_dataPlane[c], n) == 0
                                       : std::memcmp(a.m_ui16Plane[c], b.m_ui16Plane[c], n * 2) == 0;
    if (!same) return false;
  }
  return true;
}

// The analysis frames, the display and the statistics of a run with shortcuts (its
// statistics `fastStats`) against a run of the stages.
void expectSameConversion(HDRConvert& fast, const FrameStatistics& fastStats, HDRConvert& slow,
                          const FrameStatistics& slowStats, const std::string& what) {
  // The working and linear frames are not part of this comparison; tests that are concerned with
  // them compare them on their own.
  EXPECT_TRUE(sameBits(*fast.getXYZFrame(), *slow.getXYZFrame())) << what;
  EXPECT_TRUE(sameBits(*fast.getYUpVpFrame(), *slow.getYUpVpFrame())) << what;
  EXPECT_TRUE(sameBits(*fast.getDisplayFrame(), *slow.getDisplayFrame())) << what;
  // Reads three consecutive floats starting at m_maxLuminance, so the check hangs on the order of
  // the members in FrameStatistics. Putting another member between them changes what is compared.
  EXPECT_EQ(std::memcmp(&fastStats.m_maxLuminance, &slowStats.m_maxLuminance, 3 * sizeof(float)), 0) << what;
}

// Inverse of the PQ curve, from a code value in 0..1 to light in 0..1, where 1 stands for 10000
// candela. For v = 1, x is 1 and the quotient is 0.1640625 / 0.1640625 = 1. For v = 0 the
// numerator would be negative; the max makes it 0, so that pow does not return NaN.
double pqToLinear(double v) {
  const double x = std::pow(v, 1.0 / 78.84375);
  return std::pow(std::max(x - 0.8359375, 0.0) / (18.8515625 - 18.6875 * x), 1.0 / 0.1593017578125);
}

}  // namespace

TEST(HDRConvert, FactoryChoosesByFileType) {
  TempDir dir;
  struct Case {
    const char* name;
    bool tiff, exr;
  } cases[] = {
      {"a_%05d.tif", true, false}, {"a_%05d.exr", false, true}, {"a.yuv", false, false}, {"a.rgb", false, false},
      {"a_%05d.dpx", true, false}};
  for (const Case& c : cases) {
    Params run(dir.file(c.name), {{"StartFrame", "4"}});
    // A plain unique_ptr and not the Driver type, because this test calls release() itself and at
    // a moment of its own choosing.
    std::unique_ptr<HDRConvert> d(createHDRConvert(run.settings));
    // A dynamic_cast of a null pointer is null, so the .yuv and .rgb rows, which expect neither
    // driver, need no branch of their own. DPX is expected in the TIFF driver.
    EXPECT_EQ(dynamic_cast<HDRConvertTIFFDI*>(d.get()) != nullptr, c.tiff) << c.name;
    EXPECT_EQ(dynamic_cast<HDRConvertEXRDI*>(d.get()) != nullptr, c.exr) << c.name;
    if (auto* e = dynamic_cast<HDRConvertEXRDI*>(d.get())) {
      // init has not run at this point, so the start frame must already be in place when the
      // factory returns.
      EXPECT_EQ(e->m_startFrame, 4);
    }
    if (auto* t = dynamic_cast<HDRConvertTIFFDI*>(d.get())) {
      EXPECT_EQ(t->m_startFrame, 4);
    }
    if (d) {
      d->release();  // before init, and twice: harmless
      d->release();
    }
  }
}

TEST(HDRConvert, StartupValuesOpenTheSampleSequence) {
  TempDir dir;
  const auto previous = std::filesystem::current_path();
  // The start-up source name carries no test directory, so the process is moved into the temporary
  // directory for as long as the picture is written and opened.
  std::filesystem::current_path(dir.path());
  const std::string first =
      std::string(kStartupSourceName).replace(std::string(kStartupSourceName).find("%05d"), 4, "00000");
  std::filesystem::create_directories(std::filesystem::path(first).parent_path());
  const Rgb p = testPicture(64, 36, 0);
  fx::writeExrRgb(first, 64, 36, p.r, p.g, p.b, {}, fx::ExrPixel::Half);

  // Filled by hand and not through Params, which would replace the start-up SourceFile that this
  // test is about. The output name is the one key added.
  static SequenceSettings settings;
  writeStartupValues(settings);
  applyKey(settings, "OutputFile", "unused.yuv");
  deriveSettings(settings);
  Driver d(createHDRConvert(settings));
  ASSERT_NE(dynamic_cast<HDRConvertEXRDI*>(d.get()), nullptr);
  d->init(settings);
  // Moved back only after init, which opens picture 0 by that name, and before the temporary
  // directory goes out of scope.
  std::filesystem::current_path(previous);

  EXPECT_EQ(settings.m_sourceFormat.m_width[0], 64);
  EXPECT_EQ(settings.m_sourceFormat.m_height[0], 36);
  EXPECT_TRUE(settings.m_sourceFormat.m_floatSamples);
  EXPECT_EQ(settings.m_sourceFormat.m_colorSpace, CS_RGB);
  EXPECT_EQ(settings.m_sourceFormat.m_colorPrimaries, CP_2020);
  // The count comes from the start-up values: a single picture was written, and init does not
  // correct the 3.
  EXPECT_EQ(settings.m_numberOfFrames, 3);
}

TEST(HDRConvert, Bt2020ExrGivesXyzWorkingFrameYupvpAndStatistics) {
  TempDir dir;
  const int w = 1000, h = 560;  // wider than the display: the preview fits it 960 x 538 at row 1
  Params run(writeExrSequence(dir, w, h, 2));
  Driver d = initialised(run);
  auto* exr = dynamic_cast<HDRConvertEXRDI*>(d.get());
  ASSERT_NE(exr, nullptr);
  EXPECT_EQ(run.settings.m_sourceFormat.m_width[0], w);
  EXPECT_EQ(run.settings.m_sourceFormat.m_height[0], h);
  EXPECT_EQ(run.settings.m_numberOfFrames, 3);  // the key, not the files: init does not count
  EXPECT_TRUE(exr->m_singleStep);               // start-up: PQ output, single step
  EXPECT_EQ(exr->m_normalize, nullptr);

  Frame* xyz = d->getXYZFrame();
  Frame* yupvp = d->getYUpVpFrame();
  // The plane addresses are noted before the first conversion, to show afterwards that a
  // conversion fills the existing buffers. A caller may thus take the pointers once and keep them.
  const float* planes[3] = {xyz->m_floatPlane[0], xyz->m_floatPlane[1], xyz->m_floatPlane[2]};
  // Picture 1 is asked for without picture 0 having been converted, so the order of requests is
  // free.
  FrameStatistics* stats = d->convertFrame(run.settings, 1);
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(d->getXYZFrame(), xyz);  // fixed addresses
  EXPECT_EQ(xyz->m_floatPlane[1], planes[1]);

  const Rgb src = decoded(numbered(dir.path(), "seq", 1, ".exr"));
  expectMatrixApplied(kBt2020ToXyz, src, *xyz, "XYZ");
  expectMatrixApplied(kBt2020To709, src, *d->getWorkingFrame(), "working frame");
  EXPECT_EQ(d->getWorkingFrame()->m_primaries, CP_709);

  // Plane 0 of the u'v' frame is the luminance itself, bit for bit, not a value computed again.
  EXPECT_EQ(std::memcmp(yupvp->m_floatPlane[0], xyz->m_floatPlane[1], sizeof(float) * w * h), 0);
  // For the white pixel X + 15Y + 3Z is 0.950456 + 15 + 3.267174 = 19.21763. Then u' = 4 *
  // 0.950456 / 19.21763 = 0.1978 and v' = 9 / 19.21763 = 0.4683.
  EXPECT_NEAR(yupvp->m_floatPlane[1][0], 0.1978, 1e-4);
  EXPECT_NEAR(yupvp->m_floatPlane[2][0], 0.4683, 1e-4);
  // Pixel 1 is black: X, Y and Z are all zero, the quotient is 0 / 0, and the driver leaves the
  // NaN in place.
  EXPECT_TRUE(std::isnan(yupvp->m_floatPlane[1][1]));
  EXPECT_TRUE(std::isnan(yupvp->m_floatPlane[2][1]));

  float mx = 0.0f, mn = 10000.0f;
  double sum = 0.0;
  for (int i = 0; i < w * h; ++i) {
    const float y = xyz->m_floatPlane[1][i];
    mx = std::max(mx, y);
    mn = std::min(mn, y);
    sum += y;
  }
  EXPECT_EQ(stats->m_frameNumber, 1);
  EXPECT_EQ(stats->m_maxLuminance, mx);
  EXPECT_EQ(stats->m_minLuminance, mn);
  // The extremes are compared exactly but the average only to a few units in the last place,
  // because a sum depends on the order in which its terms are added.
  EXPECT_FLOAT_EQ(stats->m_avgLuminance, static_cast<float>(sum / (w * h)));
  EXPECT_EQ(stats->m_sourceWidth, w);
  EXPECT_EQ(stats->m_frameCount, 3);

  // The display frame: the whole source fitted, PQ-coded to 8 bits; row 0 is a bar.
  const Frame* display = d->getDisplayFrame();
  EXPECT_EQ(display->m_planeWidth[0], 960);
  EXPECT_EQ(display->m_depth, 8);
  EXPECT_EQ(display->m_space, CS_RGB);
  // The PQ code of linear 1.0 on a scale of 10000, that is of 1e-4, stretched to 0..255; it comes
  // to about 38.
  const double whiteCode = std::pow((0.8359375 + 18.8515625 * std::pow(1e-4, 0.1593017578125)) /
                                        (1 + 18.6875 * std::pow(1e-4, 0.1593017578125)),
                                    78.84375) *
                           255.0;
  // Index 960 is the first pixel of row 1, where the picture starts: 560 * 960 / 1000 = 537.6
  // becomes 538 rows, which leaves one row of bar above and one below. That pixel shows the white
  // pixel 0. The tolerance of just over one half allows rounding to the nearest code.
  EXPECT_NEAR(display->m_dataPlane[0][960], whiteCode, 0.5001);  // linear 1.0 over the scale 10000
}

TEST(HDRConvert, XyzSourceHasNoXyzStage) {
  TempDir dir;
  Params run(writeExrSequence(dir, 64, 36, 1), {{"SourceColorSpace", "2"}});
  Driver d = initialised(run);
  auto* exr = dynamic_cast<HDRConvertEXRDI*>(d.get());
  ASSERT_NE(exr, nullptr);
  // With a source that is XYZ already there is nothing to transform, so neither the frame nor the
  // transform is made and getXYZFrame() hands out the input frame. Code that uses these members
  // must expect null.
  EXPECT_EQ(exr->m_xyzFrame, nullptr);
  EXPECT_EQ(exr->m_xyzTransform, nullptr);
  EXPECT_EQ(d->getXYZFrame(), exr->m_inputFrame);
  FrameStatistics* stats = d->convertFrame(run.settings, 0);
  ASSERT_NE(stats, nullptr);
  const Rgb src = decoded(numbered(dir.path(), "seq", 0, ".exr"));
  // The channels R, G and B carry X, Y and Z here, so the luminance is the file's green channel
  // unchanged.
  EXPECT_EQ(std::memcmp(d->getYUpVpFrame()->m_floatPlane[0], src.g.data(), src.g.size() * sizeof(float)), 0);
  EXPECT_EQ(stats->m_maxLuminance, *std::max_element(src.g.begin(), src.g.end()));
  EXPECT_EQ(stats->m_sourceSpace, CS_XYZ);
}

TEST(HDRConvert, MissingPictureLowersTheCountAndEarlierOnesStillConvert) {
  TempDir dir;
  // Five pictures are announced and three written, so pictures 3 and 4 have no file.
  Params run(writeExrSequence(dir, 64, 36, 3), {{"NumberOfFrames", "5"}});
  Driver d = initialised(run);
  ASSERT_NE(d->convertFrame(run.settings, 2), nullptr);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(d->convertFrame(run.settings, 4), nullptr);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("openFrameFile: cannot open file " +
                                                          numbered(dir.path(), "seq", 4, ".exr")),
            std::string::npos);
  // The count becomes the number of the picture that failed, which is then the first one outside
  // the range. Picture 3 has no file either, but it has not been asked for yet, so the count is 4
  // and not 3.
  EXPECT_EQ(run.settings.m_numberOfFrames, 4);
  // The frames keep the last picture read, the working frame too, though the pass left
  // it to its first request and the reader has tried another picture since.
  EXPECT_EQ(d->getYUpVpFrame()->m_floatPlane[0][2], 102.0f);
  expectMatrixApplied(kBt2020To709, decoded(numbered(dir.path(), "seq", 2, ".exr")), *d->getWorkingFrame(),
                      "working frame after a missing picture");
  EXPECT_EQ(d->getWorkingFrame()->m_frameIndex, 2);

  FrameStatistics* stats = d->convertFrame(run.settings, 1);
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(stats->m_frameNumber, 1);
  EXPECT_EQ(d->getYUpVpFrame()->m_floatPlane[0][2], 101.0f);
  expectMatrixApplied(kBt2020To709, decoded(numbered(dir.path(), "seq", 1, ".exr")), *d->getWorkingFrame(),
                      "working frame");
  // The text still gives the 5 of the keys, although the settings have come down to 4 by now.
  EXPECT_NE(formatInfoText(*stats).find("Number of Frames: 5\r\n"), std::string::npos);

  // The batch loop ends at the first missing picture.
  run.settings.m_numberOfFrames = 5;
  ::testing::internal::CaptureStdout();
  // With the count back at 5 the loop gets as far as picture 3, fails there and lowers the count
  // to 3. The progress text is expected for 0, 1 and 2 but not for 3, so it may be printed only
  // after a picture has been converted.
  d->convertAll(run.settings);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Processing Frame : 0\rProcessing Frame : 1\rProcessing Frame : 2\r"), std::string::npos);
  EXPECT_EQ(out.find("Processing Frame : 3"), std::string::npos);
  EXPECT_EQ(run.settings.m_numberOfFrames, 3);
}

TEST(HDRConvert, StartFrameShiftsTheFileNumbers) {
  TempDir dir;
  Params run(writeExrSequence(dir, 64, 36, 3), {{"StartFrame", "1"}, {"NumberOfFrames", "2"}});
  Driver d = initialised(run);
  FrameStatistics* stats = d->convertFrame(run.settings, 1);
  ASSERT_NE(stats, nullptr);
  // The statistics keep the number that was asked for, 1, while the samples come from file 00002,
  // start frame 1 plus frame 1. Its marker pixel holds 102.
  EXPECT_EQ(stats->m_frameNumber, 1);
  EXPECT_EQ(d->getYUpVpFrame()->m_floatPlane[0][2], 102.0f);
}

TEST(HDRConvert, NameWithoutNumberIsOnePicture) {
  TempDir dir;
  const Rgb p = testPicture(64, 36, 0);
  fx::writeExrRgb(dir.file("still.exr"), 64, 36, p.r, p.g, p.b, {}, fx::ExrPixel::Half);
  Params run(dir.file("still.exr"), {{"NumberOfFrames", "3"}});
  Driver d = initialised(run);
  // Without a number in the name each request would open the same file, so init cuts the announced
  // 3 down to 1.
  EXPECT_EQ(run.settings.m_numberOfFrames, 1);
  EXPECT_NE(d->convertFrame(run.settings, 0), nullptr);
}

TEST(HDRConvert, UnreadableFirstPictureEndsTheRun) {
  TempDir dir;
  for (const char* name : {"none_%05d.exr", "none_%05d.tif"}) {
    Params run(dir.file(name));
    std::unique_ptr<HDRConvert> d(createHDRConvert(run.settings));
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    try {
      // init reports an unreadable first picture by throwing FatalError with the exit status
      // inside, so the process survives and the test can look at it. The message about the end of
      // the run goes to stderr, the one naming the file to stdout.
      d->init(run.settings);
      // If init came back normally the catch block would be skipped, and with it the check of the
      // status.
      ADD_FAILURE() << name << ": init returned";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.status, 1);
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error reading input file. Process exiting.\n"), std::string::npos) << name;
    EXPECT_NE(out.find("openFrameFile: cannot open file"), std::string::npos) << name;
    // Called on a driver whose init was cut short by the exception, so release() has to cope with
    // members that were never set up.
    d->release();
  }
}

TEST(HDRConvert, ConsoleTexts) {
  // The time is given in milliseconds: 1500 for 3 pictures is 0.5 seconds a picture, 1.5 seconds
  // in all and 3 / 1.5 = 2 frames per second.
  EXPECT_EQ(formatSummary("seq_%05d.exr", 3, 1500.0), "seq_%05d.exr 3 0.500000 \n\n" + std::string(112, '=') +
                                                          "\n"
                                                          "Total of 3 frames processed in   1.500 seconds\n"
                                                          "Conversion Speed: 2.00fps\n");

  TempDir dir;
  Params exrRun(writeExrSequence(dir, 64, 36, 1));
  Driver exr = initialised(exrRun);
  const std::string rule(112, '=');
  // For float samples the line ends in the sample type; for the integer TIFF below it gives bit
  // depth and range instead.
  EXPECT_EQ(formatSourceInfo(*dynamic_cast<HDRConvertEXRDI*>(exr.get())->m_reader, "in.exr"),
            rule +
                "\nSource = in.exr\nWidthxHeight = (64x36) \n"
                "Format = 4:4:4, ColorSpace = RGB (BT.2020), FrameRate:  25.000, Type: HALF\n"
                "Reader: built-in OpenEXR, no compression\n" +
                rule + "\n");

  fx::writeTiff(numbered(dir.path(), "t", 0, ".tif"), 8, 4, 16, fx::Endian::Little, 0, fx::tiffPattern(8, 4, 16, 0));
  Params tiffRun(dir.path() + "/t_%05d.tif", {{"SourceSampleRange", "1"}, {"SourceTransferFunction", "1"}});
  Driver tiff = initialised(tiffRun);
  EXPECT_EQ(formatSourceInfo(*dynamic_cast<HDRConvertTIFFDI*>(tiff.get())->m_reader, "t.tif"),
            rule +
                "\nSource = t.tif\nWidthxHeight = (8x4) \n"
                "Format = 4:4:4, ColorSpace = RGB (BT.2020), FrameRate:  25.000, BitDepth: 16, Range: FULL\n"
                "Reader: built-in TIFF, no compression\n" +
                rule + "\n");
}

TEST(HDRConvert, PqTiffGivesLuminanceInCandela) {
  TempDir dir;
  const int w = 8, h = 2;
  const double nits[4] = {0.0, 100.0, 1000.0, 4000.0};
  std::vector<std::uint16_t> codes;
  std::vector<double> expected;
  for (int i = 0; i < w * h; ++i) {
    const double y = nits[i % 4] / 10000.0;
    const double p = std::pow(y, 0.1593017578125);
    // Each light level is divided by 10000, put through the PQ curve and rounded to a 16-bit code,
    // which is what a real file could hold.
    const auto code = static_cast<std::uint16_t>(
        std::lround(std::pow((0.8359375 + 18.8515625 * p) / (1 + 18.6875 * p), 78.84375) * 65535.0));
    // The same code in all three channels makes the pixel neutral, so its Y is the decoded light
    // level itself.
    codes.insert(codes.end(), {code, code, code});
    // Expected is the light of the rounded code, not the level it was made from, so that the
    // strict check below does not include the rounding to 16 bits.
    expected.push_back(pqToLinear(code / 65535.0) * 10000.0);
  }
  fx::writeTiff(numbered(dir.path(), "pq", 0, ".tif"), w, h, 16, fx::Endian::Big, 1, codes);
  Params run(dir.path() + "/pq_%05d.tif", {{"SourceSampleRange", "1"}, {"SourceTransferFunction", "1"}});
  Driver d = initialised(run);
  FrameStatistics* stats = d->convertFrame(run.settings, 0);
  ASSERT_NE(stats, nullptr);
  const float* y = d->getXYZFrame()->m_floatPlane[1];
  for (int i = 0; i < w * h; ++i) {
    // Two checks: a tight one at 1e-5 against the decoded code, for the arithmetic of the driver,
    // and a wider one at 2e-3 against the nominal level, which leaves room for the code's
    // rounding. At 1000 candela they allow 0.01 and 2.
    EXPECT_NEAR(y[i], expected[i], 1e-5 * std::max(1.0, expected[i])) << i;
    EXPECT_NEAR(y[i], nits[i % 4], 2e-3 * std::max(1.0, nits[i % 4])) << i;
  }
  EXPECT_NEAR(stats->m_maxLuminance, 4000.0, 8.0);
  // The TIFF driver never fills its working frame.
  const Frame* working = d->getWorkingFrame();
  EXPECT_TRUE(std::all_of(working->m_floatData, working->m_floatData + working->m_sampleTotal,
                          [](float v) { return v == 0.0f; }));
}

// Floating-point TIFF is linear light as OpenEXR is: the same samples give the same
// planes, display and statistics, through the one-pass conversion and the stages alike.
TEST(HDRConvert, FloatTiffConvertsAsOpenExrOfTheSameSamples) {
  TempDir dir;
  // Two columns and one row more than the 960 x 540 display.
  const int w = 962, h = 541;
  const Rgb p = testPicture(w, h, 3);
  std::vector<float> interleaved;
  for (int i = 0; i < w * h; ++i) interleaved.insert(interleaved.end(), {p.r[i], p.g[i], p.b[i]});
  for (const int bits : {16, 32}) {
    const fx::ExrPixel pixel = bits == 16 ? fx::ExrPixel::Half : fx::ExrPixel::Float;
    const std::string base = "f" + std::to_string(bits);
    fx::writeExrRgb(numbered(dir.path(), base, 0, ".exr"), w, h, p.r, p.g, p.b, {}, pixel);
    fx::writeTiffFloat(numbered(dir.path(), base, 0, ".tif"), w, h, bits, fx::Endian::Big, 5, interleaved);
    for (const bool shortcuts : {true, false}) {
      Params exrRun(dir.path() + "/" + base + "_%05d.exr");
      Params tiffRun(dir.path() + "/" + base + "_%05d.tif");
      Driver exr = initialised(exrRun);
      Driver tiff = initialised(tiffRun);
      auto* floatTiff = dynamic_cast<HDRConvertTIFFDI*>(tiff.get());
      ASSERT_NE(floatTiff, nullptr);
      // Asked before the shortcuts are turned off, and in both rounds. Without it the round with
      // shortcuts could quietly run the stages and still agree.
      EXPECT_TRUE(floatTiff->fullSizePassReady());
      EXPECT_TRUE(floatTiff->m_reader->m_deferSamples);
      // Both drivers are switched together, so each round compares like with like: pass with pass,
      // then stages with stages.
      if (!shortcuts) {
        stagesOnly(*exr);
        stagesOnly(*tiff);
      }
      EXPECT_TRUE(tiffRun.settings.m_sourceFormat.m_floatSamples);
      const FrameStatistics* exrStats = exr->convertFrame(exrRun.settings, 0);
      const FrameStatistics* tiffStats = tiff->convertFrame(tiffRun.settings, 0);
      ASSERT_TRUE(exrStats && tiffStats);
      const std::string what = base + (shortcuts ? " shortcuts" : " stages");
      expectSameConversion(*tiff, *tiffStats, *exr, *exrStats, what);
      // The linear frames are asked for only after the conversion, the other way round from the
      // test that requests them beforehand.
      EXPECT_TRUE(sameBits(*tiff->getLinearFrame(), *exr->getLinearFrame())) << what;
    }
    // So far the two drivers were compared with each other and could share an error. This part
    // measures the TIFF result against samples decoded by the reference library.
    const Rgb ref = decoded(numbered(dir.path(), base, 0, ".exr"));
    Params run(dir.path() + "/" + base + "_%05d.tif");
    Driver tiff = initialised(run);
    ASSERT_NE(tiff->convertFrame(run.settings, 0), nullptr);
    expectMatrixApplied(kBt2020ToXyz, ref, *tiff->getXYZFrame(), "float TIFF XYZ");
    EXPECT_NE(formatSourceInfo(*dynamic_cast<HDRConvertTIFFDI*>(tiff.get())->m_reader, "t.tif")
                  .find(bits == 16 ? "Type: HALF\n" : "Type: SINGLE\n"),
              std::string::npos);
  }
}

// A picture of the other sample kind than picture 0 cannot go into the frames made for
// picture 0: it is a picture that cannot be read, whichever kind came first.
TEST(HDRConvert, TiffSampleKindChangingWithinTheSequenceEndsIt) {
  TempDir dir;
  const int w = 4, h = 2;
  const std::vector<float> light(3 * w * h, 0.5f);
  const std::vector<std::uint16_t> codes(3 * w * h, 40000);
  fx::writeTiff(numbered(dir.path(), "i", 0, ".tif"), w, h, 16, fx::Endian::Little, 0, codes);
  fx::writeTiffFloat(numbered(dir.path(), "i", 1, ".tif"), w, h, 16, fx::Endian::Little, 0, light);
  fx::writeTiffFloat(numbered(dir.path(), "f", 0, ".tif"), w, h, 32, fx::Endian::Little, 0, light);
  fx::writeTiff(numbered(dir.path(), "f", 1, ".tif"), w, h, 8, fx::Endian::Little, 0, codes);
  // Sequence "i" begins with integer codes and goes on with half floats; "f" begins with floats
  // and goes on with 8-bit codes. Both directions must be refused.
  for (const char* base : {"i", "f"}) {
    for (const bool shortcuts : {true, false}) {
      Params run(dir.path() + "/" + base + "_%05d.tif", {{"NumberOfFrames", "2"}});
      Driver d = initialised(run);
      if (!shortcuts) stagesOnly(*d);
      ASSERT_NE(d->convertFrame(run.settings, 0), nullptr) << base;
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(d->convertFrame(run.settings, 1), nullptr) << base;
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_NE(err.find("does not match the format of the first picture"), std::string::npos) << err;
      // The count drops to the number of the refused picture, as it does for a file that cannot be
      // opened, but the reason is given on stderr.
      EXPECT_EQ(run.settings.m_numberOfFrames, 1);
    }
  }
}

// The one-pass conversion and the display shortcuts run the processor variant's
// kernels; the stages they are compared with are scalar.
class HDRConvertPass : public korvane::testing::CpuVariantTest {};

TEST_P(HDRConvertPass, TiffShortcutsGiveTheStagesPictureForEveryThreadCount) {
  TempDir dir;
  struct Case {
    int bits;
    Keys keys;
    int dpxPacking = -1;  // a DPX file of this packing instead of a TIFF file
  } cases[] = {
      {16, {{"SourceSampleRange", "1"}, {"SourceTransferFunction", "1"}}},
      {16, {{"SourceSampleRange", "0"}, {"SourceTransferFunction", "3"}, {"SourceSystemGamma", "1.2"}}},
      {8, {{"SourceSampleRange", "1"}, {"SourceTransferFunction", "1"}, {"SourceColorPrimaries", "0"}}},
      {16, {{"SourceSampleRange", "4"}, {"SourceTransferFunction", "1"}, {"SourceColorSpace", "0"}}},
      {16, {{"SourceSampleRange", "1"}, {"SourceTransferFunction", "1"}, {"SourceColorSpace", "2"}}},  // linear is XYZ
      {10, {{"SourceSampleRange", "1"}, {"SourceTransferFunction", "1"}}, 1},
      {12, {{"SourceSampleRange", "0"}, {"SourceTransferFunction", "1"}}, 0},
      {8, {{"SourceSampleRange", "1"}, {"SourceTransferFunction", "1"}}, 0},
  };
  const int w = 1930, h = 1090;  // decimated to the display with steps of 2
  const int saved = threadCount();
  int index = 0;
  for (const Case& c : cases) {
    const std::string base = "t" + std::to_string(index++);
    const char* ext = c.dpxPacking < 0 ? ".tif" : ".dpx";
    if (c.dpxPacking < 0) {
      fx::writeTiff(numbered(dir.path(), base, 0, ext), w, h, c.bits, fx::Endian::Little, 16,
                    fx::tiffPattern(w, h, c.bits, index));
    } else {
      fx::DpxVariation v;
      v.bits = c.bits;
      v.packing = c.dpxPacking;
      fx::writeDpx(numbered(dir.path(), base, 0, ext), w, h, fx::tiffPattern(w, h, c.bits, index), v);
    }
    Params fastRun(dir.path() + "/" + base + "_%05d" + std::string(ext), c.keys);
    Params slowRun(dir.path() + "/" + base + "_%05d" + std::string(ext), c.keys);
    Driver fast = initialised(fastRun);
    Driver slow = initialised(slowRun);
    auto* fastTiff = dynamic_cast<HDRConvertTIFFDI*>(fast.get());
    auto* slowTiff = dynamic_cast<HDRConvertTIFFDI*>(slow.get());
    ASSERT_TRUE(fastTiff && slowTiff);
    // These three expectations give the comparison its meaning: a driver that fell back to the
    // stages would match the other one without any shortcut having been tested.
    EXPECT_TRUE(fastTiff->codeTable().valid());
    EXPECT_TRUE(fastTiff->displayShortcutReady());
    EXPECT_TRUE(fastTiff->fullSizePassReady());
    slowTiff->useShortcuts(false);
    // The stages run on one thread and the pass on three, so the result must not depend on how the
    // rows are shared out.
    setThreadCount(1);
    // One conversion by the stages serves as the reference for both rounds of the loop below,
    // through the frames and statistics slowTiff keeps.
    ASSERT_NE(slow->convertFrame(slowRun.settings, 0), nullptr);
    setThreadCount(3);
    // The pass decodes the reader's bands itself, or (a reader that could not defer)
    // takes the codes from its planes.
    for (const bool defer : {true, false}) {
      fastTiff->m_reader->m_deferSamples = defer;
      FrameStatistics* stats = fast->convertFrame(fastRun.settings, 0);
      ASSERT_NE(stats, nullptr);
      // m_deferSamples is the wish and m_samplesDeferred what the reader did for this picture.
      // Checking it shows that each round took the path it is meant to test.
      EXPECT_EQ(fastTiff->m_reader->m_samplesDeferred, defer);
      const std::string what = base + (defer ? " deferred" : " planes");
      EXPECT_TRUE(sameBits(*fastTiff->m_previewFrame, *slowTiff->m_previewFrame)) << what;
      expectSameConversion(*fast, *stats, *slow, *slowTiff->m_statistics, what);
      // The display is cleared so that the second round cannot pass on the bytes the first one
      // left there.
      std::memset(fast->getDisplayFrame()->m_data, 0, static_cast<std::size_t>(fast->getDisplayFrame()->m_sampleTotal));
    }
  }
  // The thread count is shared by the whole process, so later tests would otherwise run with the 3
  // set here.
  setThreadCount(saved);
}

// A picture wider than a band's pixels at eight rows decodes in bands of fewer rows (three
// here, and shorter ones where a thread's block of rows ends), to the stages' picture.
TEST(HDRConvert, WidePictureDecodesInShorterBandsToTheStagesPicture) {
  TempDir dir;
  const int w = 16400, h = 540;
  fx::writeTiff(numbered(dir.path(), "wide", 0, ".tif"), w, h, 8, fx::Endian::Little, 7, fx::tiffPattern(w, h, 8, 5));
  const Keys keys = {{"SourceSampleRange", "1"}, {"SourceTransferFunction", "1"}};
  Params fastRun(dir.path() + "/wide_%05d.tif", keys);
  Params slowRun(dir.path() + "/wide_%05d.tif", keys);
  Driver fast = initialised(fastRun);
  Driver slow = initialised(slowRun);
  auto* fastTiff = dynamic_cast<HDRConvertTIFFDI*>(fast.get());
  auto* slowTiff = dynamic_cast<HDRConvertTIFFDI*>(slow.get());
  ASSERT_TRUE(fastTiff && slowTiff);
  EXPECT_TRUE(fastTiff->fullSizePassReady());
  slowTiff->useShortcuts(false);
  const int saved = threadCount();
  setThreadCount(1);
  ASSERT_NE(slow->convertFrame(slowRun.settings, 0), nullptr);
  setThreadCount(3);
  // Set here and not left to init, since the bands are decoded inside the pass only when the
  // samples are deferred.
  fastTiff->m_reader->m_deferSamples = true;
  FrameStatistics* stats = fast->convertFrame(fastRun.settings, 0);
  // Restored before the assertion, which would otherwise return from the test with three threads
  // still set.
  setThreadCount(saved);
  ASSERT_NE(stats, nullptr);
  EXPECT_TRUE(fastTiff->m_reader->m_samplesDeferred);
  EXPECT_TRUE(sameBits(*fastTiff->m_previewFrame, *slowTiff->m_previewFrame));
  expectSameConversion(*fast, *stats, *slow, *slowTiff->m_statistics, "wide");
}

// The one-pass conversion and the display threshold map against the stages, on samples
// that reach every part of the chain: zero, negatives, tiny, huge, infinities and NaN
// besides ordinary light levels, in float and in half samples.
TEST_P(HDRConvertPass, ExrShortcutsGiveTheStagesPictureForEveryThreadCount) {
  TempDir dir;
  const int w = 1920, h = 1080;
  // The three vectors are sized first, as the loop below writes by index.
  Rgb p{std::vector<float>(w * h), std::vector<float>(w * h), std::vector<float>(w * h)};
  const float specials[] = {0.0f,
                            -0.0f,
                            -1.0f,
                            1e-7f,
                            65504.0f,
                            -65504.0f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
  std::uint32_t state = 1;
  for (int i = 0; i < w * h; ++i) {
    state = state * 1664525u + 1013904223u;
    // The upper 24 bits divided by 2^24 give a number from 0 up to 1. Times 9 minus 4 makes it an
    // exponent from -4 to 5, so the light levels are spread evenly over the decades and not
    // crowded at the bright end.
    const float v = std::pow(10.0f, static_cast<float>(state >> 8) / 16777216.0f * 9.0f - 4.0f);  // 1e-4 .. 1e5
    // The first nine of each 97 samples take the special values in order: i = 103 leaves 6, which
    // is plus infinity. 97 does not divide the width of 1920, so the specials fall on other
    // columns from row to row.
    p.r[i] = (i % 97 < 9) ? specials[i % 97] : v;
    p.g[i] = v * 0.5f;
    // Every thirteenth blue sample is the negative of a full light level, so that sums in the
    // matrices also fall below zero.
    p.b[i] = (i % 13 == 0) ? -v : v * 0.01f;
  }
  // Float samples, so that the preview carries values no half can hold.
  fx::writeExrRgb(numbered(dir.path(), "d", 0, ".exr"), w, h, p.r, p.g, p.b, {}, fx::ExrPixel::Float);
  fx::writeExrRgb(numbered(dir.path(), "h", 0, ".exr"), w, h, p.r, p.g, p.b, {}, fx::ExrPixel::Half);
  const Keys outputs[] = {
      {},                                                               // PQ, single step
      {{"USeSingleTransferStep", "0"}},                                 // normalisation, then PQ
      {{"OutputTransferFunction", "0"}},                                // no transfer function
      {{"OutputTransferFunction", "2"}},                                // PH
      {{"OutputTransferFunction", "3"}, {"OutputSystemGamma", "1.2"}},  // HG
      {{"OutputTransferFunction", "4"}, {"TransferMaxBrightness", "4000"}},
      {{"OutputTransferFunction", "6"}, {"OutputSystemGamma", "2.4"}},
      {{"SourceSampleRange", "0"}},  // STANDARD display codes
  };
  const int saved = threadCount();
  std::vector<std::pair<std::string, Keys>> runs;
  // Two files with eight sets of keys each make 16 runs.
  for (const char* file : {"d", "h"}) {
    for (const Keys& keys : outputs) runs.emplace_back(file, keys);
  }
  for (const auto& [file, keys] : runs) {
    // The label names the first key of a set, which is enough to tell the sets apart.
    const std::string what = file + " " + (keys.empty() ? "PQ" : keys.front().first + "=" + keys.front().second);
    Params fastParams(dir.path() + "/" + file + "_%05d.exr", keys);
    Params slowParams(dir.path() + "/" + file + "_%05d.exr", keys);
    Driver fast = initialised(fastParams);
    Driver slow = initialised(slowParams);
    auto* fastExr = dynamic_cast<HDRConvertEXRDI*>(fast.get());
    auto* slowExr = dynamic_cast<HDRConvertEXRDI*>(slow.get());
    ASSERT_TRUE(fastExr && slowExr);
    // As in the TIFF test, the shortcuts must be in use, or equal pictures would prove nothing
    // about them.
    EXPECT_TRUE(fastExr->displayShortcutReady()) << what;
    EXPECT_TRUE(fastExr->fullSizePassReady()) << what;
    slowExr->useShortcuts(false);
    setThreadCount(1);
    ASSERT_NE(slow->convertFrame(slowParams.settings, 0), nullptr);
    setThreadCount(3);
    FrameStatistics* stats = fast->convertFrame(fastParams.settings, 0);
    ASSERT_NE(stats, nullptr);
    // The EXR driver fills its working frame, which the TIFF driver does not, so it is compared
    // here in addition.
    EXPECT_TRUE(sameBits(*fast->getWorkingFrame(), *slow->getWorkingFrame())) << what;
    EXPECT_TRUE(sameBits(*fastExr->m_previewFrame, *slowExr->m_previewFrame)) << what;
    expectSameConversion(*fast, *stats, *slow, *slowExr->m_statistics, what);
  }
  setThreadCount(saved);
}

// A file whose offset table promises one line per block but whose blocks say other
// sizes is read band by band until the pass meets such a block; the picture is then read
// whole and converted by the stages, to what a run without shortcuts gives.
KORVANE_CPU_VARIANT_TESTS(HDRConvertPass);

TEST(HDRConvert, ExrBlocksUnlikeTheirTableConvertThroughTheStages) {
  TempDir dir;
  const int w = 1920, h = 1080;
  std::vector<float> r(w * h), g(w * h), b(w * h);
  for (int i = 0; i < w * h; ++i) {
    // Steps of 0.5, 0.25 and 1 with maxima of 999, 153 and 36 are exact in half, so writing the
    // file does not round them.
    r[i] = static_cast<float>(i % 1999) * 0.5f;
    g[i] = static_cast<float>(i % 613) * 0.25f;
    b[i] = static_cast<float>(i % 37);
  }
  const std::string name = numbered(dir.path(), "k", 0, ".exr");
  fx::writeExrRgb(name, w, h, r, g, b, {}, fx::ExrPixel::Half);
  // Block 700 four bytes short: the stream of the blocks then shifts from line 700 on.
  std::vector<std::uint8_t> bytes = fx::readBytes(name);
  // An uncompressed block of one line: 4 bytes of line number, 4 bytes of data size, then 1920
  // samples of 2 bytes for three channels. That is 8 + 11520 = 11528 bytes.
  const std::size_t block = 8 + static_cast<std::size_t>(w) * 3 * 2;
  const std::uint32_t shortSize = static_cast<std::uint32_t>(block - 8 - 4);
  // The blocks are the last thing in the file, so block 700 is found from the end, 380 blocks
  // back. The 4 skips its line number, and the size 11516 is written low byte first as OpenEXR
  // stores it.
  for (int k = 0; k < 4; ++k) bytes[bytes.size() - (h - 700) * block + 4 + k] = static_cast<std::uint8_t>(shortSize >> (8 * k));
  fx::writeBytes(name, bytes);

  Params fastParams(dir.path() + "/k_%05d.exr", {});
  Params slowParams(dir.path() + "/k_%05d.exr", {});
  Driver fast = initialised(fastParams);
  Driver slow = initialised(slowParams);
  auto* fastExr = dynamic_cast<HDRConvertEXRDI*>(fast.get());
  ASSERT_NE(fastExr, nullptr);
  // The pass is ready after init, as nothing has looked at the sizes inside the blocks yet. The
  // change to the stages has to happen while the picture is being converted.
  ASSERT_TRUE(fastExr->fullSizePassReady());
  stagesOnly(*slow);
  const int saved = threadCount();
  setThreadCount(3);
  FrameStatistics* slowStats = slow->convertFrame(slowParams.settings, 0);
  FrameStatistics* stats = fast->convertFrame(fastParams.settings, 0);
  setThreadCount(saved);
  ASSERT_NE(slowStats, nullptr);
  ASSERT_NE(stats, nullptr);
  // Shows that the change took place: the reader ended up reading the picture whole, not leaving
  // its samples to the pass.
  EXPECT_FALSE(fastExr->m_reader->m_samplesDeferred);
  expectSameConversion(*fast, *stats, *slow, *slowStats, "");
}

// The report measured row by row inside the one-pass conversion (3 threads) against the
// report of the frames the stages wrote (1 thread), on odd sizes whose rows end in a
// tail and on samples with NaN, infinities and negatives.
TEST(HDRConvert, ReportMeasuredInThePassIsTheReportOfTheFrames) {
  TempDir dir;
  const int w = 517, h = 301;
  Rgb p = testPicture(w, h, 5);
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -3.0f,
                            0.0f, 5000.0f};
  // Every 37th green sample takes the five values in turn: 0 is NaN, 37 infinity, 74 is -3, 111
  // zero and 148 is 5000. Sample 0 thus loses its white.
  for (int i = 0; i < w * h; i += 37) p.g[static_cast<std::size_t>(i)] = specials[(i / 37) % 5];
  fx::writeExrRgb(numbered(dir.path(), "q", 0, ".exr"), w, h, p.r, p.g, p.b, {}, fx::ExrPixel::Float);
  fx::writeTiff(numbered(dir.path(), "q", 0, ".tif"), w, h, 16, fx::Endian::Little, 8, fx::tiffPattern(w, h, 16, 4));
  const Keys tiffKeys = {{"SourceSampleRange", "1"}, {"SourceTransferFunction", "1"}};
  const int saved = threadCount();
  for (const char* ext : {".exr", ".tif"}) {
    const Keys keys = std::string(ext) == ".tif" ? tiffKeys : Keys{};
    Params fastParams(dir.path() + "/q_%05d" + ext, keys);
    Params slowParams(dir.path() + "/q_%05d" + ext, keys);
    Driver fast = initialised(fastParams);
    Driver slow = initialised(slowParams);
    stagesOnly(*slow);
    QcReport wrongSize(w + 1, h, 1000.0f, 1);
    // A report made for another picture size is refused, here one column too wide, and the driver
    // must still accept the right one afterwards.
    EXPECT_FALSE(fast->measureInto(&wrongSize)) << ext;
    QcReport inPass(w, h, 1000.0f, 1), fromFrames(w, h, 1000.0f, 1);
    // Registered before the conversion, because the measuring happens while convertFrame runs.
    ASSERT_TRUE(fast->measureInto(&inPass)) << ext;
    ASSERT_TRUE(slow->measureInto(&fromFrames)) << ext;
    setThreadCount(3);
    ASSERT_NE(fast->convertFrame(fastParams.settings, 0), nullptr);
    setThreadCount(1);
    ASSERT_NE(slow->convertFrame(slowParams.settings, 0), nullptr);
    ASSERT_EQ(inPass.frames().size(), 1u) << ext;
    ASSERT_EQ(fromFrames.frames().size(), 1u) << ext;
    const QcFrame& a = inPass.frames()[0];
    const QcFrame& b = fromFrames.frames()[0];
    // Copies a float or a double into 64 bits that start as zero, so that the bytes a float leaves
    // unwritten are equal on both sides. Comparing the bits lets identical NaNs match.
    const auto bits = [](auto v) {
      std::uint64_t u = 0;
      std::memcpy(&u, &v, sizeof v);
      return u;
    };
    EXPECT_EQ(bits(a.m_maxRgb), bits(b.m_maxRgb)) << ext << ": " << a.m_maxRgb << " / " << b.m_maxRgb;
    // Exact equality is asked of an average too, so its sum must not depend on the number of
    // threads or on where their rows begin.
    EXPECT_EQ(bits(a.m_fall), bits(b.m_fall)) << ext << ": " << a.m_fall << " / " << b.m_fall;
    EXPECT_EQ(bits(a.m_maxLuminance), bits(b.m_maxLuminance)) << ext;
    EXPECT_EQ(a.m_outsideBt709, b.m_outsideBt709) << ext;
    EXPECT_EQ(a.m_outsideP3, b.m_outsideP3) << ext;
    EXPECT_EQ(a.m_aboveLevel, b.m_aboveLevel) << ext;
    EXPECT_EQ(a.m_invalid, b.m_invalid) << ext;
    if (std::string(ext) == ".exr") {
      // Makes sure the special values reached the counter. The TIFF file holds integer codes and
      // gets none of them.
      EXPECT_GT(a.m_invalid, 0);
    }
    EXPECT_EQ(inPass.summary().m_lightLevel9999, fromFrames.summary().m_lightLevel9999) << ext;
  }
  setThreadCount(saved);
}

// Once asked for, the linear source frame is written by every later picture, also when
// the one-pass conversion decodes the rows itself.
TEST(HDRConvert, LinearFrameAskedForHoldsTheSourcePicture) {
  TempDir dir;
  const int w = 301, h = 77;
  const std::string exr = writeExrSequence(dir, w, h, 2, "lin");
  fx::writeTiff(numbered(dir.path(), "lin", 0, ".tif"), w, h, 16, fx::Endian::Big, 5, fx::tiffPattern(w, h, 16, 2));
  const Keys tiffKeys = {{"SourceSampleRange", "1"}, {"SourceTransferFunction", "1"}};
  for (const std::string& source : {exr, dir.path() + "/lin_%05d.tif"}) {
    const Keys keys = source == exr ? Keys{} : tiffKeys;
    Params fastParams(source, keys), slowParams(source, keys);
    Driver fast = initialised(fastParams);
    Driver slow = initialised(slowParams);
    stagesOnly(*slow);
    // The request comes before the first conversion; from then on each picture must write this
    // frame, and the pointer has to stay valid.
    const Frame* linear = fast->getLinearFrame();
    // The EXR sequence has two pictures and the TIFF one, so with EXR the frame must also be
    // written anew by a second picture.
    const int last = source == exr ? 1 : 0;
    for (int n = 0; n <= last; ++n) {
      ASSERT_NE(fast->convertFrame(fastParams.settings, n), nullptr) << source;
      ASSERT_NE(slow->convertFrame(slowParams.settings, n), nullptr) << source;
    }
    // The index shows that the frame belongs to the last picture and was not left over from the
    // one before.
    EXPECT_EQ(linear->m_frameIndex, last) << source;
    EXPECT_TRUE(sameBits(*linear, *slow->getLinearFrame())) << source;
  }
}

// 3840 x 200 has more samples than the display but fewer rows: the preview takes row 0
// for every line, which the display stages do after the one-pass conversion, from the
// linear source frame that the pass must then have written.
TEST(HDRConvert, DisplayStagesAfterThePassSeeThePicture) {
  TempDir dir;
  // 768000 samples against the display's 518400, but 200 rows against its 540.
  const int w = 3840, h = 200;
  const Rgb p = testPicture(w, h, 3);
  fx::writeExrRgb(numbered(dir.path(), "wide", 0, ".exr"), w, h, p.r, p.g, p.b, {}, fx::ExrPixel::Half);
  fx::writeTiff(numbered(dir.path(), "wide", 0, ".tif"), w, h, 16, fx::Endian::Little, 8, fx::tiffPattern(w, h, 16, 3));
  const Keys tiffKeys = {{"SourceSampleRange", "1"}, {"SourceTransferFunction", "1"}};
  for (const char* ext : {".exr", ".tif"}) {
    const Keys keys = std::string(ext) == ".tif" ? tiffKeys : Keys{};
    Params fastParams(dir.path() + "/wide_%05d" + ext, keys);
    Params slowParams(dir.path() + "/wide_%05d" + ext, keys);
    Driver fast = initialised(fastParams);
    Driver slow = initialised(slowParams);
    stagesOnly(*slow);
    ASSERT_NE(fast->convertFrame(fastParams.settings, 0), nullptr);
    ASSERT_NE(slow->convertFrame(slowParams.settings, 0), nullptr);
    EXPECT_TRUE(sameBits(*fast->getDisplayFrame(), *slow->getDisplayFrame())) << ext;
    EXPECT_TRUE(sameBits(*fast->getXYZFrame(), *slow->getXYZFrame())) << ext;
  }
}

TEST(HDRConvert, SingleAndTwoStepPqGiveTheSameDisplayUpToRounding) {
  TempDir dir;
  // This line writes the sequence, which twoStep then opens by the same pattern, so it has to come
  // first.
  Params single(writeExrSequence(dir, 1920, 1080, 1));
  Params twoStep(dir.path() + "/seq_%05d.exr", {{"USeSingleTransferStep", "0"}});
  Driver a = initialised(single);
  Driver b = initialised(twoStep);
  auto* twoStepExr = dynamic_cast<HDRConvertEXRDI*>(b.get());
  ASSERT_NE(twoStepExr, nullptr);
  EXPECT_FALSE(twoStepExr->m_singleStep);
  // The counterpart of the null pointer in single step: two steps need a stage that divides the
  // light by its scale before the output curve.
  EXPECT_NE(twoStepExr->m_normalize, nullptr);
  ASSERT_NE(a->convertFrame(single.settings, 0), nullptr);
  ASSERT_NE(b->convertFrame(twoStep.settings, 0), nullptr);
  int worst = 0;
  const std::uint8_t* x = a->getDisplayFrame()->m_data;
  const std::uint8_t* y = b->getDisplayFrame()->m_data;
  // The bytes are widened to int before the subtraction, so a difference below zero does not wrap.
  for (int i = 0; i < 960 * 540 * 3; ++i) worst = std::max(worst, std::abs(x[i] - y[i]));
  // One code is allowed, since scaling in a stage of its own rounds once more, and a value close
  // to a code boundary can then fall on the other side.
  EXPECT_LE(worst, 1);
}

// The preview holds the whole picture at any size: ConvertDown's samples where the
// steps are whole (so 1920 x 1080 is as before), the fitted picture with black bars
// otherwise, with and without shortcuts alike, and no frame-copy warning on the way.
TEST(HDRConvert, PreviewFitsTheWholePictureAtAnySize) {
  // Reduction by exactly 2, reduction by 4/3, enlargement by 3/2, and a wide strip: 4000 x 400
  // shrinks to 960 x 96, which leaves 444 rows for the bars.
  for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{1280, 720}, std::pair{640, 360},
                             std::pair{4000, 400}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    TempDir dir;
    const std::string pattern = writeExrSequence(dir, w, h, 1);
    Params fastParams(pattern);
    Params slowParams(pattern);
    Driver fast = initialised(fastParams);
    Driver slow = initialised(slowParams);
    stagesOnly(*slow);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ASSERT_NE(fast->convertFrame(fastParams.settings, 0), nullptr);
    ASSERT_NE(slow->convertFrame(slowParams.settings, 0), nullptr);
    const std::string out = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
    EXPECT_TRUE(sameBits(*fast->getDisplayFrame(), *slow->getDisplayFrame()));

    auto* exr = dynamic_cast<HDRConvertEXRDI*>(slow.get());
    ASSERT_NE(exr, nullptr);
    const Frame& preview = *exr->m_previewFrame;
    const Frame& source = *exr->getLinearFrame();
    const DisplayFit fit = fitPicture(w, h, 960, 540);
    // ConvertDown is a yardstick only where the fit takes whole steps; at the other sizes the
    // checks on the last pixel and the bars have to do.
    if (fit.wholeSteps()) {
      Frame down(960, 540, true, preview.m_space, preview.m_primaries, preview.m_chroma, preview.m_range,
                 preview.m_depth, TF_NULL, 1.0f);
      ConvertDown().convert(down, source);
      EXPECT_TRUE(sameBits(down, preview));
      down.releaseBuffers();
    }
    // The picture's last pixel is in the preview's last pixel of the fit; bars are black.
    const int corner = fit.left + fit.width - 1 + 960 * (fit.top + fit.height - 1);
    const int lastColumn = fit.sourceColumn(fit.left + fit.width - 1);
    const int lastRow = fit.sourceRow(fit.top + fit.height - 1);
    // The slack is one display pixel's share of the source in whole numbers: 4000 / 960 gives 4,
    // so the last column shown must be 3995 or beyond.
    EXPECT_GE(lastColumn, w - 1 - w / fit.width);  // the last block of the picture, not a corner of it
    EXPECT_GE(lastRow, h - 1 - h / fit.height);
    const int lastShown = lastColumn + w * lastRow;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(preview.m_floatPlane[c][corner], source.m_floatPlane[c][lastShown]);
    if (fit.top > 0) {
      // With a bar on top, sample 0 lies inside it. It must be exactly 0, although the source's
      // own pixel 0 is white.
      for (int c = 0; c < 3; ++c) EXPECT_EQ(preview.m_floatPlane[c][0], 0.0f);
    }
  }
}
