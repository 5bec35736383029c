// The TIFF files only libtiff reads, through the reader createInput gives: every
// compression, predictors, tiles, planar configuration 2, RGBA, greyscale, floating
// point, either byte order, and what stays refused. Each picture is compared sample for
// sample with libtiff's own decoding of the same file.
#include <tiffio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "input/input.h"
#include "input/input_test_util.h"
#include "support/library_fixtures.h"
#include "support/temp_dir.h"

using namespace korvane;
using namespace korvane::fixtures;
using korvane::testing_input::numberedName;
using korvane::testing_input::numberedSpec;

namespace {

// 45 x 19 divides by neither the 16-pixel tiles nor the strips of 4 or 5 rows used below. Tiles
// therefore overhang the right and bottom edges (45 = 2 * 16 + 13, 19 = 16 + 3), and the last
// strip is short.
constexpr int kW = 45;
constexpr int kH = 19;

// Members are initialised in this order, which matters: spec takes its path from dir, and
// createInput takes spec and source. Destruction runs backwards, so the reader goes before the
// directory its files lie in.
struct Sequence {
  korvane::testing::TempDir dir;
  VideoFileSpec spec = numberedSpec(dir.file("pic_"), ".tif", FT_TIFF);
  FrameDescriptor source;
  std::unique_ptr<Input> reader{createInput(spec, source)};

  std::string name(int n) const { return numberedName(dir.file("pic_"), n, ".tif"); }
  // Captures what the reader prints, so a test can check the message through err. The handle must
  // be -1 again after a refusal as well as after a success; that check does not stop the result
  // from being returned.
  int read(int n, std::string* err = nullptr) {
    ::testing::internal::CaptureStderr();
    const int result = reader->readOneFrame(spec, n, 0, 0);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    if (err != nullptr) *err = printed;
    EXPECT_EQ(spec.m_fileHandle, -1);
    return result;
  }
  // Finds the buffer that holds the current picture: the float planes if m_holdsFloat, else the
  // 8-bit plane if there is one, else the 16-bit plane. It relies on the reader leaving
  // m_dataPlane null for 16-bit pictures.
  double sample(int c, std::size_t i) const {
    if (reader->m_holdsFloat) return reader->m_floatPlane[c][i];
    return reader->m_dataPlane[c] != nullptr ? reader->m_dataPlane[c][i] : reader->m_ui16Plane[c][i];
  }
  // Planes 0 to 2 against libtiff's decoding: samples 0, 1, 2 of each pixel, or sample 0
  // in all three for greyscale.
  void expectReference(int n, bool grey) const {
    const std::vector<double> ref = readTiffLayoutReference(name(n));
    ASSERT_EQ(reader->m_planeWidth[0], kW);
    ASSERT_EQ(reader->m_planeHeight[0], kH);
    // Samples per pixel follow from the length of the reference: 45 * 19 = 855 pixels, so 3420
    // values mean RGBA and 1710 mean grey with alpha. The stride steps over the alpha, which is
    // not compared.
    const std::size_t spp = ref.size() / (std::size_t{kW} * kH);
    std::size_t differ = 0;
    for (int c = 0; c < 3; ++c) {
      for (std::size_t i = 0; i < std::size_t{kW} * kH; ++i) {
        const double want = ref[i * spp + (grey ? 0 : c)];
        const double got = sample(c, i);
        // Compares bit patterns, so 0.0 and -0.0 count as different. Counting the differences
        // gives one failure for a bad picture instead of one for each sample.
        differ += std::memcmp(&want, &got, sizeof want) != 0;
      }
    }
    EXPECT_EQ(differ, 0u);
  }
};

// Codes over the whole range of `bits`, or floats of both signs with fractions.
std::vector<double> pattern(int spp, int bits, bool floats, int seed) {
  std::vector<double> v(std::size_t{kW} * kH * spp);
  // The same seed gives the same picture on each run; the unsigned arithmetic wraps modulo 2^32 by
  // definition.
  std::uint32_t state = 0x9E3779B9u * static_cast<std::uint32_t>(seed + 1);
  for (double& x : v) {
    state = state * 1664525u + 1013904223u;
    if (floats) {
      // The upper 24 bits become a fraction from 0 up to 1, then a value from -2 to about 38. A
      // fraction of 0.05 gives 0.
      x = static_cast<float>((static_cast<double>(state >> 8) / (1 << 24)) * 40.0 - 2.0);
      // For half floats the value is cut towards zero to a multiple of 1/64: 1.3 * 64 = 83.2
      // becomes 83 / 64 = 1.296875.
      if (bits == 16) x = static_cast<double>(static_cast<float>(static_cast<std::int32_t>(x * 64)) / 64.0f);
    } else {
      // Drops the low 8 bits, which repeat with short periods in a generator of this kind, and
      // masks the rest: 8 bits keep 0 to 255. The shift needs bits below 32.
      x = static_cast<double>((state >> 8) & ((1u << bits) - 1));
    }
  }
  return v;
}

}  // namespace

