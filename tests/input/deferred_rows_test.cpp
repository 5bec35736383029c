// Deferred decoding: a read that leaves the samples to decodeRows, against the planes a
// normal read of the same file gives, for both readers that decode rows.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/parallel.h"
#include "input/input.h"
#include "input/input_test_util.h"
#include "input/input_yuv.h"
#include "support/image_fixtures.h"
#include "support/library_fixtures.h"
#include "support/temp_dir.h"

using namespace korvane;
using namespace korvane::fixtures;
using korvane::testing_input::ExrBuilder;
using korvane::testing_input::numberedName;
using korvane::testing_input::numberedSpec;
using korvane::testing_input::TiffBuilder;

namespace {

// Threads that decode bands at once; the sequences read with this many.
constexpr int kTeam = 4;

// Writes a picture of the case's size and layout; seeds give different content.
using Writer = std::function<void(const std::string& path, int seed)>;

struct Sequence {
  korvane::testing::TempDir dir;
  bool exr;
  VideoFileSpec spec;
  FrameDescriptor source;
  std::unique_ptr<Input> reader;

  explicit Sequence(bool isExr)
      : exr(isExr), spec(numberedSpec(dir.file("pic_"), isExr ? ".exr" : ".tif", isExr ? FT_EXR : FT_TIFF)) {
    setThreadCount(kTeam);
    reader.reset(createInput(spec, source));
  }
  ~Sequence() { setThreadCount(savedThreads); }
  const int savedThreads = threadCount();
  std::string name(int n) const { return numberedName(dir.file("pic_"), n, exr ? ".exr" : ".tif"); }
  // Result of reading picture n, with everything printed (OpenEXR: stdout, TIFF: stderr).
  int read(int n, bool defer, std::string* printed = nullptr) {
    reader->m_deferSamples = defer;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int result = reader->readOneFrame(spec, n, 0, 0);
    std::string out = ::testing::internal::GetCapturedStdout();
    out += ::testing::internal::GetCapturedStderr();
    if (printed) *printed = out;
    EXPECT_EQ(spec.m_fileHandle, -1);
    return result;
  }
  int sampleBytes() const { return reader->m_holdsFloat ? 4 : reader->m_data != nullptr ? 1 : 2; }
  // Where the planes the reader shows are.
  struct Planes {
    const std::uint8_t* start[3];
    std::int64_t width, height, sampleBytes;
  };
  Planes shown() const {
    Planes p{{}, reader->m_planeWidth[0], reader->m_planeHeight[0], sampleBytes()};
    for (int c = 0; c < 3; ++c) {
      p.start[c] = reader->m_holdsFloat      ? reinterpret_cast<const std::uint8_t*>(reader->m_floatPlane[c])
                   : reader->m_data != nullptr ? reader->m_dataPlane[c]
                                               : reinterpret_cast<const std::uint8_t*>(reader->m_ui16Plane[c]);
    }
    return p;
  }
  const std::uint8_t* planeRow(int c, std::int64_t y) const {
    const Planes p = shown();
    return p.start[c] + y * p.width * p.sampleBytes;
  }
  static std::vector<std::uint8_t> bytesOf(const Planes& p) {
    std::vector<std::uint8_t> all;
    for (int c = 0; c < 3; ++c) all.insert(all.end(), p.start[c], p.start[c] + p.width * p.height * p.sampleBytes);
    return all;
  }
  std::vector<std::uint8_t> planes() const { return bytesOf(shown()); }
};

// Rows of planes 0 to 2 in the caller's buffers, lines `stride` samples apart with a
// guard between them that decodeRows must not touch.
struct Target {
  static constexpr std::uint8_t kGuard = 0xA5;
  std::int64_t width, height, stride, sampleBytes;
  std::vector<float> f[3];
  std::vector<std::uint16_t> w[3];
  std::vector<std::uint8_t> b[3];

