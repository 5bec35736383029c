// The TIFF reader, against libtiff's writing and decoding of the same files, and
// against hand-made bytes for the directory rules and the limits.
#include "input/input_tiff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>

#include "input/input_test_util.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

using namespace korvane;
using namespace korvane::fixtures;
using korvane::testing_input::numberedName;
using korvane::testing_input::numberedSpec;
using korvane::testing_input::TiffBuilder;

namespace {

// Writes small TIFF files into a temporary directory and reads them back through an InputTIFF
// built directly, with no other reader to fall back on. A test writes a picture under name(n),
// calls read(n), then looks at the planes, the format left in spec and the captured message.
// Decoded pictures are compared with libtiff's result or with a known sample formula, and refused
// ones by their exact message. One reader serves all reads of a sequence, so buffers and format
// carry over from one picture to the next, which some tests depend on. The members must stay in
// this order, since each initialiser uses earlier ones.
struct TiffSequence {
  korvane::testing::TempDir dir;
  VideoFileSpec spec = numberedSpec(dir.file("pic_"), ".tif", FT_TIFF);
  FrameDescriptor source;
  std::unique_ptr<InputTIFF> reader = std::make_unique<InputTIFF>(spec, source);

  std::string name(int n) const { return numberedName(dir.file("pic_"), n, ".tif"); }
  // Checks on success and on refusal that no file handle is left in spec. The captured text goes
  // to err, so a test that passes nothing ignores what was printed.
  int read(int n, std::string* err = nullptr) {
    ::testing::internal::CaptureStderr();
    const int result = reader->readOneFrame(spec, n, 0, 0);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    if (err) *err = printed;
    EXPECT_EQ(spec.m_fileHandle, -1);
    return result;
  }
  // For integer pictures only: the 8-bit buffer is used if it exists, else the 16-bit one. After a
  // floating-point picture both are null, and m_floatPlane has to be read instead.
  std::uint32_t sample(int c, std::int64_t i) const {
    return reader->m_data ? reader->m_dataPlane[c][i] : reader->m_ui16Plane[c][i];
  }
};

// Our planes against libtiff's interleaved decoding.
void expectSameAsReference(const TiffSequence& seq, const std::string& path) {
  const TiffPicture ref = readTiffReference(path);
  const InputTIFF& r = *seq.reader;
  // Sizes are asserted first because the loop below indexes both pictures by the reference's
  // dimensions.
  ASSERT_EQ(r.m_planeWidth[0], ref.width);
  ASSERT_EQ(r.m_planeHeight[0], ref.height);
  // Widened before multiplying, so the product is computed in 64 bits.
  const std::int64_t pixels = static_cast<std::int64_t>(ref.width) * ref.height;
  std::int64_t differ = 0;
  for (std::int64_t i = 0; i < pixels; ++i)
    for (int c = 0; c < 3; ++c) differ += seq.sample(c, i) != ref.samples[static_cast<std::size_t>(3 * i + c)];
  EXPECT_EQ(differ, 0);
}

}  // namespace

