// The DPX reader against the codes written by the test writer in every depth, packing
// and byte order, against hand-computed words of the standard layouts, against
// ffmpeg's decoding where the tool is installed, and against broken headers.
#include "input/input_dpx.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/parallel.h"
#include "input/input_test_util.h"
#include "support/dpx_fixtures.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

using namespace korvane;
using namespace korvane::fixtures;
using korvane::testing_input::numberedName;
using korvane::testing_input::numberedSpec;

namespace {

// A temporary directory of numbered pictures with one reader that stays alive across reads, so
// tests can see what one picture leaves for the next. The members must keep this order: spec is
// built from dir, and reader from spec and source.
struct DpxSequence {
  korvane::testing::TempDir dir;
  VideoFileSpec spec = numberedSpec(dir.file("pic_"), ".dpx", FT_DPX);
  FrameDescriptor source;
  std::unique_ptr<Input> reader{createInput(spec, source)};

  std::string name(int n) const { return numberedName(dir.file("pic_"), n, ".dpx"); }
  // Only stderr is captured here, so a caller may capture stdout around the call. The defer flag
  // is set on each call, so the mode of an earlier read does not carry over. The closed handle is
  // checked after refused files too.
  int read(int n, std::string* err = nullptr, bool defer = false) {
    reader->m_deferSamples = defer;
    ::testing::internal::CaptureStderr();
    const int result = reader->readOneFrame(spec, n, 0, 0);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    if (err) *err = printed;
    EXPECT_EQ(spec.m_fileHandle, -1);
    return result;
  }
  // Code of component c at pixel i, counted row after row without gaps. The reader holds 8-bit
  // pictures in m_data and deeper ones in the 16-bit planes, so a null m_data selects the latter.
  std::uint32_t code(int c, std::int64_t i) const {
    return reader->m_data ? reader->m_dataPlane[c][i] : reader->m_ui16Plane[c][i];
  }
  // Pixels whose planes differ from the interleaved codes.
  std::int64_t differences(const std::vector<std::uint16_t>& codes) const {
    // Counts mismatches over the plane size the reader reports. The expected codes are
    // interleaved, the planes are not: green of pixel 2 is codes[7] but index 2 of plane 1.
    std::int64_t differ = 0;
    const std::int64_t pixels = std::int64_t{reader->m_planeWidth[0]} * reader->m_planeHeight[0];
    for (std::int64_t i = 0; i < pixels; ++i)
      for (int c = 0; c < 3; ++c) differ += code(c, i) != codes[static_cast<std::size_t>(3 * i + c)];
    return differ;
  }
};

// A sample depth with the value of the header's packing field: 0 is packed, 1 method A, 2 method
// B. The text serves only for failure traces.
struct Layout {
  const char* what;
  int bits;
  int packing;
};

// DeferredBandsThroughCodeTablesAndPicks picks entries 0, 1, 6 and 7 by index, so inserting or
// reordering rows changes what that test covers.
constexpr Layout kLayouts[] = {{"8-bit", 8, 0},           {"10-bit method A", 10, 1}, {"10-bit method B", 10, 2},
                               {"10-bit packed", 10, 0},  {"12-bit method A", 12, 1}, {"12-bit method B", 12, 2},
                               {"12-bit packed", 12, 0},  {"16-bit", 16, 0}};

// Turns a layout into the test writer's settings; whatever is not set here, such as the transfer
// code, keeps the writer's default. The padding is in bytes after each line.
DpxVariation variation(const Layout& l, bool big, std::uint32_t padding = 0) {
  DpxVariation v;
  v.bits = l.bits;
  v.packing = l.packing;
  v.bigEndian = big;
  v.linePadding = padding;
  return v;
}

}  // namespace