  Target(std::int64_t wd, std::int64_t h, int bytes) : width(wd), height(h), stride(wd + 3), sampleBytes(bytes) {
    const auto n = static_cast<std::size_t>(stride * h);
    for (int c = 0; c < 3; ++c) {
      if (bytes == 4) f[c].resize(n);
      if (bytes == 2) w[c].resize(n);
      if (bytes == 1) b[c].resize(n);
      std::memset(bytesOf(c), kGuard, n * static_cast<std::size_t>(bytes));
    }
  }
  std::uint8_t* bytesOf(int c) {
    return sampleBytes == 4   ? reinterpret_cast<std::uint8_t*>(f[c].data())
           : sampleBytes == 2 ? reinterpret_cast<std::uint8_t*>(w[c].data())
                              : b[c].data();
  }
  // Where rows [first, ...) go.
  RowTarget from(std::int64_t first) {
    RowTarget t;
    const auto o = static_cast<std::size_t>(first * stride);
    for (int c = 0; c < 3; ++c) {
      t.f[c] = f[c].empty() ? nullptr : f[c].data() + o;
      t.w[c] = w[c].empty() ? nullptr : w[c].data() + o;
      t.b[c] = b[c].empty() ? nullptr : b[c].data() + o;
    }
    t.stride = stride;
    return t;
  }
  // Lines differing from the planes, and guard bytes overwritten.
  void expectRowsOf(const Sequence& seq) {
    std::int64_t differ = 0, guards = 0;
    const std::int64_t rowBytes = width * sampleBytes;
    for (int c = 0; c < 3; ++c) {
      for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* row = bytesOf(c) + y * stride * sampleBytes;
        differ += std::memcmp(row, seq.planeRow(c, y), static_cast<std::size_t>(rowBytes)) != 0;
        guards += std::count_if(row + rowBytes, row + stride * sampleBytes, [](std::uint8_t v) { return v != kGuard; });
      }
    }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(guards, 0);
  }
};

Writer exrFile(int w, int h, std::vector<std::string> names, ExrPixel pixel) {
  return [=](const std::string& path, int seed) {
    std::vector<fixtures::ExrChannel> channels;
    for (std::size_t k = 0; k < names.size(); ++k)
      channels.push_back({names[k], exrPattern(w, h, 10 * seed + static_cast<int>(k))});
    writeExr(path, w, h, channels, pixel);
  };
}

// A file only the library reads: `compression` (an Imf::Compression code), the data
// window at x0, y0 and equal to the display window unless `inset` moves the display
// window one sample out on every side; tiles of `tileSize` when it is not 0.
Writer exrLibraryFile(int w, int h, std::vector<std::string> names, ExrPixel pixel, int compression, int x0 = 0,
                      int y0 = 0, bool inset = false, int tileSize = 0) {
  return [=](const std::string& path, int seed) {
    std::vector<fixtures::ExrChannel> channels;
    for (std::size_t k = 0; k < names.size(); ++k)
      channels.push_back({names[k], exrPattern(w, h, 10 * seed + static_cast<int>(k))});
    ExrPart part = exrPart(w, h, channels, pixel, compression);
    const int window[4] = {x0, y0, x0 + w - 1, y0 + h - 1};
    const int out = inset ? 1 : 0;
    for (int i = 0; i < 4; ++i) {
      part.dataWindow[i] = window[i];
      part.displayWindow[i] = window[i] + (i < 2 ? -out : out);
    }
    part.tileSize = tileSize;
    writeExrParts(path, {part});
  };
}

Writer tiffFile(int w, int h, int bits, Endian endian, int rowsPerStrip) {
  return [=](const std::string& path, int seed) {
    writeTiff(path, w, h, bits, endian, rowsPerStrip, tiffPattern(w, h, bits, seed));
  };
}

Writer tiffFloatFile(int w, int h, int bits, Endian endian, int rowsPerStrip) {
  return [=](const std::string& path, int seed) {
    writeTiffFloat(path, w, h, bits, endian, rowsPerStrip, exrPattern(3 * w, h, seed));
  };
}

// Hand-made bytes as picture 0; other seeds get a plain file of the same picture format.
Writer handMade(std::vector<std::uint8_t> bytes, Writer plain) {
  return [=](const std::string& path, int seed) {
    if (seed == 0) {
      writeBytes(path, bytes);
    } else {
      plain(path, seed);
    }
  };
}

// Line blocks that do not hold one line each.
std::vector<std::uint8_t> exrCutBlocks(int pixelType) {
  ExrBuilder b = ExrBuilder::standard(5, 4, {"B", "G", "R"}, pixelType);
  const int lineBytes = 5 * 3 * (pixelType == 1 ? 2 : 4);
  b.blockSizes = {lineBytes + 7, 1, lineBytes - 8, 2 * lineBytes};
  return b.bytes();
}