TEST(InputTIFF, SamplesAsLibtiffDecodesThem) {
  // Covers both depths and byte orders with one strip, one strip per row, and heights that do not
  // divide 23: 7 rows give strips of 7, 7, 7 and 2.
  struct {
    int bits;
    Endian endian;
    int rowsPerStrip;  // 0: one strip
    bool tags = false;  // descriptive entries of every type, as picture tools write them
  } cases[] = {{16, Endian::Little, 0}, {16, Endian::Big, 0},       {16, Endian::Little, 1},
               {16, Endian::Big, 1},    {16, Endian::Big, 7},       {8, Endian::Little, 0},
               {8, Endian::Big, 1},     {8, Endian::Little, 5},     {16, Endian::Little, 0, true},
               {16, Endian::Big, 3, true}, {8, Endian::Big, 0, true}, {8, Endian::Little, 1, true}};
  const int w = 37, h = 23;
  for (const auto& c : cases) {
    TiffSequence seq;
    const auto samples = tiffPattern(w, h, c.bits, 4);  // the same picture for every layout
    TiffVariation variation;
    variation.descriptiveTags = c.tags;
    variation.sampleFormat = c.tags ? 1 : 0;
    writeTiff(seq.name(0), w, h, c.bits, c.endian, c.rowsPerStrip, samples, variation);
    std::string err;
    ASSERT_EQ(seq.read(0, &err), 1) << err;
    EXPECT_EQ(err, "");
    const InputTIFF& r = *seq.reader;
    EXPECT_EQ(r.m_tiff.m_littleEndian, c.endian == Endian::Little ? 1 : 0);
    // Rounds up: 23 rows in strips of 7 give (23 + 6) / 7 = 4 strips.
    EXPECT_EQ(r.m_tiff.m_stripCount, c.rowsPerStrip == 0 ? 1 : (h + c.rowsPerStrip - 1) / c.rowsPerStrip);
    EXPECT_EQ(r.m_chroma, CF_444);
    EXPECT_EQ(r.m_planeDepth[0], c.bits);
    // The unused fourth plane keeps depth 16 even for 8-bit files, while its width in the format
    // is 0.
    EXPECT_EQ(r.m_planeDepth[3], 16);
    EXPECT_EQ(r.m_sampleTotal, 3 * w * h);
    EXPECT_EQ(seq.spec.m_format.m_bitDepth[2], c.bits);
    EXPECT_EQ(seq.spec.m_format.m_totalSamples, 3 * w * h);
    EXPECT_EQ(seq.spec.m_format.m_width[3], 0);
    // Exactly one of the two integer buffers exists after a read; sample() chooses by this.
    EXPECT_EQ(r.m_data != nullptr, c.bits == 8);
    EXPECT_EQ(r.m_ui16Data != nullptr, c.bits == 16);
    expectSameAsReference(seq, seq.name(0));
    // The last pixel is also compared with the samples that were written, not just with libtiff's
    // decoding. For 37 x 23 these are values 2550 to 2552, the very end of the last strip.
    for (int p = 0; p < 3; ++p) EXPECT_EQ(seq.sample(p, w * h - 1), samples[static_cast<std::size_t>(3 * (w * h - 1) + p)]);
  }
}

TEST(InputTIFF, EightBitCodesIntoAnEightBitFrame) {
  TiffSequence seq;
  std::vector<std::uint16_t> samples;
  // Each plane runs through all 256 codes in its own order, so swapped planes would show: x = 0
  // gives 0, 255 and 85.
  for (int x = 0; x < 256; ++x) samples.insert(samples.end(), {std::uint16_t(x), std::uint16_t(255 - x), std::uint16_t(x ^ 0x55)});
  writeTiff(seq.name(0), 256, 1, 8, Endian::Little, 0, samples);
  ASSERT_EQ(seq.read(0), 1);
  // The frame has the file's depth, range and colour space, so the codes must arrive unchanged.
  Frame frame(256, 1, false, CS_RGB, CP_709, CF_444, SR_FULL, 8, TF_NULL, 1.0f);
  ASSERT_TRUE(seq.reader->deliverFrame(frame));
  for (int x = 0; x < 256; ++x) {
    EXPECT_EQ(frame.m_dataPlane[0][x], x);
    EXPECT_EQ(frame.m_dataPlane[1][x], 255 - x);
    EXPECT_EQ(frame.m_dataPlane[2][x], x ^ 0x55);
  }
}