// Writes 8 layouts x 2 byte orders x 3 paddings, 48 files in all, and reads each one both normally
// and deferred. As an example of a line ending inside a word, 37 pixels of packed 10-bit RGB are
// 1110 bits, 34 words and 22 bits.
TEST(InputDPX, CodesOfEveryLayoutByteOrderAndPadding) {
  // 37 pixels make lines whose packed samples end inside a word; 40 lines make the
  // deferred decode take several bands.
  const int w = 37, h = 40;
  for (const Layout& l : kLayouts) {
    for (const bool big : {true, false}) {
      // Padding longer than a line is skipped line by line.
      for (const std::uint32_t padding : {0u, 6u, 300u}) {
        SCOPED_TRACE(std::string(l.what) + (big ? " big-endian" : " little-endian") + " padding " +
                     std::to_string(padding));
        DpxSequence seq;
        // The seed changes with depth and padding, so neighbouring cases do not share a picture.
        // The longest line here holds 37 x 6 = 222 bytes of samples, which makes the padding of
        // 300 longer than a line in every layout.
        const auto codes = tiffPattern(w, h, l.bits, l.bits + static_cast<int>(padding));
        writeDpx(seq.name(0), w, h, codes, variation(l, big, padding));
        for (const bool defer : {false, true}) {
          std::string err;
          ASSERT_EQ(seq.read(0, &err, defer), 1) << err;
          EXPECT_EQ(err, "");
          EXPECT_EQ(seq.reader->m_samplesDeferred, defer);
          // After a deferred read this call is what fills the planes. After a normal read there is
          // nothing left to decode, and it must still return true and leave the codes right.
          ASSERT_TRUE(seq.reader->decodeIntoPlanes());
          EXPECT_EQ(seq.differences(codes), 0);
        }
        const Input& r = *seq.reader;
        EXPECT_EQ(r.m_chroma, CF_444);
        EXPECT_EQ(r.m_planeDepth[0], l.bits);
        // The total covers all three planes: 3 x 37 x 40 = 4440 samples.
        EXPECT_EQ(r.m_sampleTotal, 3 * w * h);
        EXPECT_EQ(r.m_data != nullptr, l.bits == 8);
        EXPECT_EQ(seq.spec.m_format.m_bitDepth[2], l.bits);
        EXPECT_FALSE(seq.spec.m_format.m_floatSamples);
      }
    }
  }
}

