// Conversion of pictures the library-backed readers read: the XYZ of every picture is
// the source matrix applied to the library's own decoding, bit for bit; the primaries a
// file states stand for SourceColorPrimaries unless that key is given; a sequence that
// switches between compressions, or between the built-in and a library reader, gives
// the figures of the same pictures uncompressed.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "convert/color_matrices.h"
#include "convert/hdr_convert.h"
#include "core/command_line.h"
#include "core/parallel.h"
#include "core/settings.h"
#include "support/library_fixtures.h"
#include "support/temp_dir.h"

using namespace korvane;
using korvane::testing::TempDir;
namespace fx = korvane::fixtures;

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

// One picture or sequence taken through a driver of its own. The constructor does the setup in the
// order the driver needs: start-up values, keys, derived settings, then creation and init.
// Standard output is captured around init and around each conversion, so the driver's messages
// stay out of the test log.
struct Conversion {
  Conversion(const std::string& source, const Keys& keys) {
    // Comes before any applyKey, as writing the start-up values afterwards would replace what the
    // keys had set.
    writeStartupValues(settings);
    applyKey(settings, "SourceFile", source);
    applyKey(settings, "OutputFile", "unused.yuv");
    for (const auto& [k, v] : keys) applyKey(settings, k, v);
    deriveSettings(settings);
    driver.reset(createHDRConvert(settings));
    ::testing::internal::CaptureStdout();
    driver->init(settings);
    ::testing::internal::GetCapturedStdout();
  }
  ~Conversion() { driver->release(); }
  // Returns the statistics by value, so a caller can hold the figures of one picture while
  // converting the next. A null result is recorded as a failure and replaced by a fresh object,
  // because ASSERT_NE cannot be used in a function that returns a value.
  FrameStatistics convert(int n) {
    ::testing::internal::CaptureStdout();
    FrameStatistics* s = driver->convertFrame(settings, n);
    ::testing::internal::GetCapturedStdout();
    EXPECT_NE(s, nullptr) << n;
    return s != nullptr ? *s : FrameStatistics(settings, settings.m_sourceFormat);
  }
  // Declared before the driver and so destroyed after it; every driver call in this struct works
  // on these settings.
  SequenceSettings settings;
  std::unique_ptr<HDRConvert> driver;
};

// The file name that a "_%05d" source pattern yields for picture n: base "mixed", n 3 and ".exr"
// give mixed_00003.exr.
std::string numbered(const TempDir& dir, const std::string& base, int n, const char* ext) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%05d", n);
  return dir.path() + "/" + base + "_" + digits + ext;
}

// Takes three consecutive seeds, so callers that number pictures step the seed by more than two:
// 10 * n uses 0 to 2, then 10 to 12, and no two channels share a seed.
std::vector<fx::ExrChannel> rgb(int w, int h, int seed) {
  return {{"R", fx::exrPattern(w, h, seed)}, {"G", fx::exrPattern(w, h, seed + 1)}, {"B", fx::exrPattern(w, h, seed + 2)}};
}

// XYZ against m applied as the stage forms the sum, to the library's decoding of `path`.
void expectXyzOf(const ColorMatrix& m, const std::string& path, const Frame& xyz) {
  const auto src = fx::readExrPartReference(path, 0, {"R", "G", "B"});
  std::size_t differ = 0;
  for (std::size_t i = 0; i < src[0].size(); ++i) {
    const double a = src[0][i], b = src[1][i], c = src[2][i];
    for (int j = 0; j < 3; ++j) {
      // The order of the additions matters: green and red first, then blue, in double, with a
      // single rounding to float at the end. Floating-point addition is not associative, so
      // another order could change the last bit and fail the comparison below.
      const float want = static_cast<float>((m[j][1] * b + m[j][0] * a) + m[j][2] * c);
      // Compares bits, so 0 and -0 count as different. Differences are summed and checked once,
      // which keeps a wrong matrix from printing a failure for each of thousands of samples.
      differ += std::memcmp(&want, xyz.m_floatPlane[j] + i, sizeof want) != 0;
    }
  }
  EXPECT_EQ(differ, 0u);
}