// The order of the reads is the test: 8 x 4 twice (96 samples), then 9 x 4 (108), then 9 x 4 in
// bytes. Buffers may be kept just while both the count and the sample kind stay the same.
TEST(InputTIFF, BuffersFollowTheSampleCountAndKind) {
  TiffSequence seq;
  writeTiff(seq.name(0), 8, 4, 16, Endian::Little, 0, tiffPattern(8, 4, 16, 1));
  writeTiff(seq.name(1), 8, 4, 16, Endian::Big, 1, tiffPattern(8, 4, 16, 2));
  writeTiff(seq.name(2), 9, 4, 16, Endian::Little, 0, tiffPattern(9, 4, 16, 3));
  writeTiff(seq.name(3), 9, 4, 8, Endian::Little, 0, tiffPattern(9, 4, 8, 4));  // same count, bytes now
  ASSERT_EQ(seq.read(0), 1);
  // Kept to compare addresses after the next read, whose file has the same size but another byte
  // order and strip layout.
  const std::uint16_t* first = seq.reader->m_ui16Data;
  ASSERT_EQ(seq.read(1), 1);
  EXPECT_EQ(seq.reader->m_ui16Data, first);  // same size: reused
  expectSameAsReference(seq, seq.name(1));
  Frame frame8x4(8, 4, false, CS_RGB, CP_709, CF_444, SR_FULL, 16, TF_NULL, 1.0f);
  ASSERT_EQ(seq.read(2), 1);
  EXPECT_EQ(seq.reader->m_sampleTotal, 3 * 9 * 4);
  expectSameAsReference(seq, seq.name(2));
  EXPECT_FALSE(seq.reader->deliverFrame(frame8x4));  // a picture of another size is not delivered
  ASSERT_EQ(seq.read(3), 1);
  // The count is still 108, so a check of the count alone would have kept the 16-bit buffer;
  // sample() needs the change to 8-bit storage to be complete.
  EXPECT_EQ(seq.reader->m_ui16Data, nullptr);
  expectSameAsReference(seq, seq.name(3));
}

