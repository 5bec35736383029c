// The OpenEXR files only the library reads, through the reader createInput gives:
// every compression, tiles and levels, parts, data windows, luminance and chroma,
// layers, the chromaticities attribute, and what stays refused. Each picture is
// compared bit for bit with the OpenEXR library's own decoding of the same file.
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

// The 16-pixel tiles of the tile test divide neither side: 37 = 2 * 16 + 5 and 21 = 16 + 5, so the
// right column and the bottom row of tiles are partial. A plane of this size has 777 samples.
constexpr int kW = 37;
constexpr int kH = 21;

// Comparing bit patterns is stricter than comparing floats: 0.0 and -0.0 count as different, and a
// NaN equals itself when its bits agree.
std::uint32_t bitsOf(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// A temporary directory of numbered pictures and one reader kept across them. A test writes
// picture n to name(n), calls read(n), then compares the reader's planes with a reference decoded
// from the same file. The members are initialised in the order they stand, and each builds on
// earlier ones: spec needs dir, reader needs spec and source. Destruction runs backwards, so the
// reader is gone before its directory.
struct Sequence {
  korvane::testing::TempDir dir;
  VideoFileSpec spec = numberedSpec(dir.file("pic_"), ".exr", FT_EXR);
  FrameDescriptor source;
  // The reader exists before any picture is written. Tests that choose a layer also set
  // spec.m_layer after this point, and read() passes spec again each time.
  std::unique_ptr<Input> reader{createInput(spec, source)};

  std::string name(int n) const { return numberedName(dir.file("pic_"), n, ".exr"); }
  // Returns what readOneFrame returns, which the tests expect to be 1 for a picture read and 0 for
  // one refused, and hands over the printed text if asked. GoogleTest allows one stdout capture at
  // a time, so it is ended before anything is checked. The file handle must be back at -1 after a
  // refusal as well as after a success.
  int read(int n, std::string* out = nullptr) {
    ::testing::internal::CaptureStdout();
    const int result = reader->readOneFrame(spec, n, 0, 0);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    if (out != nullptr) *out = printed;
    EXPECT_EQ(spec.m_fileHandle, -1);
    return result;
  }
  // Plane c of the picture against `expected` (display-window samples), bit for bit.
  void expectPlane(int c, const std::vector<float>& expected) const {
    // The sizes must agree before the loop, which indexes the plane up to expected.size(). A
    // failure here leaves only this function; the calling test goes on.
    ASSERT_EQ(static_cast<std::size_t>(reader->m_planeSamples[c]), expected.size());
    std::size_t differ = 0;
    // Differences are counted and checked once, so a wrong plane gives one failure with a count
    // instead of up to 777 messages.
    for (std::size_t i = 0; i < expected.size(); ++i) differ += bitsOf(reader->m_floatPlane[c][i]) != bitsOf(expected[i]);
    EXPECT_EQ(differ, 0u) << "plane " << c;
  }
};

// The channels take consecutive seeds: seed 9 gives R 9, G 10, B 11 and A 12.
std::vector<ExrChannel> rgba(int w, int h, int seed) {
  return {{"R", exrPattern(w, h, seed)}, {"G", exrPattern(w, h, seed + 1)}, {"B", exrPattern(w, h, seed + 2)},
          {"A", exrPattern(w, h, seed + 3)}};
}

// The code goes to exrPart as the compression; the name is the word expected in the reader's
// m_fileInfo.
struct Compression {
  int code;
  const char* name;
};
constexpr Compression kCompressions[] = {{0, "no"},    {1, "RLE"},   {2, "ZIPS"}, {3, "ZIP"},  {4, "PIZ"},
                                         {5, "PXR24"}, {6, "B44"},   {7, "B44A"}, {8, "DWAA"}, {9, "DWAB"}};

}  // namespace