TEST(InputDPX, WordsAsTheStandardLaysThemOut) {
  // One pixel each: the writer's bytes are the standard's, and the reader takes them back.
  struct {
    Layout layout;
    bool big;
    std::vector<std::uint16_t> rgb;
    // Expected bytes after the header, filled with zeros to a whole 32-bit word. For the first
    // case 1023 << 22 is 0xFFC00000 and 512 << 2 is 0x800, so the word is 0xFFC00800, stored
    // big-endian as FF C0 08 00.
    std::vector<std::uint8_t> data;
  } cases[] = {
      // R in bits 31-22, G in 21-12, B in 11-2.
      {{"10-bit method A", 10, 1}, true, {1023, 0, 512}, {0xFF, 0xC0, 0x08, 0x00}},
      // R in bits 29-20, G in 19-10, B in 9-0.
      {{"10-bit method B", 10, 2}, false, {1, 2, 3}, {0x03, 0x08, 0x10, 0x00}},
      // From the low bits up: R in 11-0, G in 23-12, B's low 8 bits in 31-24, its top 4 in the next word.
      {{"12-bit packed", 12, 0}, false, {0xABC, 0x123, 0x456}, {0xBC, 0x3A, 0x12, 0x56, 0x04, 0, 0, 0}},
      {{"12-bit method A", 12, 1}, true, {0xABC, 0x001, 0xFFF}, {0xAB, 0xC0, 0x00, 0x10, 0xFF, 0xF0, 0, 0}},
      {{"12-bit method B", 12, 2}, true, {0xABC, 0x001, 0xFFF}, {0x0A, 0xBC, 0x00, 0x01, 0x0F, 0xFF, 0, 0}},
      {{"16-bit", 16, 0}, false, {0x1234, 0xFFFF, 0x0001}, {0x34, 0x12, 0xFF, 0xFF, 0x01, 0x00, 0, 0}},
      {{"8-bit", 8, 0}, true, {1, 2, 255}, {1, 2, 255, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout.what);
    const std::vector<std::uint8_t> bytes = dpxBytes(1, 1, c.rgb, variation(c.layout, c.big));
    // The writer puts the picture data at byte 2048. Checking its bytes against hand-made ones
    // keeps writer and reader from agreeing on a shared mistake.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 2048, bytes.end()), c.data);
    DpxSequence seq;
    writeBytes(seq.name(0), bytes);
    ASSERT_EQ(seq.read(0), 1);
    EXPECT_EQ(seq.differences(c.rgb), 0);
    if (c.layout.bits == 8 || c.layout.bits == 16) {
      // Bytes and 16-bit words lie alike whatever the packing field says.
      std::vector<std::uint8_t> unset = bytes;
      // All bits set marks a DPX header field as undefined. Depths 10 and 12 are left out because
      // their layout depends on this field.
      patchDpx(unset, DpxField::kPacking, 2, 0xFFFF);
      writeBytes(seq.name(1), unset);
      ASSERT_EQ(seq.read(1), 1);
      EXPECT_EQ(seq.differences(c.rgb), 0);
    }
  }
}

TEST(InputDPX, HeaderCodesInTheFileInformation) {
  DpxSequence seq;
  DpxVariation v;
  v.transfer = 17;
  v.colorimetric = 14;
  writeDpx(seq.name(0), 4, 2, tiffPattern(4, 2, 10, 1), v);
  // The same settings object is changed for the second file, so each field that should differ has
  // to be set again.
  v.bits = 12;
  v.packing = 0;
  v.bigEndian = false;
  v.transfer = 200;
  v.colorimetric = 255;
  writeDpx(seq.name(1), 4, 2, tiffPattern(4, 2, 12, 1), v);
  ASSERT_EQ(seq.read(0), 1);
  EXPECT_EQ(seq.reader->m_fileInfo,
            "DPX (built-in reader), 10-bit method A, big-endian, transfer: ITU-R BT.2100 PQ (SMPTE ST 2084) (17), "
            "colorimetric: ITU-R BT.2020 (14)\n");
  // The text must describe the second picture alone: each read replaces the information instead of
  // adding to it.
  ASSERT_EQ(seq.read(1), 1);
  EXPECT_EQ(seq.reader->m_fileInfo,
            "DPX (built-in reader), 12-bit packed, little-endian, transfer: unknown (200), colorimetric: undefined "
            "(255)\n");
}

TEST(InputDPX, SamplesAsFfmpegDecodesThem) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  // ffmpeg's own pixel formats for each depth, so that it hands over the file's codes.
  struct {
    Layout layout;
    bool big;
    const char* pixelFormat;
  } cases[] = {
      {{"8-bit", 8, 0}, true, "rgb24"},
      {{"8-bit", 8, 0}, false, "rgb24"},
      {{"10-bit method A", 10, 1}, true, "gbrp10le"},
      {{"10-bit method A", 10, 1}, false, "gbrp10le"},
      {{"10-bit method B", 10, 2}, true, "gbrp10le"},
      {{"12-bit method A", 12, 1}, true, "gbrp12le"},
      {{"12-bit method B", 12, 2}, false, "gbrp12le"},
      {{"12-bit packed", 12, 0}, false, "gbrp12le"},  // ffmpeg reads packed 12 bits little-endian only
      {{"16-bit", 16, 0}, true, "rgb48le"},
      {{"16-bit", 16, 0}, false, "rgb48le"},
  };
  const int w = 40, h = 6;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.layout.what) + (c.big ? " big-endian" : " little-endian"));
    DpxSequence seq;
    const auto codes = tiffPattern(w, h, c.layout.bits, 7);
    writeDpx(seq.name(0), w, h, codes, variation(c.layout, c.big));
    const std::string raw = seq.dir.file("decoded.raw");
    // The -nostdin option keeps ffmpeg off the test's input. The deeper output formats are
    // little-endian whatever the order in the file, so one way of reading the raw samples serves
    // all cases.
    const std::string command = "ffmpeg -nostdin -v error -y -i '" + seq.name(0) + "' -f rawvideo -pix_fmt " +
                                c.pixelFormat + " '" + raw + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<std::uint8_t> bytes = readBytes(raw);
    ASSERT_EQ(seq.read(0), 1);
    const std::int64_t pixels = w * h;
    const bool planar = c.pixelFormat[0] == 'g';
    const int sampleBytes = c.layout.bits == 8 ? 1 : 2;
    // Has to stop the test on a mismatch, since the loop below indexes bytes by this size: 720
    // bytes for 8-bit pictures, 1440 for the others, where 10- and 12-bit codes also take two
    // bytes.
    ASSERT_EQ(static_cast<std::int64_t>(bytes.size()), 3 * pixels * sampleBytes);
    const auto sample = [&](std::int64_t at) {
      return sampleBytes == 1 ? bytes[static_cast<std::size_t>(at)]
                              : bytes[static_cast<std::size_t>(2 * at)] | bytes[static_cast<std::size_t>(2 * at + 1)] << 8;
    };
    std::int64_t differ = 0;
    for (std::int64_t i = 0; i < pixels; ++i) {
      // For planar output (k + 2) % 3 maps R, G, B to planes 2, 0, 1. Red of pixel 5 is then at 2
      // x 240 + 5 = 485, against 15 in interleaved output.
      for (int k = 0; k < 3; ++k) {
        // Planar formats keep G, B, R.
        const std::int64_t at = planar ? ((k + 2) % 3) * pixels + i : 3 * i + k;
        differ += seq.code(k, i) != static_cast<std::uint32_t>(sample(at));
      }
    }
    EXPECT_EQ(differ, 0);
  }
}

