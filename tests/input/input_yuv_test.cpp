// The raw reader and the plane placement.
#include "input/input_yuv.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "core/fatal_error.h"
#include "input/buf_to_img.h"
#include "input/input_test_util.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

using namespace korvane;
using korvane::testing_input::numberedSpec;

namespace {

FrameDescriptor rawFormat(int w, int h, ChromaFormat cf, int depth, ColorSpace cs = CS_YUV) {
  FrameDescriptor d;
  d.m_width[0] = w;
  d.m_height[0] = h;
  d.m_chromaFormat = cf;
  d.m_colorSpace = cs;
  d.m_bitDepth[0] = d.m_bitDepth[1] = d.m_bitDepth[2] = depth;
  deriveComponentSizes(d);
  return d;
}

// A raw file of `size` bytes (sparse) with `bytes` written at `at`.
struct RawFile {
  korvane::testing::TempDir dir;
  std::string path = dir.file("clip.yuv");
  VideoFileSpec spec = numberedSpec(path, "", FT_YUV);

  RawFile(std::int64_t size, const std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    for (const auto& [at, b] : bytes) EXPECT_EQ(::pwrite(fd, b.data(), b.size(), at), static_cast<ssize_t>(b.size()));
    ::close(fd);
    setName(spec.m_name, path.c_str());
    spec.m_isConcatenated = true;
    spec.m_fileHandle = ::open(path.c_str(), O_RDONLY);
  }
  ~RawFile() { ::close(spec.m_fileHandle); }

  std::unique_ptr<InputYUV> reader(const FrameDescriptor& format) {
    spec.m_format = format;
    FrameDescriptor source = format;
    auto r = std::make_unique<InputYUV>(spec, source);
    r->m_placement = new BufToImgBasic;
    return r;
  }
};

}  // namespace

TEST(InputYUV, PictureOffsetsInTheFile) {
  // 1920 x 1080 4:2:0, 8 bits: 3110400 bytes a picture; picture 2 with start frame 1
  // after a header of 100 bytes starts at 100 + 3 x 3110400.
  const std::int64_t s = 3110400;
  const std::int64_t at = 100 + 3 * s;
  RawFile file(100 + 4 * s, {{at, {7, 9}}, {at + 1920 * 1080, {33}}, {at + s - 1, {44}}, {at - 1, {99}}});
  auto r = file.reader(rawFormat(1920, 1080, CF_420, 8));
  ASSERT_EQ(r->m_sampleTotal, s);
  ASSERT_NE(r->m_data, nullptr);
  EXPECT_EQ(r->m_ui16Data, nullptr);
  EXPECT_EQ(r->readOneFrame(file.spec, 2, 100, 1), 1);
  EXPECT_EQ(r->m_dataPlane[0][0], 7);
  EXPECT_EQ(r->m_dataPlane[0][1], 9);
  EXPECT_EQ(r->m_dataPlane[1][0], 33);
  EXPECT_EQ(r->m_dataPlane[2][960 * 540 - 1], 44);

  // 10 bits: 6220800 bytes a picture, little-endian words.
  const std::int64_t s10 = 6220800;
  RawFile ten(2 * s10, {{s10, {0x34, 0x02, 0xFF, 0x03}}, {s10 + 2 * 1920 * 1080, {0x00, 0x02}}});
  auto r10 = ten.reader(rawFormat(1920, 1080, CF_420, 10));
  ASSERT_NE(r10->m_ui16Data, nullptr);
  EXPECT_EQ(r10->readOneFrame(ten.spec, 1, 0, 0), 1);
  EXPECT_EQ(r10->m_ui16Plane[0][0], 0x234);
  EXPECT_EQ(r10->m_ui16Plane[0][1], 0x3FF);
  EXPECT_EQ(r10->m_ui16Plane[1][0], 0x200);
}