TEST(InputTIFFLib, EveryCompressionGivesLibtiffsDecoding) {
  struct Case {
    int compression;
    const char* name;
  };
  const Case cases[] = {{COMPRESSION_LZW, "LZW"},
                        {COMPRESSION_ADOBE_DEFLATE, "Deflate"},
                        {COMPRESSION_PACKBITS, "PackBits"},
                        {COMPRESSION_ZSTD, "ZSTD"}};
  for (const Case& c : cases) {
    // Codecs are optional when libtiff is built, so one that is absent is skipped rather than
    // failed.
    if (!TIFFIsCODECConfigured(static_cast<std::uint16_t>(c.compression))) continue;
    for (int bits : {8, 16}) {
      for (int predictor : {1, 2}) {
        for (Endian endian : {Endian::Little, Endian::Big}) {
          SCOPED_TRACE(std::string(c.name) + " " + std::to_string(bits) + " predictor " + std::to_string(predictor));
          Sequence s;
          TiffLayout l;
          l.compression = c.compression;
          // Predictors belong to LZW, Deflate and ZSTD, not to PackBits. Its second round
          // therefore repeats the layout with predictor 1, on other samples because the seed still
          // changes.
          l.predictor = c.compression == COMPRESSION_PACKBITS ? 1 : predictor;
          l.bits = bits;
          // 19 rows give four strips of 4 rows and a last one of 3.
          l.rowsPerStrip = 4;
          l.endian = endian;
          writeTiffLayout(s.name(0), kW, kH, pattern(3, bits, false, bits + predictor), l);
          ASSERT_EQ(s.read(0), 1);
          s.expectReference(0, false);
          EXPECT_FALSE(s.reader->m_holdsFloat);
          EXPECT_EQ(s.reader->m_planeDepth[0], bits);
          EXPECT_EQ(s.reader->m_fileInfo, std::string("Reader: libtiff, ") + c.name + " compression\n");
        }
      }
    }
  }
}