constexpr int kW = 96;
constexpr int kH = 40;

}  // namespace

TEST(LibraryInput, TheFilesChromaticitiesGiveTheMatrixUnlessTheKeyIsGiven) {
  TempDir dir;
  const std::vector<float> own = {0.69f, 0.31f, 0.22f, 0.72f, 0.14f, 0.05f, 0.3127f, 0.329f};
  // One part serves all three files and only its chromaticities change, so differences in XYZ
  // between the cases come from the matrix alone.
  fx::ExrPart p = fx::exrPart(kW, kH, rgb(kW, kH, 1), fx::ExrPixel::Half, 3);
  p.chromaticities = own;
  fx::writeExrParts(numbered(dir, "own", 0, ".exr"), {p});
  p.chromaticities.assign(std::begin(kBt709Chromaticities), std::end(kBt709Chromaticities));
  fx::writeExrParts(numbered(dir, "rec", 0, ".exr"), {p});
  p.chromaticities.clear();
  fx::writeExrParts(numbered(dir, "none", 0, ".exr"), {p});

  double ownXy[8];
  // Widened from the floats the file stores, not from the decimal literals: 0.64f, for one, is
  // 0.63999998569 as a double, and a matrix built from 0.64 could differ in its last bits.
  for (int i = 0; i < 8; ++i) ownXy[i] = own[i];
  ColorMatrix ownMatrix, recMatrix, ap0Matrix;
  ASSERT_TRUE(normalisedPrimaryMatrix(ownXy, ownMatrix));
  double recXy[8];
  for (int i = 0; i < 8; ++i) recXy[i] = static_cast<float>(kBt709Chromaticities[i]);  // as the file holds them
  ASSERT_TRUE(normalisedPrimaryMatrix(recXy, recMatrix));
  ASSERT_TRUE(normalisedPrimaryMatrix(kAcesAp0Chromaticities, ap0Matrix));

  struct Case {
    const char* base;
    Keys keys;
    const ColorMatrix* matrix;
    ColorPrimaries primaries;
    std::string info;
  };
  // The "rec" case is recognised as BT.709, yet its expected matrix is still the one computed from
  // the file's rounded values, not the table's. "own" appears twice to show the key taking
  // precedence over the same file.
  const Case cases[] = {
      {"own", {}, &ownMatrix, CP_UNKNOWN,
       "Primaries: not a named set, from the file's chromaticities (R 0.6900 0.3100, G 0.2200 0.7200, "
       "B 0.1400 0.0500, W 0.3127 0.3290)\n"},
      {"rec", {}, &recMatrix, CP_709,
       "Primaries: BT.709, from the file's chromaticities (R 0.6400 0.3300, G 0.3000 0.6000, B 0.1500 0.0600, "
       "W 0.3127 0.3290)\n"},
      {"own", {{"SourceColorPrimaries", "1"}}, &kRgbToXyzMatrices[1], CP_2020,
       "Primaries: BT.2020, from SourceColorPrimaries (the file's chromaticities are not used)\n"},
      {"none", {}, &kRgbToXyzMatrices[1], CP_2020,
       "Primaries: BT.2020, the start-up value of SourceColorPrimaries (the file states none)\n"},
      {"none", {{"SourceColorPrimaries", "6"}}, &ap0Matrix, CP_AP0, "Primaries: ACES AP0, from SourceColorPrimaries\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info);
    Conversion run(dir.path() + "/" + c.base + "_%05d.exr", c.keys);
    const FrameStatistics stats = run.convert(0);
    EXPECT_EQ(run.settings.m_sourceFormat.m_colorPrimaries, c.primaries);
    EXPECT_EQ(stats.m_fileInfo, "Reader: OpenEXR library, ZIP compression\n" + c.info);
    expectXyzOf(*c.matrix, numbered(dir, c.base, 0, ".exr"), *run.driver->getXYZFrame());
    const std::string text = formatInfoText(stats);
    // The same line as in m_fileInfo, its final "\n" exchanged for "\r\n". The blank line and the
    // next heading are part of the search, so nothing may stand between the primaries and the end
    // of the section.
    const std::string lines = "\r\nReader: OpenEXR library, ZIP compression\r\n" +
                              c.info.substr(0, c.info.size() - 1) + "\r\n\r\n[Frame Info]\r\n";
    EXPECT_NE(text.find(lines), std::string::npos) << text;
  }
}

TEST(LibraryInput, SequencesThatSwitchReaderGiveTheFiguresOfTheUncompressedPictures) {
  TempDir dir;
  // OpenEXR: built-in, ZIP, PIZ, tiled PIZ, of the same pictures (half, which these
  // compressions keep exactly).
  for (int n = 0; n < 4; ++n) {
    fx::ExrPart plain = fx::exrPart(kW, kH, rgb(kW, kH, 10 * n), fx::ExrPixel::Half, 0);
    fx::writeExrParts(numbered(dir, "plain", n, ".exr"), {plain});
    fx::ExrPart mixed = plain;
    mixed.compression = n == 0 ? 0 : n == 1 ? 3 : 4;
    // Tiles of 32 do not divide the height of 40, so the lower row of tiles is only partly filled.
    if (n == 3) mixed.tileSize = 32;
    fx::writeExrParts(numbered(dir, "mixed", n, ".exr"), {mixed});
  }
  // TIFF: built-in, LZW with predictor, Deflate tiled, PackBits planar.
  for (int n = 0; n < 4; ++n) {
    std::vector<double> codes(std::size_t{kW} * kH * 3);
    // The multiplier is odd, so its products modulo 65536 do not repeat within the 11520 samples:
    // 0, 31153, 62306, 27923 and so on. The term in n shifts the codes from picture to picture.
    for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<double>((i * 2654435761u + n * 977u) % 65536u);
    fx::TiffLayout l;
    l.bits = 16;
    fx::writeTiffLayout(numbered(dir, "plain", n, ".tif"), kW, kH, codes, l);
    // Changed only after the plain file is written, so both files hold the same codes and differ
    // in layout alone.
    l.compression = n == 0 ? 1 : n == 1 ? 5 : n == 2 ? 8 : 32773;
    l.predictor = n == 1 ? 2 : 1;
    l.tileSize = n == 2 ? 16 : 0;
    l.planar = n == 3 ? 2 : 1;
    fx::writeTiffLayout(numbered(dir, "mixed", n, ".tif"), kW, kH, codes, l);
  }
  for (const char* ext : {".exr", ".tif"}) {
    SCOPED_TRACE(ext);
    const Keys keys = {{"NumberOfFrames", "4"}, {"SourceTransferFunction", "1"}, {"SourceSampleRange", "1"}};
    Conversion plain(dir.path() + "/plain_%05d" + ext, keys);
    // A single driver converts all four pictures, which makes it change reader between pictures 0
    // and 1 in mid-sequence.
    Conversion mixed(dir.path() + "/mixed_%05d" + ext, keys);
    for (int n = 0; n < 4; ++n) {
      const FrameStatistics a = plain.convert(n), b = mixed.convert(n);
      EXPECT_EQ(std::memcmp(&a.m_maxLuminance, &b.m_maxLuminance, sizeof(float)), 0) << n;
      EXPECT_EQ(std::memcmp(&a.m_minLuminance, &b.m_minLuminance, sizeof(float)), 0) << n;
      EXPECT_EQ(std::memcmp(&a.m_avgLuminance, &b.m_avgLuminance, sizeof(float)), 0) << n;
      const Frame& x = *plain.driver->getXYZFrame();
      const Frame& y = *mixed.driver->getXYZFrame();
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(std::memcmp(x.m_floatPlane[c], y.m_floatPlane[c], sizeof(float) * kW * kH), 0) << n << " " << c;
      }
      // rfind with position 0 matches only at the start of the text, so this is a prefix test.
      // Picture 0 is uncompressed in both formats and expects the built-in reader.
      EXPECT_EQ(b.m_fileInfo.rfind(n == 0 ? "Reader: built-in" : ext == std::string(".exr") ? "Reader: OpenEXR library"
                                                                                           : "Reader: libtiff",
                                   0),
                0u)
          << b.m_fileInfo;
    }
  }
}

