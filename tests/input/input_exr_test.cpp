// The OpenEXR reader, against OpenEXR's own writing and decoding of the same files,
// and against hand-made bytes for every refusal.
#include "input/input_exr.h"

#include <Imath/half.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include "input/half_float.h"
#include "input/input_test_util.h"
#include "support/cpu_variant_test.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

using namespace korvane;
using namespace korvane::fixtures;
using korvane::testing_input::ExrBuilder;
using korvane::testing_input::numberedName;
using korvane::testing_input::numberedSpec;

namespace {

// Comparing bits makes NaN codes testable, since a NaN does not equal itself as a float, and it
// keeps -0.0 apart from 0.0.
std::uint32_t bitsOf(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// The InputEXR is made directly and not through createInput, so these tests see what this reader
// itself accepts and refuses. The directory comes first because the spec is built from it, and the
// reader last because it takes the spec and the source.
struct ExrSequence {
  korvane::testing::TempDir dir;
  VideoFileSpec spec = numberedSpec(dir.file("pic_"), ".exr", FT_EXR);
  FrameDescriptor source;
  std::unique_ptr<InputEXR> reader = std::make_unique<InputEXR>(spec, source);

  std::string name(int n) const { return numberedName(dir.file("pic_"), n, ".exr"); }
  // Result of reading picture n, with what was printed on stdout.
  int read(int n, std::string* out = nullptr, int startFrame = 0) {
    ::testing::internal::CaptureStdout();
    // startFrame is added to n to find the file, so read(1, nullptr, 5) opens picture 6.
    const int result = reader->readOneFrame(spec, n, 0, startFrame);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    if (out) *out = printed;
    EXPECT_EQ(spec.m_fileHandle, -1);  // closed again whatever happened
    return result;
  }
};

// Matches no plane index from 0 to 2, so the comparison below passes over such a channel.
constexpr int kSkipped = -1;
// Compared as a whole value and not used as a bit mask; it just has to differ from 0, 1, 2 and
// kSkipped.
constexpr int kAllThree = 7;  // a luminance channel for R, G and B

// Our planes against OpenEXR's decoding; `plane[k]` is the plane channel k of the file
// (in file order) must land in, kSkipped or kAllThree.
void expectSameAsReference(const InputEXR& reader, const std::string& path, const std::vector<int>& plane) {
  const ExrPicture ref = readExrReference(path);
  // Equal sizes are asserted first because the loop below indexes our planes by the number of
  // reference samples.
  ASSERT_EQ(reader.m_planeWidth[0], ref.width);
  ASSERT_EQ(reader.m_planeHeight[0], ref.height);
  ASSERT_EQ(ref.names.size(), plane.size());
  for (std::size_t k = 0; k < plane.size(); ++k) {
    for (int c = 0; c < 3; ++c) {
      // With plane = {2, 1, 0} for a file holding B, G, R, channel 0 is compared with plane 2
      // only. A luminance channel goes through for c = 0, 1 and 2.
      if (plane[k] != c && plane[k] != kAllThree) continue;
      const float* ours = reader.m_floatPlane[c];
      std::size_t differ = 0;
      for (std::size_t i = 0; i < ref.samples[k].size(); ++i) differ += bitsOf(ours[i]) != bitsOf(ref.samples[k][i]);
      EXPECT_EQ(differ, 0u) << "channel " << ref.names[k] << " in plane " << c;
    }
  }
}

}  // namespace

TEST(HalfWidening, EveryCodeAsImath) {
  const float* table = halfToFloatTable();
  int differ = 0;
  // The counter is wider than the code: a 16-bit one would wrap from 65535 to 0 and the loop would
  // not end.
  for (std::uint32_t code = 0; code < 65536; ++code) {
    Imath::half h;
    h.setBits(static_cast<std::uint16_t>(code));
    const float expected = static_cast<float>(h);
    // The function and the table are both checked against Imath, so they also agree with each
    // other, NaN codes included.
    differ += bitsOf(halfToFloat(static_cast<std::uint16_t>(code))) != bitsOf(expected);
    differ += bitsOf(table[code]) != bitsOf(expected);
  }
  EXPECT_EQ(differ, 0);

  // Known values that do not depend on Imath. 0x03FF is the largest subnormal, 1023 * 2^-24. For
  // 0x7E01 the mantissa 0x201 moves up 13 bits to 0x402000, which with the exponent 0x7F800000
  // gives 0x7FC02000.
  struct {
    std::uint16_t code;
    std::uint32_t bits;
  } cases[] = {{0x3C00, 0x3F800000u},  // 1.0
               {0x0001, 0x33800000u},  // 2^-24, the smallest subnormal
               {0x8000, 0x80000000u},  // -0.0
               {0x7C00, 0x7F800000u},  // +infinity
               {0x03FF, bitsOf(std::ldexp(1023.0f, -24))},
               {0x7E01, 0x7FC02000u}};  // NaN keeps its mantissa
  for (const auto& c : cases) EXPECT_EQ(bitsOf(halfToFloat(c.code)), c.bits) << std::hex << c.code;
}

class HalfRuns : public korvane::testing::CpuVariantTest {};

// The run widening the readers use (F16C eight at a time with AVX2, sixteen with
// AVX-512, the table otherwise) gives halfToFloat's bits for every code, at every
// alignment of the run's start.
TEST_P(HalfRuns, EveryCodeAsTheScalarWidening) {
  std::vector<std::uint8_t> codes(2 * 65536 + 2);
  // Codes are laid out low byte first, as in an OpenEXR file: 0x3C00 becomes the bytes 00 3C.
  for (std::uint32_t code = 0; code < 65536; ++code) {
    codes[2 * code] = static_cast<std::uint8_t>(code);
    codes[2 * code + 1] = static_cast<std::uint8_t>(code >> 8);
  }
  std::vector<float> wide(65536);
  // Skipping 1 or 7 codes moves the start by 2 or 14 bytes and also leaves runs that are not whole
  // vectors: 65536 - 7 = 65529 is 8 * 8191 + 1, so the tail after the last full group is covered
  // as well.
  for (int skip : {0, 1, 7}) {
    widenHalves(codes.data() + 2 * skip, wide.data(), 65536 - skip);
    int differ = 0;
    // wide[i] holds the code i + skip. The last `skip` entries still come from an earlier round
    // and are left out by the loop's bound.
    for (std::uint32_t i = 0; i + skip < 65536; ++i) {
      differ += bitsOf(wide[i]) != bitsOf(halfToFloat(static_cast<std::uint16_t>(i + skip)));
    }
    EXPECT_EQ(differ, 0) << skip;
  }
}

KORVANE_CPU_VARIANT_TESTS(HalfRuns);

TEST(InputEXR, SamplesAsOpenEXRDecodesThem) {
  const int S = kSkipped, Y = kAllThree;
  // plane[k] says where names[k] must land. In the row with R and rgba.Y, the lone R does not make
  // a picture, so the luminance of the rgba layer fills all three planes.
  struct {
    int w, h;
    std::vector<std::string> names;  // file (sorted) order
    ExrPixel pixel;
    std::vector<int> plane;
    const char* layer = "";
  } cases[] = {
      {37, 11, {"B", "G", "R"}, ExrPixel::Half, {2, 1, 0}},
      {37, 11, {"B", "G", "R"}, ExrPixel::Float, {2, 1, 0}},
      {16, 9, {"A", "B", "G", "R"}, ExrPixel::Half, {S, 2, 1, 0}},
      {16, 9, {"A", "B", "G", "R"}, ExrPixel::Float, {S, 2, 1, 0}},
      {16, 9, {"B", "G", "R", "Z"}, ExrPixel::Half, {2, 1, 0, S}},  // not A, B, G, R
      {16, 9, {"b", "g", "r"}, ExrPixel::Float, {2, 1, 0}},
      {16, 9, {"A", "B", "G", "R", "Z", "depth.Z", "normal.X"}, ExrPixel::Half, {S, 2, 1, 0, S, S, S}},
      {6, 4, {"Y"}, ExrPixel::Half, {Y}},
      {6, 4, {"A", "Y"}, ExrPixel::Float, {S, Y}},
      {5, 7, {"left.B", "left.G", "left.R"}, ExrPixel::Half, {2, 1, 0}},  // longer names, parsed by their lengths
      // The first layer with R, G and B, or the one asked for; the unnamed layer first.
      {8, 3, {"diffuse.B", "diffuse.G", "diffuse.R", "rgba.A", "rgba.B", "rgba.G", "rgba.R"}, ExrPixel::Half,
       {2, 1, 0, S, S, S, S}},
      {8, 3, {"diffuse.B", "diffuse.G", "diffuse.R", "rgba.A", "rgba.B", "rgba.G", "rgba.R"}, ExrPixel::Half,
       {S, S, S, S, 2, 1, 0}, "rgba"},
      {8, 3, {"B", "G", "R", "beauty.B", "beauty.G", "beauty.R"}, ExrPixel::Float, {2, 1, 0, S, S, S}},
      {8, 3, {"AOV.B", "AOV.G", "AOV.R", "B", "G", "R"}, ExrPixel::Float, {S, S, S, 2, 1, 0}},
      {8, 3, {"R", "rgba.Y"}, ExrPixel::Half, {S, Y}},
      {1, 1, {"B", "G", "R"}, ExrPixel::Half, {2, 1, 0}},
      {1920, 1080, {"B", "G", "R"}, ExrPixel::Half, {2, 1, 0}},
  };
  // Runs on through all the cases, so no two channels of the test share a seed.
  int seed = 0;
  for (const auto& c : cases) {
    ExrSequence seq;
    setName(seq.spec.m_layer, c.layer);
    std::vector<fixtures::ExrChannel> channels;
    for (const auto& n : c.names) channels.push_back({n, exrPattern(c.w, c.h, seed++)});
    // Sample type and size apply to the whole picture here; channels with a type of their own have
    // a separate test below.
    writeExr(seq.name(0), c.w, c.h, channels, c.pixel);
    std::string out;
    ASSERT_EQ(seq.read(0, &out), 1) << out;
    EXPECT_EQ(out, "");
    const InputEXR& r = *seq.reader;
    // Counts the channels of the file, skipped ones included: seven for the row with depth.Z and
    // normal.X.
    EXPECT_EQ(r.m_channelCount, static_cast<int>(c.names.size()));
    EXPECT_EQ(r.m_lineCount, c.h);
    EXPECT_EQ(r.m_chroma, CF_444);
    // The fourth plane stays empty even when the file has an A channel.
    EXPECT_EQ(r.m_planeSamples[3], 0);
    // Three planes are counted even if the file holds a single Y: 6 x 4 gives 72 samples. The cast
    // makes the product 64 bits wide.
    EXPECT_EQ(r.m_sampleTotal, static_cast<std::int64_t>(3) * c.w * c.h);
    const SampleType type = c.pixel == ExrPixel::Half ? ST_HALF : ST_SINGLE;
    EXPECT_EQ(r.m_planeType[0], type);
    EXPECT_EQ(seq.spec.m_format.m_sampleType[2], type);
    EXPECT_EQ(seq.spec.m_format.m_width[0], c.w);
    EXPECT_EQ(seq.spec.m_format.m_totalSamples, r.m_sampleTotal);
    // The depth is given as 16 for half and for float files alike; the sample type is what
    // separates them.
    EXPECT_EQ(seq.spec.m_format.m_bitDepth[1], 16);
    EXPECT_TRUE(seq.spec.m_format.m_floatSamples);
    expectSameAsReference(r, seq.name(0), c.plane);

    Frame frame(c.w, c.h, true, CS_RGB, CP_709, CF_444, SR_FULL, 16, TF_NULL, 1.0f);
    ASSERT_TRUE(r.deliverFrame(frame));
    // One comparison covers the three planes, because frame and reader both keep them in a single
    // block of four-byte floats with the same layout.
    EXPECT_EQ(std::memcmp(frame.m_floatData, r.m_floatData, static_cast<std::size_t>(frame.m_sampleTotal) * 4), 0);
  }
}

TEST(InputEXR, SkippedChannelsMayHaveAnyPixelType) {
  // An unsigned id channel and a float depth beside half R, G, B.
  ExrSequence seq;
  // The third member sets the pixel type of one channel; the others take the Half passed to
  // writeExr. Half samples take 2 bytes and the two extra channels 4, so a line of 7 pixels has 3
  // * 14 + 2 * 28 = 98 bytes. A reader that sized the skipped channels like the rest would go
  // wrong from the second line on.
  std::vector<fixtures::ExrChannel> channels = {{"B", exrPattern(7, 5, 1)}, {"G", exrPattern(7, 5, 2)},
                                                {"R", exrPattern(7, 5, 3)}, {"depth", exrPattern(7, 5, 4), 2},
                                                {"id", exrPattern(7, 5, 5), 0}};
  writeExr(seq.name(0), 7, 5, channels, ExrPixel::Half);
  std::string out;
  ASSERT_EQ(seq.read(0, &out), 1) << out;
  // The reported type is that of R, G and B, not of the channels passed over.
  EXPECT_EQ(seq.reader->m_planeType[0], ST_HALF);
  expectSameAsReference(*seq.reader, seq.name(0), {2, 1, 0, kSkipped, kSkipped});
}

TEST(InputEXR, PicturesWithoutRgbOrLuminanceAreRefusedNamingTheirChannels) {
  // The messages list the channels in the sorted order of the file, so R and G come out as "G, R".
  // A layer that was asked for but is absent is refused even though plain R, G and B exist, and Y
  // beside RY and BY is not taken as grey.
  struct {
    std::vector<fixtures::ExrChannel> channels;
    const char* layer;
    const char* message;
  } cases[] = {
      {{{"U", {}}, {"V", {}}}, "", "No R, G, B or Y channels found in file (channels: U, V). File not supported\n"},
      {{{"A", {}}, {"Z", {}}, {"depth.Z", {}}}, "",
       "No R, G, B or Y channels found in file (channels: A, Z, depth.Z). File not supported\n"},
      {{{"R", {}}, {"G", {}}}, "", "No R, G, B or Y channels found in file (channels: G, R). File not supported\n"},
      {{{"B", {}}, {"G", {}}, {"R", {}}}, "rgba",
       "No R, G, B or Y channels found in layer rgba (channels: B, G, R). File not supported\n"},
      {{{"BY", {}}, {"RY", {}}, {"Y", {}}}, "",
       "Luminance/chroma pictures (Y, RY, BY) are not supported (channels: BY, RY, Y). File not supported\n"},
      {{{"B", {}}, {"G", {}}, {"R", {}, 0}}, "",
       "Only half and single precision float data are supported (type 0). Please check your input file.\n"},
  };
  for (auto& c : cases) {
    ExrSequence seq;
    setName(seq.spec.m_layer, c.layer);
    // The rows leave the samples empty and they are filled here, which is why the loop takes its
    // cases by non-const reference. One pattern does for all, as no picture is decoded.
    for (auto& ch : c.channels) ch.samples = exrPattern(4, 2, 1);
    writeExr(seq.name(0), 4, 2, c.channels, ExrPixel::Half);
    std::string out;
    EXPECT_EQ(seq.read(0, &out), 0);
    EXPECT_EQ(out, c.message);
    // The refusal must come before the buffers are set up.
    EXPECT_FALSE(seq.reader->m_buffersReady);
  }
}

TEST(InputEXR, ChromaticitiesAndWhatTheFileSaysOfItself) {
  ExrSequence seq;
  const std::vector<float> ap0 = {0.7347f, 0.2653f, 0.0f, 1.0f, 0.0001f, -0.077f, 0.32168f, 0.33767f};
  // One plane serves for every channel, since this test looks at what is reported and not at the
  // samples.
  const auto plane = exrPattern(4, 2, 1);
  ExrVariation stated;
  stated.chromaticities = ap0;
  writeExrRgb(seq.name(0), 4, 2, plane, plane, plane, {}, ExrPixel::Half, stated);
  writeExrRgb(seq.name(1), 4, 2, plane, plane, plane, {}, ExrPixel::Half);
  ASSERT_EQ(seq.read(0), 1);
  // The expected values are read back through OpenEXR, so the order of the eight numbers is
  // checked against its named red, green, blue and white fields.
  Imf::InputFile file(seq.name(0).c_str());
  ASSERT_TRUE(Imf::hasChromaticities(file.header()));
  const Imf::Chromaticities& ref = Imf::chromaticities(file.header());
  const float expected[8] = {ref.red.x,  ref.red.y,  ref.green.x, ref.green.y,
                             ref.blue.x, ref.blue.y, ref.white.x, ref.white.y};
  EXPECT_TRUE(seq.reader->m_hasChromaticities);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(seq.reader->m_chromaticities[i], static_cast<double>(expected[i])) << i;
  EXPECT_EQ(seq.reader->m_fileInfo, "");  // plain R, G and B
  ASSERT_EQ(seq.read(1), 1);
  EXPECT_FALSE(seq.reader->m_hasChromaticities);  // said of each file by itself

  // The info line is empty for plain R, G and B; a layer or a luminance channel makes it say which
  // channels were used.
  struct {
    std::vector<fixtures::ExrChannel> channels;
    const char* info;
  } cases[] = {
      {{{"rgba.B", plane}, {"rgba.G", plane}, {"rgba.R", plane}},
       "Channels: rgba.R, rgba.G, rgba.B\n"},
      {{{"A", plane}, {"Y", plane}}, "Channels: Y for R, G and B\n"},
  };
  for (const auto& c : cases) {
    // A new sequence for each row, because a reader that has read one picture refuses another
    // channel list.
    ExrSequence other;
    writeExr(other.name(0), 4, 2, c.channels, ExrPixel::Half);
    ASSERT_EQ(other.read(0), 1);
    EXPECT_EQ(other.reader->m_fileInfo, c.info);
  }
}

TEST(InputEXR, ReadsPictureNPlusStartFrame) {
  ExrSequence seq;
  for (int n : {5, 6}) {
    // Red holds the number of the picture, so the sample itself tells which file was opened: n = 1
    // with startFrame 5 must give 6.0.
    writeExrRgb(seq.name(n), 2, 2, std::vector<float>(4, static_cast<float>(n)), std::vector<float>(4, 0.0f),
                std::vector<float>(4, 0.0f), {}, ExrPixel::Half);
  }
  ASSERT_EQ(seq.read(1, nullptr, 5), 1);
  EXPECT_EQ(seq.reader->m_floatPlane[0][3], 6.0f);
}

TEST(InputEXR, HeaderChecks) {
  // Builds a good 2 x 2 file and changes just the version field, so the outcome depends on that
  // field alone.
  const auto withVersion = [](std::int32_t v) {
    ExrBuilder b = ExrBuilder::standard(2, 2, {"B", "G", "R"}, 1);
    b.version = v;
    return b.bytes();
  };
  ExrBuilder badMagic = ExrBuilder::standard(2, 2, {"B", "G", "R"}, 1);
  badMagic.magic = -12345;
  ExrBuilder prefixedName = ExrBuilder::standard(2, 2, {"B", "G", "R"}, 1);
  prefixedName.find("channels")->name = "channelsAndMore";  // counts as the channel list
  // The first rows end too early: 0 and 3 bytes are short of the four-byte magic number, and 6
  // bytes hold the magic number but half of the version. In the version field the low byte is the
  // number and the higher bits are flags, so 0x202 is version 2 with the tiled flag.
  struct {
    std::vector<std::uint8_t> bytes;
    const char* message;  // nullptr: the file is read
  } cases[] = {
      {{}, "cannot read magic number from input file, unexpected EOF!\n"},
      {{0x76, 0x2F, 0x31}, "cannot read magic number from input file, unexpected EOF!\n"},
      {badMagic.bytes(), "Invalid magic number (-12345 != 20000630). Likely not an OpenEXR image.\n"},
      {{0x76, 0x2F, 0x31, 0x01, 2, 0}, "Cannot read version field from input file, unexpected EOF!\n"},
      {withVersion(2), nullptr},
      {withVersion(0x80), nullptr},   // negative as a signed byte
      {withVersion(0x102), nullptr},  // bit 8 is not tested
      {withVersion(0x10002), nullptr},
      {withVersion(3), "Version numbers (3) larger than 2 are not supported. Invalid file.\n"},
      {withVersion(0x202), "Tiled format files are not supported. Invalid file.\n"},
      {withVersion(0x402), "Attributes with long names (>31 bytes) are not supported. Invalid file.\n"},
      {withVersion(0x802), "Deep data are not supported. Invalid file.\n"},
      {withVersion(0x1002), "Multipart files are not supported. Invalid file.\n"},
      {withVersion(0x8002), "Invalid version number field. Invalid file.\n"},
      {withVersion(0x2002), "Invalid version number field. Invalid file.\n"},
      {prefixedName.bytes(), nullptr},
  };
  for (const auto& c : cases) {
    ExrSequence seq;
    writeBytes(seq.name(0), c.bytes);
    std::string out;
    const int result = seq.read(0, &out);
    // A row without a message must succeed and also print nothing.
    EXPECT_EQ(result, c.message ? 0 : 1) << out;
    EXPECT_EQ(out, c.message ? c.message : "");
  }
}

TEST(InputEXR, RefusedFilesWrittenByOpenEXR) {
  // Takes the first n names, so n = 3 gives A, B and G without an R. The refusals below concern
  // attributes, which are checked before the channels are matched to planes; otherwise the message
  // would be about missing channels.
  const auto planes = [](int n, int w, int h) {
    std::vector<fixtures::ExrChannel> channels;
    const char* names[] = {"A", "B", "G", "R", "Y", "Z"};
    for (int k = 0; k < n; ++k) channels.push_back({names[k], exrPattern(w, h, k)});
    return channels;
  };
  ExrVariation zip;
  zip.compression = 3;
  ExrVariation decreasing;
  decreasing.lineOrder = 1;
  ExrVariation shifted;
  shifted.dataWindowX = 2;
  shifted.dataWindowY = 1;
  // Each variation departs from a plain file in one respect, and each message ends with the line
  // added when reading the attributes fails.
  struct {
    int channels;
    ExrVariation variation;
    const char* message;
  } cases[] = {
      {3, zip, "Invalid compression method (3). Please use uncompressed data files.\nError reading attributes!\n"},
      {3, decreasing, "Invalid lineOrder value. Only 0 value supported.\nError reading attributes!\n"},
      {3, shifted,
       "Only data windows starting at 0, 0 are supported (2, 1). File not supported\nError reading attributes!\n"},
  };
  for (const auto& c : cases) {
    ExrSequence seq;
    writeExr(seq.name(0), 8, 4, planes(c.channels, 8, 4), ExrPixel::Half, c.variation);
    std::string out;
    EXPECT_EQ(seq.read(0, &out), 0);
    EXPECT_EQ(out, c.message);
    EXPECT_FALSE(seq.reader->m_buffersReady);
  }
}

TEST(InputEXR, SizesTheFileGivesAreCheckedBeforeUse) {
  using Builder = ExrBuilder;
  // A fresh, well-formed 4 x 3 half file for each case, so that one change at a time decides the
  // result.
  const auto rgb = [] { return Builder::standard(4, 3, {"B", "G", "R"}, 1); };
  struct Case {
    Builder builder;
    // A null message means here that the file is refused with some text that is not fixed, unlike
    // in HeaderChecks, where it means that the file is read.
    const char* message;
  };
  std::vector<Case> cases;
  {
    Builder b = rgb();
    // Changes the size written in the header and not the value that follows it.
    b.find("compression")->declaredSize = -5;
    cases.push_back({b, "Invalid attribute size (-5) in header. Invalid file.\nError reading attributes!\n"});
  }
  {
    Builder b = rgb();
    b.find("pixelAspectRatio")->declaredSize = 0x7FFFFFF0;  // nothing is allocated for it
    cases.push_back({b,
                     "Cannot read size sufficient data (2147483632) for current attribute in header. Unexpected "
                     "EOF!\nError reading attributes!\n"});
  }
  {
    Builder b = rgb();
    // Put first, so the long name is met before any other attribute.
    b.attributes.insert(b.attributes.begin(), {std::string(300, 'n'), "string", {'x'}});
    cases.push_back({b,
                     "The name of an attribute is longer than 254 characters. Invalid file.\nError reading "
                     "attributes!\n"});
  }
  {
    Builder b = rgb();
    // 255 characters is the first length beyond the limit of 254.
    b.attributes.insert(b.attributes.begin(), {"comment", std::string(255, 't'), {'x'}});
    cases.push_back({b,
                     "The type name of an attribute is longer than 254 characters. Invalid file.\nError reading "
                     "attributes!\n"});
  }
  {
    Builder b = rgb();
    b.find("channels")->value = Builder::chlist({std::string(300, 'c')}, 1);
    cases.push_back({b,
                     "Channel name of entry 0 is longer than 255 characters. Invalid file.\nError reading "
                     "attributes!\n"});
  }
  {
    Builder b = rgb();
    auto& v = b.find("channels")->value;
    // An entry with a one-letter name takes 18 bytes, so the list is 3 * 18 + 1 = 55 bytes long.
    // Taking 6 away removes the end mark and 5 of the 8 sampling bytes of entry 2, the R.
    v.resize(v.size() - 6);  // the last entry loses its sampling fields
    cases.push_back({b,
                     "Channel list entry 2 runs past the end of the channels attribute. Invalid file.\nError reading "
                     "attributes!\n"});
  }
  {
    Builder b = rgb();
    b.find("channels")->value = Builder::chlist({"B", "G", "R"}, 3);
    cases.push_back({b, "Unknown pixel type (3) of channel B. Invalid file.\nError reading attributes!\n"});
  }
  {
    Builder b = rgb();
    b.find("channels")->value = Builder::chlist({"B", "G", "R"}, 1);
    // Offset 14 follows the name with its zero (2 bytes), the type (4), the linear flag with
    // padding (4) and xSampling (4). The message has no second line, so this check comes after the
    // attributes have been read.
    b.find("channels")->value[14] = 2;  // ySampling of B
    cases.push_back({b, "Subsampled channels are not supported (B: 1 x 2). File not supported\n"});
  }
  {
    Builder b = rgb();
    std::vector<std::string> names;
    // One more than the 4096 allowed.
    for (int k = 0; k < 4097; ++k) names.push_back("c" + std::to_string(k));
    b.find("channels")->value = Builder::chlist(names, 1);
    cases.push_back({b, "Too many channels found in file (more than 4096). File not supported\nError reading attributes!\n"});
  }
  {
    Builder b = rgb();
    // A box is four 32-bit integers, 16 bytes; 12 bytes leave out the last one.
    b.find("dataWindow")->value.resize(12);
    cases.push_back({b, "Invalid size (12) of the dataWindow attribute. Invalid file.\nError reading attributes!\n"});
  }
  {
    Builder b = rgb();
    b.find("compression")->value.clear();
    cases.push_back({b, "Invalid size (0) of the compression attribute. Invalid file.\nError reading attributes!\n"});
  }
  {
    Builder b = rgb();
    // The bottom lies above the top, so the height is -1 - 0 + 1 = 0, and no line offsets are
    // written to match.
    b.find("dataWindow")->value = Builder::box(0, 0, 3, -1);
    b.offsetCount = 0;
    cases.push_back({b, "Invalid dataWindow (0, 0, 3, -1). Invalid file.\nError reading attributes!\n"});
  }
  {
    Builder b = rgb();
    b.find("dataWindow")->value = Builder::box(0, 0, 3, 999999999);  // the file cannot hold its offsets
    cases.push_back({b, "Invalid dataWindow (0, 0, 3, 999999999). Invalid file.\nError reading attributes!\n"});
  }
  {
    Builder b = rgb();
    // The inclusive right edge makes the width 2000000001, which must be refused by the limit on
    // sizes before anything is computed from it.
    b.find("dataWindow")->value = Builder::box(0, 0, 2000000000, 2);
    cases.push_back({b,
                     "Picture size out of range: the picture is 2000000001 x 3 pixels; Korvane reads at most 65536 "
                     "in either direction. File not supported\n"});
  }
  {
    Builder b = rgb();
    // 60000 is within the limit of 65536, so the comparison with the file size has to catch this
    // one: 60000 * 3 pixels * 3 channels * 2 bytes is 1080000 bytes, against 433 in the file.
    b.find("dataWindow")->value = Builder::box(0, 0, 59999, 2);  // more than the bytes that follow
    cases.push_back({b,
                     "The picture (60000 x 3, 3 channels) does not fit in the file (433 bytes). Invalid "
                     "file.\n"});
  }
  {
    Builder b = rgb();
    b.find("channels")->value = Builder::chlist({"B", "G", "R"}, 1);
    b.find("channels")->value[2] = 2;  // B is float, G and R half
    cases.push_back({b,
                     "Channels of different pixel types (1 and 2) are not supported. Please check your input "
                     "file.\n"});
  }
  {
    Builder b = rgb();
    // Just the byte that ends the list: a valid attribute that names no channel.
    b.find("channels")->value = {0};
    cases.push_back({b, "No channels found in file. File not supported\n"});
  }
  {
    Builder b = rgb();
    // Relies on the order in which ExrBuilder::standard lists its attributes; the third must be
    // dataWindow for the message to fit.
    b.attributes.erase(b.attributes.begin() + 2);
    cases.push_back({b, "Missing dataWindow attribute. Invalid file.\n"});
  }
  {
    Builder b = rgb();
    b.attributes.push_back({"lineOrder", "box2i", {0}});
    cases.push_back({b, "Incorrect type for lineOrder attribute\nError reading attributes!\n"});
  }
  {
    Builder b = rgb();
    b.offsetCount = 1;  // the table ends where the blocks begin: read as offsets, they point nowhere
    cases.push_back({b, nullptr});
  }
  // Each case gets its own reader, so no format kept from an earlier file can decide the outcome.
  for (auto& c : cases) {
    ExrSequence seq;
    auto bytes = c.builder.bytes();
    writeBytes(seq.name(0), bytes);
    std::string out;
    const int result = seq.read(0, &out);
    if (c.message) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(out, c.message);
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_FALSE(out.empty());
    }
  }
}