// Gives the bit pattern of a float, so that comparisons tell 0.0 from -0.0 and are exact. memcpy
// is the well-defined way to reinterpret the bytes.
std::uint32_t bitsOf(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

TEST(InputTIFF, FloatingPointSamplesAsLibtiffDecodesThem) {
  struct {
    int bits;
    Endian endian;
    int rowsPerStrip;
  } cases[] = {{16, Endian::Little, 0}, {16, Endian::Big, 1}, {32, Endian::Little, 1}, {32, Endian::Big, 0},
               {32, Endian::Little, 5}, {16, Endian::Big, 7}};
  const int w = 37, h = 23;
  // The width is tripled because the samples are interleaved: 111 values per row make 37 RGB
  // pixels.
  const std::vector<float> samples = exrPattern(3 * w, h, 5);  // signed, fractional, 0, 1, the smallest half
  for (const auto& c : cases) {
    TiffSequence seq;
    writeTiffFloat(seq.name(0), w, h, c.bits, c.endian, c.rowsPerStrip, samples);
    std::string err;
    ASSERT_EQ(seq.read(0, &err), 1) << err;
    EXPECT_EQ(err, "");
    const InputTIFF& r = *seq.reader;
    EXPECT_TRUE(r.m_holdsFloat);
    EXPECT_TRUE(seq.spec.m_format.m_floatSamples);
    EXPECT_EQ(r.m_planeType[0], c.bits == 16 ? ST_HALF : ST_SINGLE);
    // The depth stays 16 for 32-bit files too; m_planeType is what tells half from single.
    EXPECT_EQ(r.m_planeDepth[0], 16);
    EXPECT_EQ(r.m_data, nullptr);
    EXPECT_EQ(r.m_ui16Data, nullptr);
    const std::vector<float> ref = readTiffFloatReference(seq.name(0));
    std::int64_t differ = 0;
    // The planes hold floats whatever the file's depth, so half samples are compared after
    // widening. Pixel i of plane p is value 3 * i + p of the reference.
    for (std::int64_t i = 0; i < w * h; ++i)
      for (int p = 0; p < 3; ++p) differ += bitsOf(r.m_floatPlane[p][i]) != bitsOf(ref[static_cast<std::size_t>(3 * i + p)]);
    EXPECT_EQ(differ, 0) << c.bits << " bits";
    Frame frame(w, h, true, CS_RGB, CP_709, CF_444, SR_FULL, 16, TF_NULL, 1.0f);
    ASSERT_TRUE(r.deliverFrame(frame));
    // Compares the three planes as one block: 3 * 37 * 23 = 2553 floats of 4 bytes, 10212 bytes.
    EXPECT_EQ(std::memcmp(frame.m_floatData, r.m_floatData, static_cast<std::size_t>(3 * w * h) * 4), 0);
  }
}

// The reads run 0, 1, 2 on one reader: a half picture, a refused one, then an integer one. The
// later checks depend on the state the earlier reads leave.
TEST(InputTIFF, HalfFloatIsLightAndSignedSamplesAreRefused) {
  TiffSequence seq;
  writeTiffFloat(seq.name(0), 2, 1, 16, Endian::Little, 0, {0.5f, 0.5f, 0.5f, 1.0f, 0.25f, 0.0f});
  TiffVariation signedSamples;
  signedSamples.sampleFormat = 2;
  writeTiff(seq.name(1), 2, 1, 16, Endian::Little, 0, {65531, 65531, 65531, 5, 5, 5}, signedSamples);  // -5 and 5
  writeTiff(seq.name(2), 2, 1, 16, Endian::Little, 0, {1, 2, 3, 4, 5, 6});
  ASSERT_EQ(seq.read(0), 1);
  EXPECT_EQ(seq.reader->m_floatPlane[0][0], 0.5f);  // not the code 14336
  // Plane 1, pixel 1 is value 3 * 1 + 1 = 4 of the list, 0.25.
  EXPECT_EQ(seq.reader->m_floatPlane[1][1], 0.25f);
  std::string err;
  EXPECT_EQ(seq.read(1, &err), 0);
  EXPECT_EQ(err, "Signed integer samples (SampleFormat 2) are not supported\n");
  EXPECT_EQ(seq.reader->m_floatPlane[0][0], 0.5f);  // a refused file leaves the planes alone
  // An integer picture of the same size after a floating-point one takes integer buffers.
  ASSERT_EQ(seq.read(2), 1);
  EXPECT_FALSE(seq.reader->m_holdsFloat);
  // The pixel count has not changed, so the switch of buffers must come from the sample kind.
  EXPECT_EQ(seq.reader->m_floatData, nullptr);
  EXPECT_EQ(seq.sample(2, 1), 6u);
}

// InputTIFF itself does not decode LZW. The reader that createInput gives does, so this message
// belongs to the class used alone.
TEST(InputTIFF, CompressedFileIsRefused) {
  TiffSequence seq;
  TiffVariation lzw;
  lzw.compression = 5;
  writeTiff(seq.name(0), 8, 4, 16, Endian::Little, 0, tiffPattern(8, 4, 16, 1), lzw);
  std::string err;
  EXPECT_EQ(seq.read(0, &err), 0);
  EXPECT_EQ(err, "Only uncompressed TIFF files supported. Format 5\n");
}

TEST(InputTIFF, HandMadeDirectories) {
  // The base picture of most cases is 4 x 3 at 16 bits with one row per strip: 36 samples, 72
  // bytes, three strips. A case then changes one thing, so that its message has a single cause.
  const auto rgb = [](bool big = false) { return TiffBuilder::rgb(4, 3, 16, big, 1); };
  struct Case {
    TiffBuilder builder;
    const char* message;  // nullptr: read
  };
  std::vector<Case> cases;
  {
    // A SHORT ImageWidth in a big-endian file sits in the high half of the value field.
    TiffBuilder b = TiffBuilder::rgb(1920, 1, 8, true, 1);
    b.set(256, 3, {1920});
    cases.push_back({b, nullptr});
  }
  // The largest height accepted; the next case is one row more.
  cases.push_back({TiffBuilder::rgb(1, 4320, 8, false, 4320), nullptr});
  {
    TiffBuilder b = TiffBuilder::rgb(1, 4321, 8, false, 4321);
    cases.push_back({b, "readDirectoryEntry:  ImageLength (4321) exceeds builtin maximum of 4320\n"});
  }
  {
    TiffBuilder b = rgb();
    b.set(258, 3, {8, 8, 16});
    cases.push_back({b, "BitsPerSample must be the same for all samples\n"});
  }
  {
    TiffBuilder b = rgb();
    b.set(258, 3, {12, 12, 12});
    cases.push_back({b, "Only 8 or 16 BitsPerSample is supported 12\n"});
  }
  {
    TiffBuilder b = rgb();
    b.set(258, 3, {16});  // one value for all three
    cases.push_back({b, nullptr});
  }
  {
    TiffBuilder b = rgb();
    // Two values fit neither accepted form, which is one value for all samples or one for each of
    // the three.
    b.set(258, 3, {16, 16});
    cases.push_back({b, "BitsPerSample (only [3] supported)\n"});
  }
  {
    TiffBuilder b = rgb(true);
    b.set(259, 3, {5});
    cases.push_back({b, "Only uncompressed TIFF files supported. Format 5\n"});
  }
  {
    TiffBuilder b = rgb();
    b.set(274, 3, {1});
    cases.push_back({b, nullptr});
  }
  {
    TiffBuilder b = rgb();
    b.set(274, 3, {3});
    cases.push_back({b, "Only Orientation 1 is supported\n"});
  }
  {
    TiffBuilder b = rgb();
    b.set(282, 5, {72, 1}).set(283, 5, {72, 1}).set(296, 3, {2});
    cases.push_back({b, nullptr});
  }
  {
    TiffBuilder b = rgb();
    b.set(305, 2, {'k', 'o', 'r', 0});  // an ignored tag of one ASCII word
    b.find(305)->countOverride = 1;
    cases.push_back({b, nullptr});
  }
  {
    TiffBuilder b = rgb();
    b.order = "IM";
    cases.push_back({b, "First two bytes indicate:  Not a TIFF file\n"});
  }
  {
    TiffBuilder b = rgb(true);
    b.arbitrary = 43;
    cases.push_back({b, "ImageFileHeader.arbitrary (43) != 42\n"});
  }
  {
    TiffBuilder b = rgb();
    b.set(262, 3, {1});
    cases.push_back({b, "Only RGB (2) PhotometricInterpretation is supported (1)\n"});
  }
  {
    TiffBuilder b = rgb();
    // BitsPerSample still lists three values here, so the expected message shows that the sample
    // count is what gets reported.
    b.set(277, 3, {4});
    cases.push_back({b, "Only 3 SamplesPerPixel are supported (4)\n"});
  }
  {
    TiffBuilder b = rgb();
    b.set(284, 3, {2});
    cases.push_back({b, "Only PlanarConfiguration 1 (chunky) is supported (2)\n"});
  }
  {
    TiffBuilder b = rgb();
    b.set(278, 4, {1, 1});
    cases.push_back({b, "readDirectoryEntry: RowsPerStrip must have exactly one value (count 2)\n"});
  }
  {
    TiffBuilder b = rgb();
    // Type 5 is a RATIONAL, here 4/1. It is refused by its type, although its value would be the
    // right width.
    b.set(256, 5, {4, 1});
    cases.push_back({b, "readDirectoryEntry: ImageWidth must be a SHORT or LONG value (type 5)\n"});
  }
  const std::pair<std::vector<std::uint32_t>, const char*> sampleFormats[] = {
      {{1, 1, 1}, nullptr},  // unsigned, as without the entry
      {{1}, nullptr},
      {{1, 3, 1}, "SampleFormat must be the same for all samples\n"},
      {{1, 1}, "SampleFormat (only [3] supported)\n"},
      {{4}, "SampleFormat 4 is not supported: only 1 (unsigned integer) and 3 (IEEE floating point) are\n"},
      {{2}, "Signed integer samples (SampleFormat 2) are not supported\n"},
  };
  for (const auto& [values, message] : sampleFormats) {
    TiffBuilder b = rgb();
    b.set(339, 3, values);
    cases.push_back({b, message});
  }
  {
    TiffBuilder b = TiffBuilder::rgb(4, 3, 8, false, 1);
    // Format 3 needs 16 or 32 bits, so the 8 bits that are fine for integers are refused here.
    b.set(339, 3, {3});
    cases.push_back({b, "Only 16 or 32 BitsPerSample are supported for floating-point samples (8)\n"});
  }
  {
    TiffBuilder b = rgb();
    b.set(258, 3, {32, 32, 32});  // unsigned 32-bit samples
    cases.push_back({b, "Only 8 or 16 BitsPerSample is supported 32\n"});
  }
  for (std::uint16_t tag : {256, 257, 258, 273, 279}) {
    TiffBuilder b = rgb();
    b.drop(tag);
    const char* names[] = {"ImageWidth", "ImageLength", "BitsPerSample", "StripOffsets", "StripByteCounts"};
    const int i = tag == 256 ? 0 : tag == 257 ? 1 : tag == 258 ? 2 : tag == 273 ? 3 : 4;
    // Case keeps a bare pointer to its message, so the strings must outlive this loop. They are
    // static, and each tag has its own slot so that a later assignment cannot disturb an earlier
    // pointer.
    static std::string messages[5];
    messages[i] = std::string("readOneFrame: the TIFF file has no ") + names[i] + " entry\n";
    cases.push_back({b, messages[i].c_str()});
  }
  {
    TiffBuilder b = rgb();
    b.find(273)->offsetOverride = 0x7FFFFFF0;  // the offsets array lies outside the file
    cases.push_back({b, "readDirectoryEntry: the 3 values of StripOffsets lie outside the file\n"});
  }
  {
    TiffBuilder b = TiffBuilder::rgb(4, 1, 16, false, 1);
    // One row of 4 pixels needs 24 bytes, but the strip claims 4000. The message names offset 140
    // and not the 8 given here, so the expected text depends on how the builder lays out the file.
    b.set(273, 4, {8}).set(279, 4, {4000});  // a strip running past the end
    cases.push_back({b, "readOneFrame: strip 0 (offset 140, 4000 bytes) lies outside the file\n"});
  }
  {
    TiffBuilder b = rgb();
    b.find(279)->values.pop_back();
    cases.push_back({b, "readOneFrame: the TIFF file has 3 strip offsets but 2 strip byte counts\n"});
  }
  {
    TiffBuilder b = rgb();
    // Taking 2 bytes from the last count leaves 70 of the 72 bytes, or 35 samples.
    b.find(279)->values.back() -= 2;  // one sample short
    cases.push_back({b, "readOneFrame: the strips hold 35 samples, fewer than the 36 of the picture\n"});
  }
  {
    // Strips may overlap, but the bytes they share count once: three strips on the same
    // 24 bytes hold the picture's 36 samples only by repeating them.
    TiffBuilder b = TiffBuilder::rgb(4, 3, 16, false, 3);
    // The counts add up to 72 bytes, exactly enough, so a check of the sum would accept this file.
    b.set(273, 4, {8, 8, 8}).set(279, 4, {24, 24, 24}).set(278, 4, {1});
    cases.push_back(
        {b, "readOneFrame: the strips cover 24 distinct bytes of the file, fewer than the 72 the picture's samples "
            "need\n"});
  }
  {
    // Out of order, partly overlapping: [60, 84), [8, 32) and [40, 64) cover 68 bytes.
    TiffBuilder b = TiffBuilder::rgb(4, 3, 16, false, 3);
    // In order of offset, [8, 32) gives 24 bytes, and [40, 64) joined with [60, 84) gives 44,
    // together 68. The 4 shared bytes count once.
    b.set(273, 4, {60, 8, 40}).set(279, 4, {24, 24, 24}).set(278, 4, {1});
    cases.push_back(
        {b, "readOneFrame: the strips cover 68 distinct bytes of the file, fewer than the 72 the picture's samples "
            "need\n"});
  }
  {
    TiffBuilder b = TiffBuilder::rgb(1, 4320, 8, false, 1);  // 4320 strips of one line: the maximum
    cases.push_back({b, nullptr});
  }
  {
    TiffBuilder b = TiffBuilder::rgb(1, 2, 8, false, 1);
    // The limit is on the number of strips, so the directory is refused while its entries are
    // read, before strips and picture are compared.
    b.set(273, 4, std::vector<std::uint32_t>(4321, 8)).set(279, 4, std::vector<std::uint32_t>(4321, 1));
    cases.push_back({b, "readDirectoryEntry: StripOffsets has 4321 values, more than the builtin maximum of 4320 strips\n"});
  }
  {
    TiffBuilder b = TiffBuilder::rgb(1, 2, 8, false, 2);
    // The picture needs 1 * 2 * 3 = 6 samples, but the expected message puts the room at 12.
    // Thirteen strips of one byte are the first total above that.
    b.set(273, 4, std::vector<std::uint32_t>(13, 8)).set(279, 4, std::vector<std::uint32_t>(13, 1));
    cases.push_back({b, "readOneFrame: the strips hold 13 samples, more than the 12 there is room for\n"});
  }
  {
    TiffBuilder b = rgb();
    b.set(256, 4, {0});
    cases.push_back({b, "readOneFrame: the TIFF picture is empty (0 x 3)\n"});
  }
  {
    TiffBuilder b = rgb();
    // This width would become -1 in a signed 32-bit integer. The message has to show the unsigned
    // value, and the picture must be refused before any size is computed from it.
    b.set(256, 4, {0xFFFFFFFFu});
    cases.push_back({b,
                     "readOneFrame: picture size out of range: the picture is 4294967295 x 3 pixels; Korvane reads "
                     "at most 65536 in either direction\n"});
  }
  // Each case gets a fresh directory and reader, so no buffer or format from an earlier case can
  // hide a failure.
  for (auto& c : cases) {
    TiffSequence seq;
    writeBytes(seq.name(0), c.builder.bytes());
    std::string err;
    const int result = seq.read(0, &err);
    EXPECT_EQ(result, c.message ? 0 : 1) << err;
    // An accepted file must print nothing at all.
    EXPECT_EQ(err, c.message ? c.message : "");
    if (result == 1) {
      // Every accepted hand-made file holds sample i = (7 i + 3) masked to its depth.
      const InputTIFF& r = *seq.reader;
      // The depth chooses the mask: at 8 bits, sample 40 is (7 * 40 + 3) & 255 = 27.
      const int bits = r.m_planeDepth[0];
      const std::int64_t pixels = r.m_planeSamples[0];
      std::int64_t differ = 0;
      for (std::int64_t i = 0; i < pixels; ++i)
        for (int p = 0; p < 3; ++p) differ += seq.sample(p, i) != TiffBuilder::expectedSample(3 * i + p, bits);
      EXPECT_EQ(differ, 0);
      EXPECT_EQ(r.m_planeWidth[0], static_cast<int>(c.builder.find(256)->values[0]));
    }
  }
}

TEST(InputTIFF, EntriesOfTagsNotUsedAreSkippedWhateverTheirTypeAndCount) {
  // Every type TIFF defines and one it does not, with one value, several, or more than
  // any file holds at an offset outside the file: nothing of it is read.
  const std::uint16_t types[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17, 18, 99};
  // One reader takes all 51 files (17 types, 3 counts) in turn, so a skipped entry must not upset
  // the next read either.
  TiffSequence seq;
  int n = 0;
  for (const std::uint16_t type : types) {
    for (const std::int64_t count : {std::int64_t{1}, std::int64_t{9}, std::int64_t{0xFFFFFFFF}}) {
      // The parity of the type chooses the byte order, big-endian for even types, so both orders
      // occur without another loop.
      TiffBuilder b = TiffBuilder::rgb(4, 3, 16, type % 2 == 0, 1);
      b.set(305, type, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
      // Eighteen values are supplied, but the entry declares 1, 9 or 4294967295. The last count
      // could never be held in the file, and its offset is moved outside as well.
      b.find(305)->countOverride = count;
      if (count > 9) b.find(305)->offsetOverride = 0x7FFFFFF0;
      b.set(34675, type, {0}).set(700, type, {0});  // the ICC profile and XMP tags
      b.find(34675)->countOverride = count;
      // This offset points past the end for any count, so following it would fail the read.
      b.find(700)->offsetOverride = 0xFFFFFFFF;
      writeBytes(seq.name(n), b.bytes());
      std::string err;
      // n moves on here, after the file was written under the same number.
      ASSERT_EQ(seq.read(n++, &err), 1) << "type " << type << " count " << count << ": " << err;
      EXPECT_EQ(err, "");
      for (std::int64_t i = 0; i < 12; ++i)
        for (int p = 0; p < 3; ++p) EXPECT_EQ(seq.sample(p, i), TiffBuilder::expectedSample(3 * i + p, 16));
    }
  }
}

// Each file stops a little later than the one before: in the byte order mark, in the 8-byte
// header, before the directory, and inside it. The last declares 3 entries of 12 bytes, but 2
// bytes follow its entry count.
TEST(InputTIFF, ShortFiles) {
  struct {
    std::vector<std::uint8_t> bytes;
    const char* message;
  } cases[] = {
      {{}, "First two bytes indicate:  Not a TIFF file\n"},
      {{'I'}, "First two bytes indicate:  Not a TIFF file\n"},
      {{'M', 'M', 0, 42, 0}, "The TIFF file (5 bytes) is shorter than its header\n"},
      {{'I', 'I', 42, 0, 200, 0, 0, 0}, "The image file directory (offset 200) lies outside the file\n"},
      {{'I', 'I', 42, 0, 8, 0, 0, 0, 3, 0, 1, 1}, "The image file directory (offset 8, 3 entries) runs past the end of the file\n"},
  };
  for (const auto& c : cases) {
    TiffSequence seq;
    writeBytes(seq.name(0), c.bytes);
    std::string err;
    EXPECT_EQ(seq.read(0, &err), 0);
    EXPECT_EQ(err, c.message);
  }
}

TEST(InputTIFF, LineSplitOverStrips) {
  // Strips that do not end on a line (and one ending inside a pixel) give the same picture.
  TiffBuilder b = TiffBuilder::rgb(5, 4, 16, true, 4);
  // A copy, because b.strips is replaced below while the iterators still point into the old bytes.
  const std::vector<std::uint8_t> strip = b.strips[0];
  // The picture has 5 * 4 * 3 * 2 = 120 bytes, 30 per line. The cut at 14 falls after 7 samples,
  // in the third pixel, and the one at 70 after 35, in the third line. Both are even, so no 16-bit
  // sample is split.
  b.strips = {std::vector<std::uint8_t>(strip.begin(), strip.begin() + 14),
              std::vector<std::uint8_t>(strip.begin() + 14, strip.begin() + 70),
              std::vector<std::uint8_t>(strip.begin() + 70, strip.end())};
  // The byte counts are 14, 56 and 50. The zero offsets are placeholders: the samples can match
  // only if bytes() puts the real strip positions in their place.
  b.set(273, 4, {0, 0, 0}).set(279, 4, {14, 56, static_cast<std::uint32_t>(strip.size() - 70)});
  TiffSequence seq;
  writeBytes(seq.name(0), b.bytes());
  std::string err;
  ASSERT_EQ(seq.read(0, &err), 1) << err;
  for (std::int64_t i = 0; i < 20; ++i)
    for (int p = 0; p < 3; ++p) EXPECT_EQ(seq.sample(p, i), TiffBuilder::expectedSample(3 * i + p, 16));
}