TEST(LibraryInput, CompressedSequencesGiveTheLibrarysDecodingOnAnyThreadCount) {
  // The pass decodes the library's line blocks band by band on its own threads: ZIP,
  // PIZ and DWAA pictures of many line blocks, converted on one thread and on three,
  // give the matrix applied to the library's own decoding, and the same figures.
  constexpr int w = 203, h = 150;
  TempDir dir;
  // At 150 lines, ZIP's blocks of 16 lines make ten, the last of 6 lines; PIZ and DWAA blocks of
  // 32 make five, the last of 22. DWAA is lossy, hence the comparison with the library's decoding
  // and not with the pattern written.
  for (const int compression : {3, 4, 8}) {
    const std::string base = "c" + std::to_string(compression);
    for (int n = 0; n < 3; ++n) {
      fx::writeExrParts(numbered(dir, base, n, ".exr"), {fx::exrPart(w, h, rgb(w, h, 7 * n), fx::ExrPixel::Half, compression)});
    }
  }
  const int saved = threadCount();
  for (const int compression : {3, 4, 8}) {
    SCOPED_TRACE(compression);
    const std::string base = "c" + std::to_string(compression);
    float figures[2][3][3] = {};  // max, min, mean luminance
    for (const int threads : {1, 3}) {
      // Set before the driver is created, so init runs with this count as well.
      setThreadCount(threads);
      Conversion run(dir.path() + "/" + base + "_%05d.exr", {{"NumberOfFrames", "3"}});
      for (int n = 0; n < 3; ++n) {
        const FrameStatistics stats = run.convert(n);
        // The comparison serves as the index: row 0 for one thread, row 1 for three.
        float* f = figures[threads == 3][n];
        f[0] = stats.m_maxLuminance;
        f[1] = stats.m_minLuminance;
        f[2] = stats.m_avgLuminance;
        expectXyzOf(kRgbToXyzMatrices[1], numbered(dir, base, n, ".exr"), *run.driver->getXYZFrame());
      }
    }
    EXPECT_EQ(std::memcmp(figures[0], figures[1], sizeof figures[0]), 0);
  }
  // The count outlives the drivers, so it is put back for the tests that follow.
  setThreadCount(saved);
}