// Strips that end inside a line, inside a pixel and (the first) inside a sample, whose
// odd byte is left out of the picture: the strips do not follow each other in samples.
std::vector<std::uint8_t> tiffOddStrips() {
  TiffBuilder b = TiffBuilder::rgb(5, 4, 16, true, 4);
  const std::vector<std::uint8_t> strip = b.strips[0];
  std::vector<std::uint8_t> first(strip.begin(), strip.begin() + 14);
  first.push_back(0xEE);
  b.strips = {first, std::vector<std::uint8_t>(strip.begin() + 14, strip.begin() + 70),
              std::vector<std::uint8_t>(strip.begin() + 70, strip.end())};
  b.set(273, 4, {0, 0, 0}).set(279, 4, {15, 56, static_cast<std::uint32_t>(strip.size() - 70)});
  return b.bytes();
}

// Uneven bands covering [0, h): 1, 4, 2, 7, 3, 1, 4, 2, 7, ... rows.
std::vector<std::int64_t> unevenBands(std::int64_t h) {
  static const std::int64_t sizes[] = {1, 4, 2, 7, 3};
  std::vector<std::int64_t> edges{0};
  for (int i = 0; edges.back() < h; ++i) edges.push_back(std::min(h, edges.back() + sizes[i % 5] * (1 + h / 100)));
  return edges;
}

}  // namespace