// Some of these compressions lose precision, so the planes are compared with the library's
// decoding of the written file and not with the pattern that went in. Each of the 20 combinations
// gets its own Sequence, hence a fresh directory and reader.
TEST(InputEXRLib, EveryCompressionGivesTheLibrarysOwnDecoding) {
  for (const Compression& c : kCompressions) {
    for (ExrPixel pixel : {ExrPixel::Half, ExrPixel::Float}) {
      SCOPED_TRACE(std::string(c.name) + (pixel == ExrPixel::Half ? " half" : " float"));
      Sequence s;
      writeExrParts(s.name(0), {exrPart(kW, kH, rgba(kW, kH, c.code), pixel, c.code)});
      ASSERT_EQ(s.read(0), 1);
      const auto ref = readExrPartReference(s.name(0), 0, {"R", "G", "B"});
      for (int k = 0; k < 3; ++k) s.expectPlane(k, ref[k]);
      EXPECT_TRUE(s.reader->m_holdsFloat);
      EXPECT_EQ(s.reader->m_planeType[0], pixel == ExrPixel::Half ? ST_HALF : ST_SINGLE);
      EXPECT_EQ(s.reader->m_chroma, CF_444);
      // Only the uncompressed file goes to the built-in reader, so its line is spelled out whole;
      // the other nine differ just in the compression's name.
      const std::string expectedInfo = c.code == 0 ? "Reader: built-in OpenEXR, no compression\n"
                                                   : std::string("Reader: OpenEXR library, ") + c.name + " compression\n";
      EXPECT_EQ(s.reader->m_fileInfo, expectedInfo);
    }
  }
}

TEST(InputEXRLib, TilesAndLevelsGiveLevelZero) {
  for (int levelMode : {0, 1, 2}) {
    SCOPED_TRACE(levelMode);
    Sequence s;
    ExrPart p = exrPart(kW, kH, rgba(kW, kH, 5), ExrPixel::Float, 3);
    // Tiles of 16 cover 37 x 21 with a grid of 3 x 2 at level zero.
    p.tileSize = 16;
    p.levelMode = levelMode;
    writeExrParts(s.name(0), {p});
    ASSERT_EQ(s.read(0), 1);
    const auto ref = readExrPartReference(s.name(0), 0, {"R", "G", "B"});
    for (int k = 0; k < 3; ++k) s.expectPlane(k, ref[k]);
    EXPECT_EQ(s.reader->m_fileInfo, "Reader: OpenEXR library, ZIP compression, tiled\n");
  }
}

// The first two parts must be passed over: one is flat but has only Z, the other is deep. Of the
// two parts with RGB the earlier one wins. The part number counts from zero and includes the
// skipped parts, so "beauty" is part 2.
TEST(InputEXRLib, TheFirstFlatPartWithRgbIsRead) {
  Sequence s;
  ExrPart depth = exrPart(kW, kH, {{"Z", exrPattern(kW, kH, 1)}}, ExrPixel::Float);
  depth.name = "depth";
  ExrPart deep = depth;
  // The copy carries the name "depth" with it, and part names in an OpenEXR file must be unique.
  deep.name = "deep";
  deep.deep = true;
  ExrPart beauty = exrPart(kW, kH, rgba(kW, kH, 9), ExrPixel::Half, 4);
  beauty.name = "beauty";
  ExrPart second = exrPart(kW, kH, rgba(kW, kH, 20), ExrPixel::Half);
  writeExrParts(s.name(0), {depth, deep, beauty, second});
  ASSERT_EQ(s.read(0), 1);
  const auto ref = readExrPartReference(s.name(0), 2, {"R", "G", "B"});
  for (int k = 0; k < 3; ++k) s.expectPlane(k, ref[k]);
  EXPECT_EQ(s.reader->m_fileInfo, "Reader: OpenEXR library, PIZ compression, part 2 \"beauty\"\n");
}

