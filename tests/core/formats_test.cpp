/*
 * Fixes the defaults of FrameDescriptor, the layout of the name tables and the results of
 * deriveComponentSizes(). That function reads the chroma format, luma size and bit depths from a
 * descriptor and writes the derived sizes back into it, so the tests set these inputs first and
 * then compare the same object.
 */
#include "core/formats.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace korvane;

TEST(FrameDescriptor, DefaultsInFieldOrder) {
  FrameDescriptor d;
  EXPECT_FALSE(d.m_floatSamples);
  EXPECT_EQ(d.m_chromaFormat, -1);
  EXPECT_EQ(d.m_colorSpace, -1);
  EXPECT_EQ(d.m_colorPrimaries, -1);
  EXPECT_EQ(d.m_pixelFormat, -1);
  EXPECT_EQ(d.m_sampleRange, 0);
  EXPECT_EQ(d.m_transferFunction, 0);
  EXPECT_FLOAT_EQ(d.m_frameRate, 1.0f);
  EXPECT_EQ(d.m_width[0], 8);
  EXPECT_EQ(d.m_width[3], 0);
  EXPECT_EQ(d.m_componentSamples[2], 64);
  // The default has three components of 64 samples, 3 * 64 = 192, although its chroma format is
  // still unset.
  EXPECT_EQ(d.m_totalSamples, 192);
  EXPECT_EQ(d.m_sampleType[3], ST_HALF);
  EXPECT_EQ(d.m_bitDepth[2], 8);
  EXPECT_EQ(d.m_bitDepth[3], 0);
  EXPECT_EQ(d.m_storageBits, 8);
  EXPECT_EQ(d.m_bytesPerSample, 1);
  EXPECT_STREQ(colorSpaceName(d.m_colorSpace), "Unknown");
  EXPECT_STREQ(colorPrimariesName(d.m_colorPrimaries), "Unknown");
  EXPECT_STREQ(chromaFormatName(d.m_chromaFormat), "Unknown");
}

TEST(NameTables, FixedSlotsUnknownFirst) {
  // Names lie in slots of 20 characters, so each size is the number of names times 20.
  EXPECT_EQ(sizeof kColorSpaceNames, 10u * 20u);
  EXPECT_EQ(sizeof kColorPrimariesNames, 9u * 20u);
  EXPECT_EQ(sizeof kChromaFormatNames, 5u * 20u);
  EXPECT_EQ(sizeof kSampleRangeNames, 6u * 20u);
  EXPECT_EQ(sizeof kSampleTypeNames, 3u * 20u);
  EXPECT_STREQ(kColorSpaceNames[0], "Unknown");
  EXPECT_STREQ(colorSpaceName(CS_YCBCR_CL), "YCbCr_CL");
  EXPECT_STREQ(colorSpaceName(CS_YFBFRV4), "YFBFRV4");
  EXPECT_STREQ(colorPrimariesName(CP_2020), "BT.2020");
  EXPECT_STREQ(colorPrimariesName(CP_NONE), "NONE");
  EXPECT_STREQ(chromaFormatName(CF_422), "4:2:2");
  EXPECT_STREQ(sampleRangeName(SR_SDI_SCALED), "SDI Scaled");
  EXPECT_STREQ(sampleTypeName(ST_SINGLE), "SINGLE");
  EXPECT_STREQ(sampleTypeName(ST_UINT), "UINT");
  // Slots are zero-filled after the text.
  for (int i = static_cast<int>(std::strlen(kSampleRangeNames[4])); i < 20; ++i) EXPECT_EQ(kSampleRangeNames[4][i], 0);
}

struct SizeCase {
  ChromaFormat chroma;
  int width, height;
  int chromaWidth, chromaHeight;
  std::int64_t total;
};

class ComponentSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ComponentSizes, ChromaSizesAndTotals) {
  const SizeCase c = GetParam();
  FrameDescriptor d;
  d.m_chromaFormat = c.chroma;
  d.m_width[0] = c.width;
  d.m_height[0] = c.height;
  // Depths other than 8 go in here so that the reset to 8 for a picture without chroma can be seen
  // below.
  d.m_bitDepth[1] = d.m_bitDepth[2] = 12;
  deriveComponentSizes(d);
  // Width is read from component 1 and height from component 2, so both chroma components are
  // touched.
  EXPECT_EQ(d.m_width[1], c.chromaWidth);
  EXPECT_EQ(d.m_height[2], c.chromaHeight);
  EXPECT_EQ(d.m_componentSamples[0], c.width * c.height);
  EXPECT_EQ(d.m_componentSamples[1], c.chromaWidth * c.chromaHeight);
  EXPECT_EQ(d.m_totalSamples, c.total);
  if (c.chroma == CF_400) {
    EXPECT_EQ(d.m_bitDepth[1], 8);
    EXPECT_EQ(d.m_bitDepth[2], 8);
  }
}

// Totals are luma plus two chroma planes: 1920 * 1080 + 2 * 960 * 540 = 3110400. The odd size in
// the last row shows halves rounded down, 1921 to 960 and 1081 to 540.
INSTANTIATE_TEST_SUITE_P(Formats, ComponentSizes,
                         ::testing::Values(SizeCase{CF_420, 1920, 1080, 960, 540, 3110400},
                                           SizeCase{CF_422, 1920, 1080, 960, 1080, 4147200},
                                           SizeCase{CF_444, 1920, 1080, 1920, 1080, 6220800},
                                           SizeCase{CF_400, 1920, 1080, 0, 0, 2073600},
                                           SizeCase{CF_420, 1921, 1081, 960, 540, 1921 * 1081 + 2 * 960 * 540}));

// Samples take 16 bits once the first or second depth goes above 8, and the third has no say. So
// 10, 8, 12 gives 16, while 8, 8, 12 stays at 8.
TEST(ComponentSizes, StorageFromFirstTwoDepthsOnly) {
  struct {
    int d0, d1, d2, storage;
  } cases[] = {{10, 8, 12, 16}, {8, 8, 12, 8}, {8, 9, 8, 16}, {8, 8, 8, 8}, {16, 16, 16, 16}};
  for (const auto& c : cases) {
    FrameDescriptor d;
    d.m_chromaFormat = CF_444;
    d.m_bitDepth[0] = c.d0;
    d.m_bitDepth[1] = c.d1;
    d.m_bitDepth[2] = c.d2;
    deriveComponentSizes(d);
    EXPECT_EQ(d.m_storageBits, c.storage) << c.d0 << "," << c.d1 << "," << c.d2;
    EXPECT_EQ(d.m_bytesPerSample, c.storage / 8);
  }
}