TEST(DeferredRows, BandsFromManyThreadsEqualTheNormalRead) {
  struct {
    const char* what;
    bool exr;
    int w, h;
    Writer write;
  } cases[] = {
      {"EXR half RGB", true, 1921, 1081, exrFile(1921, 1081, {"B", "G", "R"}, ExrPixel::Half)},
      {"EXR float ABGR", true, 1921, 1081, exrFile(1921, 1081, {"A", "B", "G", "R"}, ExrPixel::Float)},
      {"EXR half ABGR", true, 37, 11, exrFile(37, 11, {"A", "B", "G", "R"}, ExrPixel::Half)},
      {"EXR float RGB", true, 37, 11, exrFile(37, 11, {"B", "G", "R"}, ExrPixel::Float)},
      {"EXR half 1x1", true, 1, 1, exrFile(1, 1, {"B", "G", "R"}, ExrPixel::Half)},
      {"EXR float ABGR 1x1", true, 1, 1, exrFile(1, 1, {"A", "B", "G", "R"}, ExrPixel::Float)},
      {"EXR half BGRZ", true, 37, 11, exrFile(37, 11, {"B", "G", "R", "Z"}, ExrPixel::Half)},
      {"EXR half Y", true, 37, 11, exrFile(37, 11, {"Y"}, ExrPixel::Half)},
      {"EXR float AY", true, 37, 11, exrFile(37, 11, {"A", "Y"}, ExrPixel::Float)},
      {"EXR half layers", true, 37, 11,
       exrFile(37, 11, {"diffuse.B", "diffuse.G", "diffuse.R", "rgba.A", "rgba.B", "rgba.G", "rgba.R"},
               ExrPixel::Half)},
      // Through the library: bands cross its line blocks (16 lines for ZIP, 32 for PIZ,
      // DWAA and B44) and come in any order on any thread.
      {"EXR ZIP half 1921x1081", true, 1921, 1081, exrLibraryFile(1921, 1081, {"B", "G", "R"}, ExrPixel::Half, 3)},
      {"EXR PIZ float at -3, 5", true, 37, 75, exrLibraryFile(37, 75, {"A", "B", "G", "R"}, ExrPixel::Float, 4, -3, 5)},
      {"EXR DWAA half", true, 37, 75, exrLibraryFile(37, 75, {"B", "G", "R"}, ExrPixel::Half, 8)},
      {"EXR B44 half Y", true, 37, 40, exrLibraryFile(37, 40, {"Y"}, ExrPixel::Half, 6)},
      {"EXR RLE half layer", true, 37, 11,
       exrLibraryFile(37, 11, {"rgba.A", "rgba.B", "rgba.G", "rgba.R"}, ExrPixel::Half, 1)},
      {"TIFF 8 II one strip", false, 37, 23, tiffFile(37, 23, 8, Endian::Little, 0)},
      {"TIFF 8 MM one strip", false, 37, 23, tiffFile(37, 23, 8, Endian::Big, 0)},
      {"TIFF 8 II strip per row", false, 37, 23, tiffFile(37, 23, 8, Endian::Little, 1)},
      {"TIFF 8 MM strip per row", false, 37, 23, tiffFile(37, 23, 8, Endian::Big, 1)},
      {"TIFF 16 II one strip", false, 37, 23, tiffFile(37, 23, 16, Endian::Little, 0)},
      {"TIFF 16 MM one strip", false, 37, 23, tiffFile(37, 23, 16, Endian::Big, 0)},
      {"TIFF 16 II strip per row", false, 37, 23, tiffFile(37, 23, 16, Endian::Little, 1)},
      {"TIFF 16 MM strip per row", false, 37, 23, tiffFile(37, 23, 16, Endian::Big, 1)},
      {"TIFF 16 II 1921x1081", false, 1921, 1081, tiffFile(1921, 1081, 16, Endian::Little, 7)},
      {"TIFF 8 MM 1x1", false, 1, 1, tiffFile(1, 1, 8, Endian::Big, 1)},
      {"TIFF 16 odd strips", false, 5, 4, handMade(tiffOddStrips(), tiffFile(5, 4, 16, Endian::Big, 0))},
      {"TIFF half II strip per row", false, 37, 23, tiffFloatFile(37, 23, 16, Endian::Little, 1)},
      {"TIFF half MM 1921x1081", false, 1921, 1081, tiffFloatFile(1921, 1081, 16, Endian::Big, 7)},
      {"TIFF float II one strip", false, 37, 23, tiffFloatFile(37, 23, 32, Endian::Little, 0)},
      {"TIFF float MM strip per row", false, 37, 23, tiffFloatFile(37, 23, 32, Endian::Big, 1)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sequence seq(c.exr);
    c.write(seq.name(0), 0);
    c.write(seq.name(1), 1);
    ASSERT_TRUE(seq.reader->decodesRows());

    // Picture 1 read normally; the deferred read of picture 0 must write no samples
    // into the planes that held it (the library reader shows the next picture in
    // planes of its own).
    std::string normalOut, deferredOut;
    ASSERT_EQ(seq.read(1, false), 1);
    const Sequence::Planes held = seq.shown();
    const std::vector<std::uint8_t> before = Sequence::bytesOf(held);
    ASSERT_EQ(seq.read(0, true, &deferredOut), 1) << deferredOut;
    EXPECT_TRUE(seq.reader->m_samplesDeferred);
    EXPECT_TRUE(Sequence::bytesOf(held) == before);

    Target target(c.w, c.h, seq.sampleBytes());
    const std::vector<std::int64_t> edges = unevenBands(c.h);
    const auto bands = static_cast<std::int64_t>(edges.size()) - 1;
    const Input& reader = *seq.reader;
    int failed = 0;
#pragma omp parallel for num_threads(kTeam) schedule(dynamic, 1) reduction(+ : failed)
    for (std::int64_t i = 0; i < bands; ++i) failed += !reader.decodeRows(edges[i], edges[i + 1], target.from(edges[i]));
    EXPECT_EQ(failed, 0);

    ASSERT_EQ(seq.read(0, false, &normalOut), 1);
    EXPECT_FALSE(seq.reader->m_samplesDeferred);
    EXPECT_EQ(deferredOut, normalOut);
    target.expectRowsOf(seq);
  }
}

// Given per-code tables, TIFF bands come out as each code's table value, straight into
// float rows: the values of the normal read's codes, whatever the depth, byte order or
// strips; asked for a pick, every third sample of every second row also comes through
// byte tables.
TEST(DeferredRows, TiffBandsThroughCodeTables) {
  struct {
    const char* what;
    int w, h;
    Writer write;
  } cases[] = {
      {"8 II one strip", 37, 23, tiffFile(37, 23, 8, Endian::Little, 0)},
      {"8 MM strip per row", 37, 23, tiffFile(37, 23, 8, Endian::Big, 1)},
      {"16 II 1921x1081", 1921, 1081, tiffFile(1921, 1081, 16, Endian::Little, 7)},
      {"16 MM strip per row", 37, 23, tiffFile(37, 23, 16, Endian::Big, 1)},
      {"16 odd strips", 5, 4, handMade(tiffOddStrips(), tiffFile(5, 4, 16, Endian::Big, 0))},
  };
  // A different value for every code and plane.
  std::vector<float> tables[3];
  std::vector<std::uint8_t> bytes[3];
  for (int c = 0; c < 3; ++c) {
    for (int code = 0; code < 65536; ++code) {
      tables[c].push_back(static_cast<float>(code) * (c + 1) + 0.25f);
      bytes[c].push_back(static_cast<std::uint8_t>(code * (2 * c + 1) + code / 256));
    }
  }
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sequence seq(false);
    c.write(seq.name(0), 0);
    ASSERT_EQ(seq.read(0, true), 1);
    Target target(c.w, c.h, 4);
    const std::vector<std::int64_t> edges = unevenBands(c.h);
    const auto bands = static_cast<std::int64_t>(edges.size()) - 1;
    const Input& reader = *seq.reader;
    // The pick: rows 0, 2, 4, ... (all but the last of an odd height), samples 0, 3, 6, ...
    const std::int64_t pickRows = c.h / 2, pickCount = (c.w + 2) / 3;
    std::vector<std::uint8_t> picked[3];
    for (auto& p : picked) p.assign(static_cast<std::size_t>(pickRows * pickCount + 1), Target::kGuard);
    int failed = 0;
#pragma omp parallel for num_threads(kTeam) schedule(dynamic, 1) reduction(+ : failed)
    for (std::int64_t i = 0; i < bands; ++i) {
      RowTarget t = target.from(edges[i]);
      for (int k = 0; k < 3; ++k) {
        t.value[k] = tables[k].data();
        t.pick.value[k] = bytes[k].data();
        t.pick.dst[k] = picked[k].data();
      }
      t.pick.step = 3;
      t.pick.rowStep = 2;
      t.pick.rows = pickRows;
      t.pick.count = pickCount;
      failed += !reader.decodeRows(edges[i], edges[i + 1], t);
    }
    EXPECT_EQ(failed, 0);
    ASSERT_EQ(seq.read(0, false), 1);
    std::int64_t differ = 0, guards = 0;
    for (int k = 0; k < 3; ++k) {
      for (std::int64_t y = 0; y < c.h; ++y) {
        const float* row = target.f[k].data() + y * target.stride;
        for (std::int64_t x = 0; x < c.w; ++x) {
          const std::int64_t at = y * c.w + x;
          const int code = reader.m_data != nullptr ? reader.m_dataPlane[k][at] : reader.m_ui16Plane[k][at];
          differ += row[x] != tables[k][static_cast<std::size_t>(code)];
          if (y % 2 == 0 && y / 2 < pickRows && x % 3 == 0) {
            differ += picked[k][static_cast<std::size_t>(y / 2 * pickCount + x / 3)] != bytes[k][static_cast<std::size_t>(code)];
          }
        }
        const auto* guard = reinterpret_cast<const std::uint8_t*>(row + c.w);
        guards += std::count_if(guard, guard + 3 * sizeof(float), [](std::uint8_t v) { return v != Target::kGuard; });
      }
    }
    for (int k = 0; k < 3; ++k) guards += picked[k].back() != Target::kGuard;
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(guards, 0);
  }
}