// SourceLayer names the part, the view of a part, or the layer of a part to read instead
// of the first.
TEST(InputEXRLib, TheKeyNamesThePartOrLayer) {
  ExrPart beauty = exrPart(kW, kH, rgba(kW, kH, 9), ExrPixel::Half, 4);
  beauty.name = "beauty";
  ExrPart second = exrPart(kW, kH, rgba(kW, kH, 20), ExrPixel::Half, 3);
  second.name = "second";
  ExrPart layered = exrPart(kW, kH,
                            {{"diffuse.R", exrPattern(kW, kH, 30)}, {"diffuse.G", exrPattern(kW, kH, 31)},
                             {"diffuse.B", exrPattern(kW, kH, 32)}, {"spec.R", exrPattern(kW, kH, 40)},
                             {"spec.G", exrPattern(kW, kH, 41)}, {"spec.B", exrPattern(kW, kH, 42)}},
                            ExrPixel::Half, 3);
  layered.name = "aovs";
  ExrPart right = exrPart(kW, kH, rgba(kW, kH, 50), ExrPixel::Half, 3);
  right.name = "rgba.right";
  // The key "right" equals this part's view but not its name, "rgba.right", so that case can only
  // match through the view.
  right.view = "right";
  // One case for each way a key can match: "second" is a part's name, "spec" a layer inside part 2
  // whose own name is "aovs", "right" a view. The empty key falls back to the first part.
  struct Case {
    const char* key;
    int part;
    std::vector<std::string> rgb;
  } const cases[] = {{"second", 1, {"R", "G", "B"}},
                     {"spec", 2, {"spec.R", "spec.G", "spec.B"}},
                     {"right", 3, {"R", "G", "B"}},
                     {"", 0, {"R", "G", "B"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Sequence s;
    std::snprintf(s.spec.m_layer, sizeof s.spec.m_layer, "%s", c.key);
    writeExrParts(s.name(0), {beauty, second, layered, right});
    ASSERT_EQ(s.read(0), 1);
    const auto ref = readExrPartReference(s.name(0), c.part, c.rgb);
    for (int k = 0; k < 3; ++k) s.expectPlane(k, ref[k]);
  }
  Sequence s;
  std::snprintf(s.spec.m_layer, sizeof s.spec.m_layer, "%s", "missing");
  writeExrParts(s.name(0), {beauty, second});
  std::string out;
  // An unknown key refuses the picture, although part 0 would be readable without one.
  EXPECT_EQ(s.read(0, &out), 0);
  EXPECT_NE(out.find("has no part or layer \"missing\" with R, G and B or Y"), std::string::npos) << out;
}

TEST(InputEXRLib, TheDataWindowIsPlacedInTheDisplayWindowWithZerosAround) {
  // Windows are given as left, top, right, bottom with both ends included, hence the + 1 in the
  // sizes below: 3 to 20 is 18 pixels wide.
  struct Case {
    int data[4];
    int display[4];
  };
  const Case cases[] = {
      {{3, 2, 20, 15}, {0, 0, kW - 1, kH - 1}},      // inside
      {{-4, -3, 30, 12}, {0, 0, kW - 1, kH - 1}},    // reaching out to the top left
      {{10, 5, 50, 40}, {2, 1, kW + 1, kH}},         // out to the bottom right, display away from 0, 0
      {{100, 100, 110, 104}, {0, 0, kW - 1, kH - 1}}, // wholly outside
      {{5, 7, 5 + kW - 1, 7 + kH - 1}, {5, 7, 5 + kW - 1, 7 + kH - 1}},  // both away from 0, 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.data[0]) + "," + std::to_string(c.data[1]));
    const int dw = c.data[2] - c.data[0] + 1, dh = c.data[3] - c.data[1] + 1;
    const int w = c.display[2] - c.display[0] + 1, h = c.display[3] - c.display[1] + 1;
    ExrPart p = exrPart(dw, dh, rgba(dw, dh, 3), ExrPixel::Float, 3);
    std::copy(std::begin(c.data), std::end(c.data), p.dataWindow);
    std::copy(std::begin(c.display), std::end(c.display), p.displayWindow);
    Sequence s;
    writeExrParts(s.name(0), {p});
    ASSERT_EQ(s.read(0), 1);
    EXPECT_EQ(s.reader->m_planeWidth[0], w);
    EXPECT_EQ(s.reader->m_planeHeight[0], h);
    const auto ref = readExrPartReference(s.name(0), 0, {"R", "G", "B"});
    for (int k = 0; k < 3; ++k) {
      std::vector<float> expected(static_cast<std::size_t>(w) * h, 0.0f);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          // Moves a display pixel into data window coordinates. With the display at 2, 1 and the
          // data at 10, 5, pixel x = 0 gives -8 and stays zero, while x = 8, y = 4 gives the first
          // stored sample. With the data starting at -4, x = 0 gives 4, so four stored columns are
          // cropped.
          const int fx = x + c.display[0] - c.data[0], fy = y + c.display[1] - c.data[1];
          if (fx >= 0 && fx < dw && fy >= 0 && fy < dh) expected[y * w + x] = ref[k][fy * dw + fx];
        }
      }
      s.expectPlane(k, expected);
    }
  }
}