TEST(InputEXR, LineBlocksMustFitTheBuffer) {
  // Blocks claiming more than the room left: refused at the block that would overrun.
  ExrBuilder b = ExrBuilder::standard(4, 3, {"B", "G", "R"}, 1);
  // The first block of 60 leaves 72 - 60 = 12 bytes, so the second is the one refused, and the 12
  // shows up in the message.
  b.blockSizeOverride = 60;  // 24 bytes per line really; the buffer holds 72
  ExrSequence seq;
  writeBytes(seq.name(0), b.bytes());
  std::string out;
  EXPECT_EQ(seq.read(0, &out), 0);
  EXPECT_NE(out.find("readData: the line block of 60 bytes at offset"), std::string::npos) << out;
  EXPECT_NE(out.find("does not fit in what is left of the picture buffer (12 bytes)"), std::string::npos) << out;

  ExrBuilder negative = ExrBuilder::standard(4, 3, {"B", "G", "R"}, 1);
  // Read as a signed 32-bit number this is -2147483648. A test for "larger than the room left"
  // alone would let it pass.
  negative.blockSizeOverride = 0x80000000u;
  writeBytes(seq.name(1), negative.bytes());
  EXPECT_EQ(seq.read(1, &out), 0);
  EXPECT_NE(out.find("readData: the line block of -2147483648 bytes"), std::string::npos) << out;
}