TEST(InputTIFFLib, LayoutsAndSampleKinds) {
  struct Case {
    const char* what;
    TiffLayout layout;
    const char* info;
  };
  // Arguments are positional, so the rows below read as compression (1 none, 5 LZW, 8 Deflate),
  // tile size, planar configuration, sample format (1 unsigned, 3 float), bits, samples per pixel
  // and photometric (1 grey, 2 RGB).
  auto layout = [](int compression, int tile, int planar, int format, int bits, int spp, int photometric) {
    TiffLayout l;
    l.compression = compression;
    l.tileSize = tile;
    l.planar = planar;
    l.sampleFormat = format;
    l.bits = bits;
    l.samplesPerPixel = spp;
    l.photometric = photometric;
    l.rowsPerStrip = 5;
    return l;
  };
  // The info text also shows which reader took the file. Uncompressed, interleaved strips of three
  // samples stay with the built-in one, even as half floats; compression, tiles, separate planes,
  // alpha or greyscale lead to libtiff.
  const Case cases[] = {
      {"tiled", layout(8, 16, 1, 1, 16, 3, 2), "Reader: libtiff, Deflate compression, tiled\n"},
      {"planar strips", layout(5, 0, 2, 1, 8, 3, 2), "Reader: libtiff, LZW compression, planar\n"},
      {"planar tiles", layout(1, 16, 2, 1, 16, 3, 2), "Reader: libtiff, no compression, tiled, planar\n"},
      {"RGBA", layout(1, 0, 1, 1, 16, 4, 2), "Reader: libtiff, no compression\n"},
      {"RGBA planar", layout(5, 0, 2, 1, 8, 4, 2), "Reader: libtiff, LZW compression, planar\n"},
      {"grey 8", layout(1, 0, 1, 1, 8, 1, 1), "Reader: libtiff, no compression, greyscale\n"},
      {"grey 16 with alpha", layout(8, 0, 1, 1, 16, 2, 1), "Reader: libtiff, Deflate compression, greyscale\n"},
      {"half", layout(5, 0, 1, 3, 16, 3, 2), "Reader: libtiff, LZW compression, 16-bit float\n"},
      {"uncompressed half, built in", layout(1, 0, 1, 3, 16, 3, 2), "Reader: built-in TIFF, no compression\n"},
      {"float", layout(8, 0, 1, 3, 32, 3, 2), "Reader: libtiff, Deflate compression, 32-bit float\n"},
      {"float tiled planar", layout(5, 16, 2, 3, 32, 3, 2),
       "Reader: libtiff, LZW compression, tiled, planar, 32-bit float\n"},
      {"uncompressed baseline, built in", layout(1, 0, 1, 1, 8, 3, 2), "Reader: built-in TIFF, no compression\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sequence s;
    const bool floats = c.layout.sampleFormat == 3;
    writeTiffLayout(s.name(0), kW, kH, pattern(c.layout.samplesPerPixel, c.layout.bits, floats, 3), c.layout);
    ASSERT_EQ(s.read(0), 1);
    // Greyscale must fill all three planes with sample 0; for the row with alpha, pixel 10 is
    // compared with ref[20] in each plane.
    s.expectReference(0, c.layout.photometric == 1);
    EXPECT_EQ(s.reader->m_holdsFloat, floats);
    if (floats) {
      EXPECT_EQ(s.reader->m_planeType[0], c.layout.bits == 16 ? ST_HALF : ST_SINGLE);
    }
    EXPECT_EQ(s.reader->m_fileInfo, c.info);
  }
}

TEST(InputTIFFLib, FilesThatCannotBeReadAreRefusedInOneLine) {
  Sequence s;
  // The samples are small and positive, so the refusal has to come from the declared format and
  // not from the values. LZW takes the file past the built-in reader, which has its own message
  // for signed samples.
  TiffLayout signedSamples;
  signedSamples.sampleFormat = 2;
  signedSamples.bits = 16;
  signedSamples.compression = 5;
  writeTiffLayout(s.name(0), kW, kH, pattern(3, 8, false, 1), signedSamples);
  TiffLayout lzw;
  lzw.compression = 5;
  lzw.bits = 16;
  writeTiffLayout(s.name(1), kW, kH, pattern(3, 16, false, 2), lzw);
  // The strip's codes broken: libtiff puts the directory after the data, which it leaves.
  std::vector<std::uint8_t> bytes = readBytes(s.name(1));
  // The 8-byte header stays intact so that the file still opens and its directory is found; the
  // failure then comes while decoding.
  std::fill(bytes.begin() + 8, bytes.begin() + 8 + static_cast<std::ptrdiff_t>(bytes.size() / 2), 0xFF);
  writeBytes(s.name(1), bytes);
  TiffLayout white;
  white.photometric = 0;
  white.samplesPerPixel = 1;
  white.compression = 8;
  writeTiffLayout(s.name(2), kW, kH, pattern(1, 8, false, 3), white);
  struct Case {
    int picture;
    const char* says;
  };
  // For picture 1 just the start of the message is fixed, since the strip fails inside the
  // decoder.
  const Case cases[] = {
      {0, "cannot be read: its samples are signed; Korvane reads unsigned or floating-point samples\n"},
      {1, "cannot be read: "},
      {2, "cannot be read: PhotometricInterpretation 0 is not read (only RGB and black-is-zero greyscale)\n"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(s.read(c.picture, &err), 0);
    // rfind with position 0 matches at the very start, so the message must begin with the file's
    // path. Together with the newline count below, this means one line per refused file.
    EXPECT_EQ(err.rfind(s.name(c.picture), 0), 0u) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

// The order built-in, libtiff, built-in checks both changes of reader within one sequence. All
// three files hold the same samples, so the planes must come out equal.
TEST(InputTIFFLib, ASequenceMaySwitchBetweenTheReaders) {
  Sequence s;
  const std::vector<double> samples = pattern(3, 16, false, 8);
  TiffLayout plain;
  plain.bits = 16;
  TiffLayout packed = plain;
  packed.compression = COMPRESSION_ADOBE_DEFLATE;
  packed.predictor = 2;
  writeTiffLayout(s.name(0), kW, kH, samples, plain);
  writeTiffLayout(s.name(1), kW, kH, samples, packed);
  writeTiffLayout(s.name(2), kW, kH, samples, plain);
  std::vector<std::uint16_t> first;
  for (int n = 0; n < 3; ++n) {
    ASSERT_EQ(s.read(n), 1);
    EXPECT_EQ(s.reader->m_fileInfo, n == 1 ? "Reader: libtiff, Deflate compression\n" : "Reader: built-in TIFF, no compression\n");
    // Copied because a later read may write into the same buffer. The three planes lie one after
    // another, 3 * 855 = 2565 values.
    const std::vector<std::uint16_t> planes(s.reader->m_ui16Data, s.reader->m_ui16Data + 3 * kW * kH);
    if (n == 0) first = planes;
    EXPECT_TRUE(planes == first) << n;
  }
}