TEST(InputEXRLib, LuminanceGivesGreyAndChromaTheLibrarysRgb) {
  {
    Sequence s;
    const std::vector<float> y = exrPattern(kW, kH, 4);
    writeExrParts(s.name(0), {exrPart(kW, kH, {{"Y", y}, {"A", exrPattern(kW, kH, 5)}}, ExrPixel::Float, 3)});
    ASSERT_EQ(s.read(0), 1);
    // Grey means that the Y samples appear unchanged in all three planes. Float samples under ZIP
    // are lossless, so the pattern itself serves as the reference.
    for (int k = 0; k < 3; ++k) s.expectPlane(k, y);
    EXPECT_EQ(s.reader->m_fileInfo, "Reader: OpenEXR library, ZIP compression, luminance only\n");
  }
  {
    Sequence s;
    constexpr int w = kW + 1, h = kH + 1;  // chroma is sampled every other pixel and row
    std::vector<float> r = exrPattern(w, h, 1), g = exrPattern(w, h, 2), b = exrPattern(w, h, 3);
    for (auto* v : {&r, &g, &b}) {
      for (float& f : *v) f = f < 0 ? -f : f;  // chroma of negative light is not what such files hold
    }
    writeExrLuminanceChroma(s.name(0), w, h, r, g, b, 4);
    ASSERT_EQ(s.read(0), 1);
    // This file has no R, G and B channels to ask for by name, so the reference is the library's
    // RGB conversion.
    const auto ref = readExrRgbaReference(s.name(0));
    for (int k = 0; k < 3; ++k) s.expectPlane(k, ref[k]);
    EXPECT_EQ(s.reader->m_fileInfo, "Reader: OpenEXR library, PIZ compression, luminance/chroma\n");
  }
}