TEST(InputYUV, PlaneOrderAndLumaOnly) {
  // An RGB 4:4:4 file holds G, B, R: planes filled with 10, 20, 30 give 20, 30, 10.
  const int w = 6, h = 4, n = w * h;
  std::vector<std::uint8_t> planes;
  for (std::uint8_t v : {10, 20, 30}) planes.insert(planes.end(), n, v);
  RawFile rgb(3 * n, {{0, planes}});
  auto r = rgb.reader(rawFormat(w, h, CF_444, 8, CS_RGB));
  ASSERT_EQ(r->readOneFrame(rgb.spec, 0, 0, 0), 1);
  EXPECT_EQ(r->m_dataPlane[0][n - 1], 20);
  EXPECT_EQ(r->m_dataPlane[1][0], 30);
  EXPECT_EQ(r->m_dataPlane[2][5], 10);

  RawFile yuv(3 * n, {{0, planes}});
  auto ry = yuv.reader(rawFormat(w, h, CF_444, 8, CS_YUV));
  ASSERT_EQ(ry->readOneFrame(yuv.spec, 0, 0, 0), 1);
  EXPECT_EQ(ry->m_dataPlane[0][0], 10);
  EXPECT_EQ(ry->m_dataPlane[1][0], 20);
  EXPECT_EQ(ry->m_dataPlane[2][0], 30);

  // 4:0:0 reads plane 0 only; the reader's chroma planes (full size) are not written.
  RawFile luma(2 * n, {{0, std::vector<std::uint8_t>(n, 5)}, {n, std::vector<std::uint8_t>(n, 6)}});
  auto rl = luma.reader(rawFormat(w, h, CF_400, 8));
  ASSERT_EQ(rl->m_planeSamples[1], n);
  std::fill(rl->m_dataPlane[1], rl->m_dataPlane[1] + 2 * n, 77);
  ASSERT_EQ(rl->readOneFrame(luma.spec, 2, 0, 0), 0);  // a picture is plane 0 alone: picture 2 lies past the end
  ASSERT_EQ(rl->readOneFrame(luma.spec, 0, 0, 0), 1);
  EXPECT_EQ(rl->m_dataPlane[0][n - 1], 5);
  EXPECT_EQ(rl->m_dataPlane[1][0], 77);
  EXPECT_EQ(rl->m_dataPlane[2][n - 1], 77);
}

TEST(InputYUV, ShortReads) {
  const int w = 8, h = 4;
  // Plane 0 short: 0 without a message.
  RawFile tiny(10, {{0, std::vector<std::uint8_t>(10, 1)}});
  auto r = tiny.reader(rawFormat(w, h, CF_420, 8));
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(r->readOneFrame(tiny.spec, 0, 0, 0), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(r->m_dataPlane[0][9], 1);  // what was read is placed

  // A chroma plane short: its line's byte count on stdout.
  RawFile partial(2 * w * h + 3, {});
  auto r16 = partial.reader(rawFormat(w, h, CF_420, 10));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(r16->readOneFrame(partial.spec, 0, 0, 0), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "readData: cannot read 8 bytes from input file, unexpected EOF!\n");
}

TEST(InputYUV, FailedSeekAndStorageSizeEndTheRun) {
  RawFile file(64, {});
  auto r = file.reader(rawFormat(4, 4, CF_420, 8));
  ::testing::internal::CaptureStderr();
  try {
    r->readOneFrame(file.spec, 0, -1000, 0);
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "readOneFrame: cannot lseek to (Header size) in input file\n");

  file.spec.m_format.m_storageBits = 12;
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(r->readOneFrame(file.spec, 0, 0, 0), FatalError);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "readOneFrame (NOT IMPLEMENTED): pic unit size on disk must be divided by 8");
}

