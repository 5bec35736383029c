/*
 * Checks how a Frame lays out its planes, picks its sample storage, clears to black and copies
 * from another frame. Frames come from makeFrame(), and the tests of whole-frame copies capture
 * stderr, because a refused copy prints a warning and returns instead of throwing. The frame index
 * and m_holdsFrame then tell whether the copy took place.
 */
#include "core/frame.h"

#include <gtest/gtest.h>

#include "core/fatal_error.h"

using namespace korvane;

namespace {
Frame makeFrame(int w, int h, bool isFloat, ColorSpace cs, ChromaFormat cf, int depth) {
  return Frame(w, h, isFloat, cs, CP_709, cf, SR_STANDARD, depth, TF_NULL, 1.0f);
}
}  // namespace

TEST(Frame, PlaneSizesByChromaFormat) {
  struct {
    ChromaFormat cf;
    int w, h, cw, ch, planes;
  } cases[] = {{CF_420, 1919, 1079, 959, 539, 3}, {CF_422, 1920, 1080, 960, 1080, 3},
               {CF_444, 64, 32, 64, 32, 3},       {CF_400, 64, 32, 0, 0, 1}};
  for (const auto& c : cases) {
    Frame f = makeFrame(c.w, c.h, true, CS_YUV, c.cf, 16);
    EXPECT_EQ(f.m_planeWidth[1], c.cw);
    EXPECT_EQ(f.m_planeHeight[2], c.ch);
    EXPECT_EQ(f.m_planeCount, c.planes);
    EXPECT_EQ(f.m_sampleTotal, static_cast<std::int64_t>(c.w) * c.h + 2LL * c.cw * c.ch);
    // The planes share one buffer, end to end, so plane 1 begins right after the samples of plane
    // 0.
    EXPECT_EQ(f.m_floatPlane[1], f.m_floatData + f.m_planeSamples[0]);
    EXPECT_EQ(f.m_descriptor.m_totalSamples, f.m_sampleTotal);
    EXPECT_EQ(f.m_descriptor.m_width[3], 0);
  }
}

// Depth 8 is stored in m_data and depths 10 and 12 in m_ui16Data, while a float frame uses
// m_floatData even with a recorded depth of 10.
TEST(Frame, StorageKindByDepthAndCodes) {
  Frame f8 = makeFrame(4, 4, false, CS_YUV, CF_444, 8);
  Frame f10 = makeFrame(4, 4, false, CS_YUV, CF_444, 10);
  Frame f12 = makeFrame(4, 4, false, CS_YUV, CF_444, 12);
  Frame f16 = makeFrame(4, 4, false, CS_YUV, CF_444, 16);
  Frame ff = makeFrame(4, 4, true, CS_YUV, CF_444, 10);
  EXPECT_NE(f8.m_data, nullptr);
  EXPECT_EQ(f8.m_ui16Data, nullptr);
  EXPECT_NE(f10.m_ui16Data, nullptr);
  EXPECT_NE(f12.m_ui16Data, nullptr);
  EXPECT_EQ(f12.m_data, nullptr);
  EXPECT_NE(ff.m_floatData, nullptr);
  EXPECT_EQ(ff.m_ui16Data, nullptr);
  EXPECT_EQ(f16.m_highCode[0], 65535);
  EXPECT_EQ(f16.m_centreCode[0], 32768);
  EXPECT_EQ(f10.m_centreCode[1], 512);
  EXPECT_EQ(f10.m_highCode[2], 1023);
  // A float frame keeps the code range of its recorded depth: 2^10 - 1 = 1023.
  EXPECT_EQ(ff.m_highCode[0], 1023);
}

TEST(Frame, ClearSetsBlackOfColourSpace) {
  Frame yuv10 = makeFrame(4, 2, false, CS_YUV, CF_444, 10);
  Frame rgb10 = makeFrame(4, 2, false, CS_RGB, CF_444, 10);
  Frame yuv8 = makeFrame(4, 2, false, CS_UNKNOWN, CF_420, 8);
  Frame luma = makeFrame(4, 2, false, CS_YUV, CF_400, 10);
  yuv10.clearSamples();
  rgb10.clearSamples();
  yuv8.clearSamples();
  luma.m_ui16Data[0] = 7;
  luma.clearSamples();
  // Black is 0 in the first component. In YUV the other two sit at the middle code, 512 for 10
  // bits, while in RGB they are 0 as well. The frame of unknown colour space is treated like YUV,
  // with 128 for 8 bits.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(yuv10.m_ui16Plane[0][i], 0);
    EXPECT_EQ(yuv10.m_ui16Plane[1][i], 512);
    EXPECT_EQ(yuv10.m_ui16Plane[2][i], 512);
    EXPECT_EQ(rgb10.m_ui16Plane[1][i], 0);
  }
  EXPECT_EQ(yuv8.m_dataPlane[1][0], 128);
  EXPECT_EQ(luma.m_ui16Data[0], 0);
  EXPECT_EQ(luma.m_sampleTotal, 8);
}