// Beyond plain names, the cases show that lower case is accepted, that a layer lacking B ("AOV")
// is passed over for a complete one, and that channels without a layer win over a layer. The info
// line names a layer only when the channels came from one.
TEST(InputEXRLib, ChannelsAreFoundByNameAndLayer) {
  struct Case {
    std::vector<std::string> names;  // the channels of the file
    std::vector<std::string> rgb;    // which of them become R, G, B
    const char* info;
  };
  // Compressed, so that the library reads them (the built-in reader takes uncompressed
  // files by the same names).
  const Case cases[] = {
      {{"B", "G", "R", "Z"}, {"R", "G", "B"}, "Reader: OpenEXR library, ZIP compression\n"},
      {{"r", "g", "b"}, {"r", "g", "b"}, "Reader: OpenEXR library, ZIP compression\n"},
      {{"AOV.R", "AOV.G", "rgba.B", "rgba.G", "rgba.R", "rgba.A"},
       {"rgba.R", "rgba.G", "rgba.B"},
       "Reader: OpenEXR library, ZIP compression, layer \"rgba\"\n"},
      {{"diffuse.R", "diffuse.G", "diffuse.B", "R", "G", "B"}, {"R", "G", "B"},
       "Reader: OpenEXR library, ZIP compression\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.front());
    std::vector<ExrChannel> channels;
    for (std::size_t i = 0; i < c.names.size(); ++i) channels.push_back({c.names[i], exrPattern(kW, kH, int(i) * 7)});
    Sequence s;
    writeExrParts(s.name(0), {exrPart(kW, kH, channels, ExrPixel::Half, 3)});
    ASSERT_EQ(s.read(0), 1);
    const auto ref = readExrPartReference(s.name(0), 0, c.rgb);
    for (int k = 0; k < 3; ++k) s.expectPlane(k, ref[k]);
    EXPECT_EQ(s.reader->m_fileInfo, c.info);
  }
}

TEST(InputEXRLib, TheChromaticitiesAttributeIsReported) {
  Sequence s;
  ExrPart p = exrPart(kW, kH, rgba(kW, kH, 1), ExrPixel::Half, 3);
  p.chromaticities = {0.7347f, 0.2653f, 0.0f, 1.0f, 0.0001f, -0.077f, 0.32168f, 0.33767f};
  writeExrParts(s.name(0), {p});
  ASSERT_EQ(s.read(0), 1);
  ASSERT_TRUE(s.reader->m_hasChromaticities);
  // Widening a float to double is exact, so equality needs no tolerance.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.reader->m_chromaticities[i], static_cast<double>(p.chromaticities[i]));
  // The second picture lacks the attribute and goes through the same reader, so the flag set by
  // the first must be cleared.
  writeExrParts(s.name(1), {exrPart(kW, kH, rgba(kW, kH, 1), ExrPixel::Half, 3)});
  ASSERT_EQ(s.read(1), 1);
  EXPECT_FALSE(s.reader->m_hasChromaticities);
}

TEST(InputEXRLib, FilesThatCannotBeReadAreRefusedInOneLine) {
  Sequence s;
  ExrPart deep = exrPart(kW, kH, {{"Z", exrPattern(kW, kH, 1)}}, ExrPixel::Float);
  deep.deep = true;
  writeExrParts(s.name(0), {deep});
  writeExrParts(s.name(1), {exrPart(kW, kH, {{"U", exrPattern(kW, kH, 1)}, {"V", exrPattern(kW, kH, 2)}},
                                    ExrPixel::Half, 3)});
  writeExrParts(s.name(2), {exrPart(kW, kH, rgba(kW, kH, 1), ExrPixel::Half, 4)});
  std::vector<std::uint8_t> cut = readBytes(s.name(2));
  // Two thirds of a valid file are kept, so the picture data ends early.
  cut.resize(cut.size() * 2 / 3);
  writeBytes(s.name(2), cut);
  struct Case {
    int picture;
    const char* says;
  };
  // For the cut file only the common beginning of the message is checked, not the reason that
  // follows.
  const Case cases[] = {
      {0, "cannot be read: it holds deep data only; Korvane reads flat pictures\n"},
      {1, "cannot be read: it has no R, G and B or Y channels (channels: U, V)\n"},
      {2, "cannot be read: "},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(s.read(c.picture, &out), 0);
    // Searching backwards from position 0 can match only at the start, so the message must begin
    // with the picture's file name.
    EXPECT_EQ(out.rfind(s.name(c.picture), 0), 0u) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  }
  // A good picture after the refusals reads as ever.
  writeExrParts(s.name(3), {exrPart(kW, kH, rgba(kW, kH, 2), ExrPixel::Half, 8)});
  // The reader that refused three pictures is used again here, to show that no refusal affects a
  // later read.
  ASSERT_EQ(s.read(3), 1);
  const auto ref = readExrPartReference(s.name(3), 0, {"R", "G", "B"});
  s.expectPlane(1, ref[1]);
}