TEST(DeferredRows, StripOfOddByteCountGivesUpItsLastByte) {
  // The strips lie back to back in the file, but the odd byte ends the first one's
  // samples: the second strip's samples follow from its own offset.
  Sequence seq(false);
  writeBytes(seq.name(0), tiffOddStrips());
  ASSERT_EQ(seq.read(0, true), 1);
  Target target(5, 4, 2);
  ASSERT_TRUE(seq.reader->decodeRows(0, 4, target.from(0)));
  std::int64_t differ = 0;
  for (std::int64_t i = 0; i < 20; ++i)
    for (int p = 0; p < 3; ++p)
      differ += target.w[p][static_cast<std::size_t>(i / 5 * target.stride + i % 5)] !=
                TiffBuilder::expectedSample(3 * i + p, 16);
  EXPECT_EQ(differ, 0);
}

TEST(DeferredRows, RefusedFilesAsWithoutDeferring) {
  // Each reader first holds a good picture; a file it refuses must then print the same,
  // give 0 and leave the planes as the normal read does (a cut OpenEXR file still
  // unpacks the lines it holds).
  const Writer exr = exrFile(8, 6, {"B", "G", "R"}, ExrPixel::Half);
  const Writer tiff = tiffFile(8, 6, 16, Endian::Big, 2);
  const auto cut = [](const Writer& w, std::size_t drop) {
    return [=](const std::string& path, int) {
      w(path, 3);
      auto bytes = readBytes(path);
      bytes.resize(bytes.size() - drop);
      writeBytes(path, bytes);
    };
  };
  struct {
    const char* what;
    bool exr;
    Writer good;
    Writer refused;
  } cases[] = {
      {"EXR not an EXR", true, exr, handMade({1, 2, 3, 4, 5, 6, 7, 8}, exr)},
      {"EXR last line cut", true, exr, cut(exr, 10)},
      {"EXR other size", true, exr, exrFile(9, 6, {"B", "G", "R"}, ExrPixel::Half)},
      {"TIFF not a TIFF", false, tiff, handMade({'X', 'X', 42, 0}, tiff)},
      {"TIFF strip cut", false, tiff, cut(tiff, 3)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sequence normal(c.exr), deferred(c.exr);
    for (Sequence* s : {&normal, &deferred}) {
      c.good(s->name(0), 1);
      c.refused(s->name(1), 0);
      ASSERT_EQ(s->read(0, false), 1);
    }
    std::string normalOut, deferredOut;
    EXPECT_EQ(normal.read(1, false, &normalOut), 0);
    EXPECT_EQ(deferred.read(1, true, &deferredOut), 0);
    EXPECT_FALSE(deferred.reader->m_samplesDeferred);
    EXPECT_NE(normalOut, "");
    EXPECT_EQ(deferredOut, normalOut);
    EXPECT_TRUE(deferred.planes() == normal.planes());
    // Nothing left to decode: the kept bytes may be of another file than the picture.
    Target target(8, 6, deferred.sampleBytes());
    EXPECT_FALSE(deferred.reader->decodeRows(0, 6, target.from(0)));
    std::int64_t written = 0;
    for (int p = 0; p < 3; ++p)
      written += std::count_if(target.bytesOf(p), target.bytesOf(p) + 6 * target.stride * target.sampleBytes,
                               [](std::uint8_t v) { return v != Target::kGuard; });
    EXPECT_EQ(written, 0);
  }
}

TEST(DeferredRows, TiffCutShortAfterTheReadFailsItsBands) {
  // The strips are read band by band while the caller converts: a file cut short after
  // the read checked it fails the bands it no longer holds, with the reader's message
  // once, however many bands and threads fail; the bands it still holds decode.
  Sequence seq(false);
  tiffFile(64, 40, 16, Endian::Little, 4)(seq.name(0), 0);
  ASSERT_EQ(seq.read(0, false), 1);
  const std::vector<std::uint8_t> planes = seq.planes();
  ASSERT_EQ(seq.read(0, true), 1);
  // Strips of 4 rows from offset 8: keep rows 0 to 19.
  auto bytes = readBytes(seq.name(0));
  bytes.resize(8 + 20 * 64 * 6);
  writeBytes(seq.name(0), bytes);

  Target target(64, 40, 2);
  int failed = 0;
  ::testing::internal::CaptureStderr();
#pragma omp parallel for num_threads(kTeam) schedule(dynamic, 1) reduction(+ : failed)
  for (std::int64_t y = 0; y < 40; y += 2) failed += !seq.reader->decodeRows(y, y + 2, target.from(y));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "readOneFrame: cannot read the strips of the TIFF file, unexpected EOF!\n");
  EXPECT_EQ(failed, 10);
  std::int64_t differ = 0;
  for (int c = 0; c < 3; ++c)
    for (std::int64_t y = 0; y < 20; ++y)
      differ += std::memcmp(target.w[c].data() + y * target.stride, planes.data() + (c * 40 + y) * 64 * 2, 128) != 0;
  EXPECT_EQ(differ, 0);
}