TEST(InputEXR, BlocksAreOneByteStream) {
  // Line blocks that do not hold one line each still give the picture of their bytes
  // taken one after another, with skipped channels and a luminance channel too.
  const std::vector<std::vector<std::string>> lists = {{"B", "G", "R"}, {"A", "B", "G", "R", "Z"}, {"Y"}};
  // The first of each pair is the pixel type: 1 is half with 2 bytes a sample, 2 is float with 4.
  for (const auto& [pixelType, names] : {std::pair{1, lists[0]}, std::pair{2, lists[0]}, std::pair{1, lists[1]},
                                         std::pair{2, lists[1]}, std::pair{1, lists[2]}}) {
    ExrBuilder lines = ExrBuilder::standard(5, 4, names, pixelType);
    ExrBuilder cut = lines;
    const int lineBytes = 5 * static_cast<int>(names.size()) * (pixelType == 1 ? 2 : 4);
    // The sizes add up to four lines whatever the line length. For B, G, R in half a line is 30
    // bytes and the blocks are 37, 1, 22 and 60, together 120. The first two borders fall inside a
    // line.
    cut.blockSizes = {lineBytes + 7, 1, lineBytes - 8, 2 * lineBytes};
    ExrSequence a, b;
    writeBytes(a.name(0), lines.bytes());
    writeBytes(b.name(0), cut.bytes());
    ASSERT_EQ(a.read(0), 1);
    ASSERT_EQ(b.read(0), 1);
    // 3 planes of 5 * 4 = 20 samples, also for the file with a single Y.
    EXPECT_EQ(std::memcmp(a.reader->m_floatData, b.reader->m_floatData, 3 * 20 * sizeof(float)), 0);
  }
}