TEST(InputDPX, RefusesWhatItCannotReadInOneLine) {
  const int w = 16, h = 8;
  // An intact 10-bit picture with one word per pixel: 2048 + 16 x 8 x 4 = 2560 bytes. The edits
  // below each break one thing in a copy of it, and losing a single byte already makes it too
  // short.
  const std::vector<std::uint8_t> good = dpxBytes(w, h, tiffPattern(w, h, 10, 3));
  using Edit = std::function<void(std::vector<std::uint8_t>&)>;
  const auto field = [](std::size_t at, int size, std::uint32_t v) -> Edit {
    return [=](std::vector<std::uint8_t>& b) { patchDpx(b, at, size, v); };
  };
  // DPX states the start of the picture data twice, for the file and for the image element. Both
  // are set alike so that neither still points at the real data.
  const auto both = [&](std::uint32_t v) -> Edit {
    return [=](std::vector<std::uint8_t>& b) {
      patchDpx(b, DpxField::kImageOffset, 4, v);
      patchDpx(b, DpxField::kDataOffset, 4, v);
    };
  };
  struct {
    const char* what;
    Edit edit;
    const char* message;
  } cases[] = {
      {"not a DPX", field(0, 4, 0x53445059), "not a DPX file"},
      {"header cut", [](auto& b) { b.resize(1000); }, "is shorter than its header (1408 bytes)"},
      {"last line cut", [](auto& b) { b.pop_back(); }, "cannot hold the 16 x 8 picture it claims"},
      {"no lines", [](auto& b) { b.resize(2048 + 4); }, "cannot hold the 16 x 8 picture it claims"},
      {"more lines than the file holds", field(DpxField::kHeight, 4, 60000), "cannot hold the 16 x 60000 picture"},
      {"line padding the file cannot hold", field(DpxField::kLinePadding, 4, 0x7FFFFFFF), "cannot hold the 16 x 8"},
      {"YCbCr 4:2:2", field(DpxField::kDescriptor, 1, 100), "YCbCr DPX pictures (descriptor 100) are not supported"},
      {"YCbCr 4:4:4", field(DpxField::kDescriptor, 1, 102), "YCbCr DPX pictures (descriptor 102) are not supported"},
      {"RGBA", field(DpxField::kDescriptor, 1, 51), "only RGB DPX pictures (descriptor 50) are supported (descriptor 51)"},
      {"signed", field(DpxField::kSign, 4, 1), "signed DPX samples are not supported"},
      {"32-bit float", field(DpxField::kBits, 1, 32), "DPX bit depth 32 is not supported"},
      {"packing 3", field(DpxField::kPacking, 2, 3), "DPX packing 3 is not supported"},
      {"run-length encoded", field(DpxField::kEncoding, 2, 1), "run-length encoded DPX pictures are not supported"},
      {"orientation 1", field(DpxField::kOrientation, 2, 1), "only DPX orientation 0"},
      {"no image element", field(DpxField::kElements, 2, 0), "has 0 image elements"},
      {"nine image elements", field(DpxField::kElements, 2, 9), "has 9 image elements"},
      {"data inside the header", both(100), "image data offset (100) does not lie between the header"},
      {"data past the end", both(0x7FFFFFF0), "image data offset (2147483632) does not lie between"},
      {"no offset at all", both(0), "image data offset (0) does not lie between"},
      {"wider than the limit", field(DpxField::kWidth, 4, 70000), "65536 in either direction"},
      {"empty picture", field(DpxField::kWidth, 4, 0), "at least 1 x 1"},
      {"more pixels than the limit",
       [](auto& b) {
         // Each side is just within the 65536 limit, so only the product, 4294967296 pixels, can
         // be refused. The file is far too short as well, but the expected message is the one
         // about the pixel count.
         patchDpx(b, DpxField::kWidth, 4, 65536);
         patchDpx(b, DpxField::kHeight, 4, 65536);
       },
       "pixels in all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh reader for each case: the null buffer checks at the end would mean nothing if an
    // earlier picture had been read.
    DpxSequence seq;
    std::vector<std::uint8_t> bytes = good;
    c.edit(bytes);
    writeBytes(seq.name(0), bytes);
    std::string err;
    EXPECT_EQ(seq.read(0, &err), 0);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // Refused before anything was sized by the picture.
    EXPECT_EQ(seq.reader->m_ui16Data, nullptr);
    EXPECT_EQ(seq.reader->m_data, nullptr);
  }
}

TEST(InputDPX, DirectoryAndMissingFile) {
  DpxSequence seq;
  // A directory takes the name of picture 0, and picture 1 is never written. Both failures are
  // reported on stdout by the file opening, unlike the header refusals, which go to stderr.
  ASSERT_EQ(::mkdir(seq.name(0).c_str(), 0700), 0);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(seq.read(0), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "openFrameFile: " + seq.name(0) + " is a directory\n");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(seq.read(1), 0);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("openFrameFile: cannot open file"), std::string::npos);
}