TEST(DeferredRows, OpenExrBlocksCheckedAsTheyAreDecoded) {
  // A deferred read looks only at the offset table; the blocks' sizes are checked as
  // each band is decoded. A block that is not one line (the stream then runs otherwise)
  // or a file cut short since the read fails its band without a word, and
  // decodeIntoPlanes then gives the picture, the messages and the result of a normal
  // read of the file as it now is.
  const int w = 7, h = 9, line = 7 * 3 * 2, block = line + 8;
  const auto alter = [](std::function<void(std::vector<std::uint8_t>&)> change) {
    return [=](const std::string& path) {
      auto bytes = readBytes(path);
      change(bytes);
      writeBytes(path, bytes);
    };
  };
  // The size field of the block of line y, counted from the end of the file.
  const auto sizeField = [](std::vector<std::uint8_t>& b, int y) { return b.data() + b.size() - (h - y) * block + 4; };
  struct {
    const char* what;
    std::function<void(const std::string&)> change;
    int result;
  } cases[] = {
      {"block 2 four bytes short", alter([&](auto& b) { sizeField(b, 2)[0] -= 4; }), 1},
      {"block 5 too large", alter([&](auto& b) { sizeField(b, 5)[1] += 1; }), 0},
      {"file cut in line 6", alter([&](auto& b) { b.erase(b.end() - (2 * block + 5), b.end()); }), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sequence normal(true), deferred(true);
    for (Sequence* s : {&normal, &deferred}) {
      exrFile(w, h, {"B", "G", "R"}, ExrPixel::Half)(s->name(0), 1);
      exrFile(w, h, {"B", "G", "R"}, ExrPixel::Half)(s->name(1), 2);
      ASSERT_EQ(s->read(0, false), 1);
    }
    ASSERT_EQ(deferred.read(1, true), 1);
    ASSERT_TRUE(deferred.reader->m_samplesDeferred);
    c.change(normal.name(1));
    c.change(deferred.name(1));

    Target target(w, h, 4);
    int failed = 0;
    ::testing::internal::CaptureStdout();
#pragma omp parallel for num_threads(kTeam) schedule(dynamic, 1) reduction(+ : failed)
    for (std::int64_t y = 0; y < h; y += 3) failed += !deferred.reader->decodeRows(y, y + 3, target.from(y));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(failed, 1);

    std::string normalOut;
    EXPECT_EQ(normal.read(1, false, &normalOut), c.result);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(deferred.reader->decodeIntoPlanes(), c.result == 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), normalOut);
    EXPECT_FALSE(deferred.reader->m_samplesDeferred);
    EXPECT_TRUE(deferred.planes() == normal.planes());
  }
}