TEST(InputEXR, TruncatedFileUnpacksWhatWasRead) {
  ExrSequence seq;
  const auto r = exrPattern(8, 6, 1), g = exrPattern(8, 6, 2), bl = exrPattern(8, 6, 3);
  writeExrRgb(seq.name(0), 8, 6, r, g, bl, {}, ExrPixel::Half);
  const auto full = readBytes(seq.name(0));
  ASSERT_EQ(seq.read(0), 1);
  // A line is 8 * 3 * 2 = 48 bytes, so cutting 10 leaves 38 bytes of the sixth line and the five
  // before it whole.
  writeBytes(seq.name(1), std::vector<std::uint8_t>(full.begin(), full.end() - 10));
  std::vector<float> zeros(r.size(), 0.0f);
  writeExrRgb(seq.name(2), 8, 6, zeros, zeros, zeros, {}, ExrPixel::Half);
  // Reading black in between wipes the planes. Without it, samples left over from picture 0, which
  // are the same as those of the cut file, would satisfy the check below.
  ASSERT_EQ(seq.read(2), 1);

  std::string out;
  // The read reports failure although the complete lines are unpacked into the planes.
  EXPECT_EQ(seq.read(1, &out), 0);
  EXPECT_EQ(out, "readData: cannot read 48 bytes from input file, unexpected EOF!\n");
  // Lines 0 to 4 are those of the file again; the partly read last line is not trusted.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(seq.reader->m_floatPlane[0][i], static_cast<float>(Imath::half(r[i]))) << i;
}