TEST(Frame, CopyChecksAndWarnings) {
  Frame a = makeFrame(1920, 1080, true, CS_RGB, CF_444, 16);
  Frame b = makeFrame(1080, 1920, true, CS_RGB, CF_444, 16);
  a.clearSamples();
  a.m_floatData[5] = 3.5f;
  a.m_frameIndex = 9;
  testing::internal::CaptureStderr();
  b.copyFrom(a);  // same kind and total, other dimensions: no warning
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(b.m_floatData[5], 3.5f);
  EXPECT_EQ(b.m_frameIndex, 9);
  EXPECT_EQ(b.m_holdsFrame, 1);

  Frame f12 = makeFrame(8, 8, true, CS_RGB, CF_444, 12);
  Frame f10 = makeFrame(8, 8, true, CS_RGB, CF_444, 10);
  testing::internal::CaptureStderr();
  f10.copyFrom(f12);  // floats with other recorded depths copy
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // The rows differ in depth, size, sample type and chroma format in turn. In the last one 4 * 8 *
  // 3 and 8 * 8 * 3 / 2 both come to 96 samples, so the totals agree and the chroma format is what
  // stops the copy.
  struct {
    Frame dst, src;
    const char* warning;
  } cases[] = {
      {makeFrame(8, 8, false, CS_RGB, CF_444, 10), makeFrame(8, 8, false, CS_RGB, CF_444, 12),
       "Warning: trying to copy frames of different bitdepth (10 12). \n"},
      {makeFrame(8, 8, true, CS_RGB, CF_444, 10), makeFrame(8, 4, true, CS_RGB, CF_444, 10),
       "Warning: trying to copy frames of different sizes (192 96). \n"},
      {makeFrame(8, 8, true, CS_RGB, CF_444, 10), makeFrame(8, 8, false, CS_RGB, CF_444, 10),
       "Warning: trying to copy frames of different type. \n"},
      {makeFrame(4, 8, true, CS_RGB, CF_444, 10), makeFrame(8, 8, true, CS_RGB, CF_420, 10),
       "Warning: trying to copy frames of different chroma format (3 1). \n"},
  };
  for (auto& c : cases) {
    c.src.m_frameIndex = 4;
    testing::internal::CaptureStderr();
    c.dst.copyFrom(c.src);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
    // The source index of 4 must not arrive: a refused copy leaves the index and the mark of the
    // destination at 0.
    EXPECT_EQ(c.dst.m_frameIndex, 0);
    EXPECT_EQ(c.dst.m_holdsFrame, 0);
  }
}

TEST(Frame, CopyComponent) {
  Frame a = makeFrame(4, 4, false, CS_YUV, CF_420, 10);
  Frame b = makeFrame(4, 4, false, CS_YUV, CF_420, 10);
  a.clearSamples();
  b.clearSamples();
  // A 4 by 4 frame in 4:2:0 has 2 by 2 chroma planes, so index 3 is the last sample.
  a.m_ui16Plane[2][3] = 77;
  a.m_frameIndex = 3;
  b.copyComponentFrom(a, 2);
  EXPECT_EQ(b.m_ui16Plane[2][3], 77);
  // Copying one component does not make a whole frame, so index and mark stay at 0.
  EXPECT_EQ(b.m_frameIndex, 0);
  EXPECT_EQ(b.m_holdsFrame, 0);
}

TEST(Frame, RefusesBadChromaAndOverflow) {
  testing::internal::CaptureStderr();
  EXPECT_THROW(makeFrame(4, 4, true, CS_RGB, 7, 10), FatalError);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n Unsupported Chroma Subsampling Format 7\n");
  testing::internal::CaptureStderr();
  try {
    // 100000 * 100000 * 3 is 30000000000 samples, too many for a 32-bit count, and the message
    // must show the full number.
    makeFrame(100000, 100000, true, CS_RGB, CF_444, 10);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.status, -1);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Frame: Frame(...) Not enough memory to create array m_floatData, of size 30000000000");
}