TEST(DeferredRows, LibraryBlocksThatCannotBeDecodedFailTheirBands) {
  // A deferred read through the library checks the header only; a line block whose
  // data the library cannot decode fails the bands in it without a word, the other
  // bands decode, and decodeIntoPlanes gives the message and result of a normal read.
  const int w = 37, h = 40;  // ZIP: line blocks of rows 0-15, 16-31, 32-39
  Sequence normal(true), deferred(true);
  for (Sequence* s : {&normal, &deferred}) {
    exrLibraryFile(w, h, {"B", "G", "R"}, ExrPixel::Half, 3)(s->name(0), 1);
    exrLibraryFile(w, h, {"B", "G", "R"}, ExrPixel::Half, 3)(s->name(1), 2);
    ASSERT_EQ(s->read(1, false), 1);
  }
  const std::vector<std::uint8_t> intact = normal.planes();
  ASSERT_EQ(deferred.read(1, true), 1);
  ASSERT_TRUE(deferred.reader->m_samplesDeferred);
  // The last block's zlib stream ends in its checksum: spoil it.
  for (Sequence* s : {&normal, &deferred}) {
    auto bytes = readBytes(s->name(1));
    for (std::size_t i = bytes.size() - 4; i < bytes.size(); ++i) bytes[i] ^= 0x5A;
    writeBytes(s->name(1), bytes);
  }
  ASSERT_EQ(deferred.read(1, true), 1);
  ASSERT_TRUE(deferred.reader->m_samplesDeferred);

  Target target(w, h, 4);
  int failed = 0;
  ::testing::internal::CaptureStdout();
#pragma omp parallel for num_threads(kTeam) schedule(dynamic, 1) reduction(+ : failed)
  for (std::int64_t y = 0; y < h; y += 4) failed += !deferred.reader->decodeRows(y, y + 4, target.from(y));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(failed, 2);
  std::int64_t differ = 0;
  for (int c = 0; c < 3; ++c)
    for (std::int64_t y = 0; y < 32; ++y)
      differ += std::memcmp(target.f[c].data() + y * target.stride, intact.data() + (c * h + y) * w * 4, w * 4) != 0;
  EXPECT_EQ(differ, 0);

  std::string normalOut;
  EXPECT_EQ(normal.read(1, false, &normalOut), 0);
  EXPECT_NE(normalOut.find("cannot be read"), std::string::npos) << normalOut;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(deferred.reader->decodeIntoPlanes());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), deferred.name(1) + normalOut.substr(normal.name(1).size()));
  EXPECT_FALSE(deferred.reader->m_samplesDeferred);
}