TEST(LibraryInput, FloatingPointTiffIsLinearLightAsOpenExrIs) {
  TempDir dir;
  const auto planes = rgb(kW, kH, 4);
  // Float and not Half, so that the samples are not rounded to half precision and match the 32-bit
  // TIFF.
  fx::writeExrParts(numbered(dir, "light", 0, ".exr"), {fx::exrPart(kW, kH, planes, fx::ExrPixel::Float, 3)});
  std::vector<double> samples(std::size_t{kW} * kH * 3);
  for (std::size_t i = 0; i < std::size_t{kW} * kH; ++i) {
    for (int c = 0; c < 3; ++c) samples[i * 3 + c] = planes[c].samples[i];
  }
  fx::TiffLayout l;
  l.sampleFormat = 3;
  l.bits = 32;
  l.compression = 8;
  fx::writeTiffLayout(numbered(dir, "light", 0, ".tif"), kW, kH, samples, l);
  Conversion exr(dir.path() + "/light_%05d.exr", {});
  // The PQ key is given to the TIFF alone; equal figures therefore show that the curve is not
  // applied to floating-point samples.
  Conversion tiff(dir.path() + "/light_%05d.tif", {{"SourceTransferFunction", "1"}});
  const FrameStatistics a = exr.convert(0), b = tiff.convert(0);
  EXPECT_EQ(a.m_maxLuminance, b.m_maxLuminance);
  EXPECT_EQ(a.m_avgLuminance, b.m_avgLuminance);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(std::memcmp(exr.driver->getXYZFrame()->m_floatPlane[c], tiff.driver->getXYZFrame()->m_floatPlane[c],
                          sizeof(float) * kW * kH),
              0);
  }
}