TEST(InputDPX, BuffersFollowTheSampleCountAndKindAndSurviveARefusal) {
  DpxSequence seq;
  DpxVariation ten;
  DpxVariation eight = ten;
  eight.bits = 8;
  const auto first = tiffPattern(8, 4, 10, 1);
  writeDpx(seq.name(0), 8, 4, first, ten);
  writeDpx(seq.name(1), 8, 4, tiffPattern(8, 4, 10, 2), ten);
  // Both shapes hold 96 samples, so a buffer kept on the count alone would be of the wrong kind
  // here.
  writeDpx(seq.name(2), 4, 8, tiffPattern(4, 8, 8, 3), eight);  // same count, bytes now
  writeBytes(seq.name(3), {'S', 'D', 'P', 'X'});
  ASSERT_EQ(seq.read(0), 1);
  // Kept only to compare addresses; it must not be read through once a picture of another kind has
  // been loaded.
  const std::uint16_t* words = seq.reader->m_ui16Data;
  ASSERT_EQ(seq.read(1), 1);
  EXPECT_EQ(seq.reader->m_ui16Data, words);  // same size: reused
  ASSERT_EQ(seq.read(2), 1);
  EXPECT_EQ(seq.reader->m_ui16Data, nullptr);
  ASSERT_NE(seq.reader->m_data, nullptr);
  EXPECT_EQ(seq.reader->m_planeWidth[0], 4);
  EXPECT_EQ(seq.differences(tiffPattern(4, 8, 8, 3)), 0);
  // A refused file leaves the planes as they were.
  EXPECT_EQ(seq.read(3), 0);
  EXPECT_EQ(seq.differences(tiffPattern(4, 8, 8, 3)), 0);
}