TEST(DeferredRows, RefuseMoreThreadsThanAtTheRead) {
  for (const int kind : {0, 1, 2}) {
    const bool exr = kind > 0;
    SCOPED_TRACE(kind == 0 ? "TIFF" : kind == 1 ? "EXR" : "EXR through the library");
    Sequence seq(exr);
    if (kind == 1) {
      exrFile(8, 16, {"B", "G", "R"}, ExrPixel::Float)(seq.name(0), 0);
    } else if (kind == 2) {
      exrLibraryFile(8, 16, {"B", "G", "R"}, ExrPixel::Float, 3)(seq.name(0), 0);
    } else {
      tiffFile(8, 16, 8, Endian::Big, 1)(seq.name(0), 0);
    }
    ASSERT_EQ(seq.read(0, true), 1);
    Target target(8, 16, seq.sampleBytes());
    int failed = 0;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
#pragma omp parallel num_threads(kTeam + 1) reduction(+ : failed)
    {
      const int t = omp_get_thread_num();
      failed += !seq.reader->decodeRows(3 * t, 3 * t + 3, target.from(3 * t));
    }
    std::string out = ::testing::internal::GetCapturedStdout();
    out += ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "decodeRows: called from more threads than there were at the read\n");
    EXPECT_EQ(failed, 1);
  }
}

TEST(DeferredRows, PicturesTheReadUnpacksAtOnce) {
  // Line blocks that are not one line each, among them blocks that end before the
  // picture does: such pictures go into the planes as without deferring, and say so.
  ExrBuilder shortBlocks = ExrBuilder::standard(5, 4, {"B", "G", "R"}, 1);
  shortBlocks.blockSizes = {30, 30, 30, 24};
  // Through the library: tiles, and a data window that is not the display window.
  const Writer cases[] = {handMade(shortBlocks.bytes(), exrFile(5, 4, {"B", "G", "R"}, ExrPixel::Half)),
                          handMade(exrCutBlocks(1), exrFile(5, 4, {"B", "G", "R"}, ExrPixel::Half)),
                          handMade(exrCutBlocks(2), exrFile(5, 4, {"B", "G", "R"}, ExrPixel::Float)),
                          exrLibraryFile(37, 40, {"B", "G", "R"}, ExrPixel::Half, 4, 0, 0, false, 16),
                          exrLibraryFile(37, 40, {"B", "G", "R"}, ExrPixel::Half, 3, 2, 1, true)};
  for (const auto& write : cases) {
    Sequence normal(true), deferred(true);
    for (Sequence* s : {&normal, &deferred}) {
      write(s->name(0), 1);
      write(s->name(1), 0);
      ASSERT_EQ(s->read(0, false), 1);
    }
    EXPECT_EQ(normal.read(1, false), 1);
    EXPECT_EQ(deferred.read(1, true), 1);
    EXPECT_FALSE(deferred.reader->m_samplesDeferred);
    EXPECT_TRUE(deferred.planes() == normal.planes());
  }
}

TEST(DeferredRows, RawReaderDoesNotDecodeRows) {
  FrameDescriptor format;
  format.m_width[0] = 4;
  format.m_height[0] = 2;
  format.m_chromaFormat = CF_444;
  format.m_bitDepth[0] = format.m_bitDepth[1] = format.m_bitDepth[2] = 8;
  deriveComponentSizes(format);
  VideoFileSpec spec = numberedSpec("unused", "", FT_YUV);
  const InputYUV raw(spec, format);
  EXPECT_FALSE(raw.decodesRows());
}