TEST(InputYUV, FileFormatLargerThanTheBuffersIsRefused) {
  RawFile file(1 << 16, {});
  auto r = file.reader(rawFormat(8, 8, CF_420, 8));
  file.spec.m_format = rawFormat(16, 16, CF_420, 8);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(r->readOneFrame(file.spec, 0, 0, 0), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "readOneFrame: a picture of the file (384 bytes) does not fit in the reader's buffer (96 bytes)\n");

  // An RGB 4:4:4 description whose chroma planes are smaller than plane 0 would have
  // component 0 read from past the end of the picture.
  RawFile rgb(1 << 10, {});
  auto rr = rgb.reader(rawFormat(8, 8, CF_444, 8, CS_RGB));
  FrameDescriptor odd = rawFormat(8, 8, CF_444, 8, CS_RGB);
  odd.m_width[1] = odd.m_width[2] = odd.m_height[1] = odd.m_height[2] = 1;
  odd.m_componentSamples[1] = odd.m_componentSamples[2] = 1;
  rgb.spec.m_format = odd;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(rr->readOneFrame(rgb.spec, 0, 0, 0), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("does not fit in the reader's buffer"), std::string::npos);

  // A 2 x 2 file picture fits the buffer of a 7 x 1 reader, whose chroma planes hold
  // nothing: its chroma samples are cropped to the reader's planes, not written past them.
  RawFile small(6, {{0, {1, 2, 3, 4, 5, 6}}});
  auto r7 = small.reader(rawFormat(7, 1, CF_420, 8));
  small.spec.m_format = rawFormat(2, 2, CF_420, 8);
  EXPECT_EQ(r7->readOneFrame(small.spec, 0, 0, 0), 1);
  EXPECT_EQ(r7->m_dataPlane[0][2], 1);  // the 2 x 1 block centred in 7 x 1
  EXPECT_EQ(r7->m_dataPlane[0][3], 2);
}

TEST(BufToImgBasic, CentringAndCropping) {
  BufToImgBasic place;
  // 1920 x 1080 into 1280 x 720 keeps the top-left block.
  std::vector<std::uint8_t> big(1920 * 1080);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>((i % 1920) * 3 + (i / 1920) * 5);
  std::vector<std::uint8_t> small(1280 * 720, 0);
  place.placeBytes(small.data(), big.data(), 1920, 1080, 1280, 720, 1, 0);
  for (int y : {0, 359, 719})
    for (int x : {0, 640, 1279}) EXPECT_EQ(small[y * 1280 + x], big[y * 1920 + x]) << x << "," << y;

  // 1280 x 720 into 1920 x 1080 lands at column 320, line 180; the rest keeps its values.
  std::vector<std::uint16_t> dst(1920 * 1080, 9);
  std::vector<std::uint8_t> src(1280 * 720 * 2);
  for (std::size_t i = 0; i < 1280 * 720; ++i) {
    src[2 * i] = static_cast<std::uint8_t>(i);
    src[2 * i + 1] = static_cast<std::uint8_t>(i >> 8 & 0x3);
  }
  place.placeWords(dst.data(), src.data(), 1280, 720, 1920, 1080, 2, 0);
  EXPECT_EQ(dst[180 * 1920 + 319], 9);
  EXPECT_EQ(dst[179 * 1920 + 320], 9);
  EXPECT_EQ(dst[180 * 1920 + 320], 0);
  EXPECT_EQ(dst[(180 + 719) * 1920 + 320 + 1279], (1280 * 720 - 1) & 0x3FF);
  EXPECT_EQ(dst[(180 + 720) * 1920 + 320], 9);
  EXPECT_EQ(dst[180 * 1920 + 1600], 9);

  // One-byte samples widened into words; odd differences round the offset down.
  std::vector<std::uint16_t> words(5 * 3, 1);
  const std::vector<std::uint8_t> bytes = {200, 201};
  place.placeWords(words.data(), bytes.data(), 2, 1, 5, 3, 1, 0);
  EXPECT_EQ(words[1 * 5 + 1], 200);
  EXPECT_EQ(words[1 * 5 + 2], 201);
  EXPECT_EQ(words[1 * 5 + 3], 1);
}

TEST(InputYUV, PictureBeyondTheLimitsEndsTheRunBeforeAllocating) {
  RawFile file(64, {});
  struct {
    int w, h;
    const char* message;
  } cases[] = {
      {70000, 2, "InputYUV: picture size out of range: the picture is 70000 x 2 pixels; Korvane reads at most 65536 in "
                 "either direction\n"},
      {32768, 16384, "InputYUV: picture size out of range: the picture is 32768 x 16384 pixels; Korvane reads at most "
                     "268435456 pixels in all\n"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    try {
      file.reader(rawFormat(c.w, c.h, CF_420, 10));
      ADD_FAILURE() << c.w << " x " << c.h;
    } catch (const FatalError& e) {
      EXPECT_EQ(e.status, 1);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
  }
}