TEST(InputEXR, LaterFilesMustMatchTheFirst) {
  ExrSequence seq;
  const auto rgb = [](int w, int h) {
    return std::vector<fixtures::ExrChannel>{{"B", exrPattern(w, h, 1)}, {"G", exrPattern(w, h, 2)}, {"R", exrPattern(w, h, 3)}};
  };
  writeExr(seq.name(0), 8, 4, rgb(8, 4), ExrPixel::Half);
  writeExr(seq.name(1), 8, 5, rgb(8, 5), ExrPixel::Half);  // taller
  // 4 x 8 has the 32 samples of 8 x 4, so comparing sample counts alone would not notice it.
  writeExr(seq.name(2), 4, 8, rgb(4, 8), ExrPixel::Half);  // same count, other shape
  auto rgba = rgb(8, 4);
  // Inserted at the front to keep the list in sorted order, A before B.
  rgba.insert(rgba.begin(), {"A", exrPattern(8, 4, 4)});
  writeExr(seq.name(3), 8, 4, rgba, ExrPixel::Half);
  writeExr(seq.name(4), 8, 4, rgb(8, 4), ExrPixel::Float);
  auto renamed = rgb(8, 4);
  renamed[0].name = "b";  // still a blue, but another channel list
  writeExr(seq.name(5), 8, 4, renamed, ExrPixel::Half);
  writeExr(seq.name(6), 8, 4, rgb(8, 4), ExrPixel::Half);

  ASSERT_EQ(seq.read(0), 1);
  // Kept to show at the end that neither the refused pictures nor the next good one made the
  // reader allocate again.
  float* const buffer = seq.reader->m_floatData;
  const std::string refused =
      "The picture differs from the first of the sequence (data window, channel list or pixel type). File not "
      "supported\n";
  // The same reader meets all five in a row. Each must be measured against picture 0, so a refused
  // picture may not become the new standard.
  for (int n = 1; n <= 5; ++n) {
    std::string out;
    EXPECT_EQ(seq.read(n, &out), 0) << n;
    EXPECT_EQ(out, refused) << n;
  }
  ASSERT_EQ(seq.read(6), 1);
  EXPECT_EQ(seq.reader->m_floatData, buffer);  // sized once
  // Picture 6 has the format of picture 0 and must still be decoded correctly after the refusals.
  expectSameAsReference(*seq.reader, seq.name(6), {2, 1, 0});
}

TEST(InputEXR, MissingFileIsAnUnreadablePicture) {
  ExrSequence seq;
  std::string out;
  // No file was written for picture 4. The message gives its full path, and read() also checks
  // that the handle is still -1.
  EXPECT_EQ(seq.read(4, &out), 0);
  EXPECT_EQ(out, "openFrameFile: cannot open file " + seq.name(4) + "\n");
}