TEST(InputDPX, DeferredBandsThroughCodeTablesAndPicks) {
  // Bands decoded on four threads at once, through per-code tables into float rows, with
  // every third sample of every second row through byte tables: the values of the
  // normal read's codes, and nothing written beside the rows.
  const int saved = threadCount();
  // Set before the reads because decodeRows refuses calls from more threads than there were at the
  // read. The setting is global, hence the restore at the end.
  setThreadCount(4);
  std::vector<float> tables[3];
  std::vector<std::uint8_t> bytes[3];
  for (int c = 0; c < 3; ++c) {
    for (int code = 0; code < 65536; ++code) {
      // Every value is at least 0.25 and exact in a float, up to 196605.25, so == can be used and
      // the guard value -1 cannot occur. The byte tables wrap: code 300 in plane 1 gives 901,
      // stored as 133.
      tables[c].push_back(static_cast<float>(code) * (c + 1) + 0.25f);
      bytes[c].push_back(static_cast<std::uint8_t>(code * (2 * c + 1) + code / 256));
    }
  }
  const int w = 61, h = 45;
  // Stride 64 leaves 3 guard floats after each row. The pick has 22 rows of 21 samples, x = 0 to
  // 60; row 44 is even but would be pick row 22, so it must be left out.
  const std::int64_t stride = w + 3, pickRows = h / 2, pickCount = (w + 2) / 3;
  for (const Layout& l : {kLayouts[0], kLayouts[1], kLayouts[6], kLayouts[7]}) {
    SCOPED_TRACE(l.what);
    DpxSequence seq;
    writeDpx(seq.name(0), w, h, tiffPattern(w, h, l.bits, 5), variation(l, false, 2));
    ASSERT_EQ(seq.read(0, nullptr, true), 1);
    std::vector<float> rows[3];
    std::vector<std::uint8_t> picked[3];
    for (int c = 0; c < 3; ++c) {
      rows[c].assign(static_cast<std::size_t>(stride * h), -1.0f);
      // One byte more than the 22 x 21 = 462 picked samples, as a guard against writing past the
      // end.
      picked[c].assign(static_cast<std::size_t>(pickRows * pickCount + 1), 0xA5);
    }
    int failed = 0;
#pragma omp parallel for num_threads(4) schedule(dynamic, 1) reduction(+ : failed)
    for (int y = 0; y < h; y += 4) {
      RowTarget t;
      for (int c = 0; c < 3; ++c) {
        // The float rows start at the band's own first row, while the pick's destination below is
        // the start of the whole pick for every band, so decodeRows has to place picked rows by
        // their picture row.
        t.f[c] = rows[c].data() + y * stride;
        t.value[c] = tables[c].data();
        t.pick.value[c] = bytes[c].data();
        t.pick.dst[c] = picked[c].data();
      }
      t.stride = stride;
      t.pick.step = 3;
      t.pick.rowStep = 2;
      t.pick.rows = pickRows;
      t.pick.count = pickCount;
      // Failures are summed through the reduction and checked after the loop. The last band is row
      // 44 alone.
      failed += !seq.reader->decodeRows(y, std::min(h, y + 4), t);
    }
    EXPECT_EQ(failed, 0);
    ASSERT_EQ(seq.read(0), 1);
    std::int64_t differ = 0, guards = 0;
    for (int c = 0; c < 3; ++c) {
      for (std::int64_t y = 0; y < h; ++y) {
        for (std::int64_t x = 0; x < stride; ++x) {
          const float v = rows[c][static_cast<std::size_t>(y * stride + x)];
          if (x >= w) {
            guards += v != -1.0f;
            continue;
          }
          const auto code = static_cast<std::size_t>(seq.code(c, y * w + x));
          differ += v != tables[c][code];
          if (y % 2 == 0 && y / 2 < pickRows && x % 3 == 0) {
            // Row 6, sample 9 of the picture is row 3, sample 3 of the pick, at 3 x 21 + 3 = 66.
            differ += picked[c][static_cast<std::size_t>(y / 2 * pickCount + x / 3)] != bytes[c][code];
          }
        }
      }
      guards += picked[c].back() != 0xA5;
    }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(guards, 0);
  }
  setThreadCount(saved);
}

TEST(InputDPX, DeferredReadOfAFileCutShortFailsWithOneMessage) {
  DpxSequence seq;
  const int w = 64, h = 40;
  writeDpx(seq.name(0), w, h, tiffPattern(w, h, 10, 9));
  ASSERT_EQ(seq.read(0, nullptr, true), 1);
  auto bytes = readBytes(seq.name(0));
  // The file was whole when it was read, so only the later decoding can notice the cut. It now has
  // 7168 bytes, and rows 20 to 39 are gone.
  bytes.resize(2048 + 20 * w * 4);  // rows 0 to 19 stay
  writeBytes(seq.name(0), bytes);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(seq.reader->decodeIntoPlanes());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "readOneFrame: cannot read the lines of the DPX file, unexpected EOF!\n");
  // The failed decode also ends the deferred state, so the picture is not left waiting for another
  // try.
  EXPECT_FALSE(seq.reader->m_samplesDeferred);
}
