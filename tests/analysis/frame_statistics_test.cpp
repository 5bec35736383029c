/*
 * Checks the luminance figures of a frame (maximum, minimum, average), the info text that prints
 * them and the row kernel luminanceRow. Some tests put chosen values into a Y plane, let
 * computeLuminanceStatistics fill a record made from the startup settings, then compare the text
 * or the raw floats. Others check what the record fixes at creation, and the kernel against a
 * plain eight-lane loop. The thread count outlives a test, so the one that changes it puts it
 * back.
 */
#include "analysis/frame_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/parallel.h"
#include "support/cpu_variant_test.h"

using namespace korvane;

namespace {

// An XYZ float frame of width x rows whose Y plane holds `y` (X and Z are zero).
struct YFrame {
  // `y` goes in as one run, row after row, so it must hold no more than width * rows values.
  YFrame(int width, int rows, const std::vector<float>& y)
      : frame(width, rows, true, CS_XYZ, CP_2020, CF_444, SR_FULL, 16, TF_NULL, 1.0f) {
    frame.clearSamples();
    std::memcpy(frame.m_floatPlane[1], y.data(), y.size() * sizeof(float));
  }
  Frame frame;
};

// The shared settings are rewritten on each call, so nothing leaks from an earlier one; size and
// colour change only in the copied descriptor.
FrameStatistics startupRecord() {
  static SequenceSettings settings;
  writeStartupValues(settings);
  FrameDescriptor found = settings.m_sourceFormat;
  found.m_width[0] = 1920;
  found.m_height[0] = 1080;
  found.m_colorSpace = CS_RGB;
  found.m_colorPrimaries = CP_2020;
  return FrameStatistics(settings, found);
}

// Text without the heading makes substr throw std::out_of_range, which fails the test.
std::string frameInfo(const std::string& text) { return text.substr(text.find("[Frame Info]")); }

}  // namespace

TEST(FrameStatistics, SequenceFieldsAndTextOfTheStartupInput) {
  FrameStatistics stats = startupRecord();
  YFrame y(3, 1, {0.5f, 100.25f, 4000.0f});
  // One row of three pixels, frame number 2: the average is (0.5 + 100.25 + 4000) / 3 = 1366.917.
  computeLuminanceStatistics(stats, y.frame, 1, 3, 2);
  const std::string expected = std::string("[Sequence Info]\r\nInput File Name: \r\n") + kStartupSourceName +
                               "\r\n"
                               "Color Space: RGB\r\n"
                               "Color Primaries: BT.2020\r\n"
                               "Frame size: 1920x1080\r\n"
                               "Number of Frames: 3\r\n"
                               "\r\n"
                               "[Frame Info]\r\n"
                               "Frame number: 2\r\n"
                               "Max(Y): 4000.000\r\n"
                               "Min(Y): 0.500\r\n"
                               "Avg(Y): 1366.917\r\n";
  EXPECT_EQ(formatInfoText(stats), expected);
  EXPECT_NE(std::string(stats.m_sourceName).rfind("_%05d.exr"), std::string::npos);
}

TEST(FrameStatistics, CountAndNamesAreThoseOfCreation) {
  static SequenceSettings settings;
  writeStartupValues(settings);
  FrameDescriptor found = settings.m_sourceFormat;
  found.m_colorSpace = CS_UNKNOWN;
  found.m_colorPrimaries = CP_UNKNOWN;
  FrameStatistics stats(settings, found);
  settings.m_numberOfFrames = 1;  // a later picture that could not be read
  const std::string text = formatInfoText(stats);
  EXPECT_NE(text.find("Color Space: Unknown\r\n"), std::string::npos);
  EXPECT_NE(text.find("Color Primaries: Unknown\r\n"), std::string::npos);
  EXPECT_NE(text.find("Number of Frames: 3\r\n"), std::string::npos);
}

TEST(FrameStatistics, LongNameIsCutToTheRecord) {
  static SequenceSettings settings;
  writeStartupValues(settings);
  // The name fills its buffer up to the terminator, while the record keeps 254 characters and must
  // still end in a zero to be read as a string.
  std::memset(settings.m_inputFile.m_name, 'a', kNameLength - 1);
  settings.m_inputFile.m_name[kNameLength - 1] = '\0';
  FrameStatistics stats(settings, settings.m_sourceFormat);
  EXPECT_EQ(std::string(stats.m_sourceName), std::string(254, 'a'));
}

// The start values show when no pixel passes them: negative values leave the maximum at 0, values
// above 10000 leave the minimum at 10000.
TEST(FrameStatistics, ExtremesStartAtZeroAndTenThousand) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<float> y;
    const char* text;
    // Width 9 gives a block of eight and a tail of one. The +0 at index 8 falls into lane 0, ahead
    // of lane 1 with the -0 of index 1, so merging lanes alone would pick the wrong zero.
    int width = 2;
  } cases[] = {
      {"black", {0.0f, 0.0f, 0.0f, 0.0f}, "Max(Y): 0.000\r\nMin(Y): 0.000\r\nAvg(Y): 0.000\r\n"},
      {"all negative", {-1.0f, -3.0f, -2.0f, -2.0f}, "Max(Y): 0.000\r\nMin(Y): -3.000\r\nAvg(Y): -2.000\r\n"},
      {"above 10000",
       {12000.0f, 20000.0f, 11000.0f, 13000.0f},
       "Max(Y): 20000.000\r\nMin(Y): 10000.000\r\nAvg(Y): 14000.000\r\n"},
      {"NaN moves no extreme", {nan, 2.0f, 5.0f, 1.0f}, "Max(Y): 5.000\r\nMin(Y): 1.000\r\nAvg(Y): nan\r\n"},
      {"first zero of the scan wins",
       {-0.0f, 1.0f, 0.0f, 1.0f},
       "Max(Y): 1.000\r\nMin(Y): -0.000\r\nAvg(Y): 0.500\r\n"},
      {"first zero wins along a long row",
       {2, -0.0f, 2, 2, 2, 2, 2, 2, 0.0f, 2, 2, 2, 2, 2, 2, 2, 2, 2},
       "Max(Y): 2.000\r\nMin(Y): -0.000\r\nAvg(Y): 1.778\r\n",
       9},
  };
  for (const Case& c : cases) {
    FrameStatistics stats = startupRecord();
    const int rows = static_cast<int>(c.y.size()) / c.width;
    YFrame y(c.width, rows, c.y);
    computeLuminanceStatistics(stats, y.frame, rows, c.width, 0);
    const std::string info = frameInfo(formatInfoText(stats));
    EXPECT_EQ(info.substr(info.find("Max(Y)")), c.text) << c.what;
  }
}

TEST(FrameStatistics, SameFiguresForEveryThreadCount) {
  const int width = 1931;
  const int rows = 1087;
  std::vector<float> values(static_cast<std::size_t>(width) * rows);
  unsigned state = 12345u;
  double serial = 0.0;
  for (float& v : values) {
    state = state * 1664525u + 1013904223u;
    // The upper 24 bits fit a float exactly, so values run from -0.1 to just under 3999.9 and the
    // two planted below are the sole extremes.
    v = static_cast<float>(state >> 8) * (1.0f / 16777216.0f) * 4000.0f - 0.1f;
    serial += v;
  }
  values[777777] = 4000.5f;
  values[1234] = -0.25f;
  YFrame y(width, rows, values);

  const int saved = threadCount();
  FrameStatistics one = startupRecord();
  setThreadCount(1);
  computeLuminanceStatistics(one, y.frame, rows, width, 7);
  for (int threads : {2, 3, 8}) {
    FrameStatistics many = startupRecord();
    setThreadCount(threads);
    computeLuminanceStatistics(many, y.frame, rows, width, 7);
    // Compares the bits of three consecutive floats from m_maxLuminance on, so the order of the
    // record's members matters here.
    EXPECT_EQ(std::memcmp(&one.m_maxLuminance, &many.m_maxLuminance, 3 * sizeof(float)), 0) << threads;
  }
  setThreadCount(saved);
  EXPECT_EQ(one.m_frameNumber, 7);
  EXPECT_EQ(one.m_maxLuminance, 4000.5f);
  EXPECT_EQ(one.m_minLuminance, -0.25f);
  EXPECT_FLOAT_EQ(one.m_avgLuminance, static_cast<float>(serial / values.size()));
}

class FrameStatisticsRows : public korvane::testing::CpuVariantTest {};

// The row step of every processor variant against its definition written out plainly:
// eight lanes, strict comparisons, pairwise lane sums, the first zero for a zero minimum.
TEST_P(FrameStatisticsRows, RowStepFollowsItsLaneDefinition) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> y(1931);
  unsigned state = 7u;
  for (std::size_t i = 0; i < y.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    const float v = static_cast<float>(state >> 8) / 16777216.0f * 300.0f - 20.0f;
    // The tests run in order: index 0 divides by all three and becomes NaN.
    y[i] = i % 53 == 0 ? nan : i % 41 == 0 ? -0.0f : i % 43 == 0 ? 0.0f : v;
  }
  // 1931 is 241 blocks and a tail of 3, 1920 has no tail, 7 is all tail, and 0 must return the
  // start values.
  for (int width : {1931, 1920, 7, 0}) {
    for (bool positive : {false, true}) {
      std::vector<float> row(y.begin(), y.begin() + width);
      if (positive) {
        for (float& v : row) v = std::fabs(v);  // keeps NaN and turns -0 into +0 only where fabs does
        if (width > 5) row[5] = -0.0f;          // a -0 first among the zeros
      }
      float mx[8], mn[8];
      double sum[8];
      for (int k = 0; k < 8; ++k) mx[k] = 0.0f, mn[k] = 10000.0f, sum[k] = 0.0;
      for (int i = 0; i < width; ++i) {
        const int k = i < width - width % 8 ? i % 8 : i - (width - width % 8);
        if (row[i] > mx[k]) mx[k] = row[i];
        if (row[i] < mn[k]) mn[k] = row[i];
        sum[k] += row[i];
      }
      float wantMax = 0.0f, wantMin = 10000.0f;
      for (int k = 0; k < 8; ++k) {
        if (mx[k] > wantMax) wantMax = mx[k];
        if (mn[k] < wantMin) wantMin = mn[k];
      }
      // Needed because the lane merge ignores row order: in the wide positive rows the +0 of index
      // 41 sits in lane 1, merged before lane 5 with the -0 of index 5.
      for (int i = 0; wantMin == 0.0f && i < width; ++i) {
        if (row[i] == 0.0f) {
          wantMin = row[i];
          break;
        }
      }
      const double wantSum = ((sum[0] + sum[1]) + (sum[2] + sum[3])) + ((sum[4] + sum[5]) + (sum[6] + sum[7]));
      const LuminanceRow got = luminanceRow(row.data(), width);
      // Bits are compared because == would take -0 for +0 and reject a NaN sum that matches.
      EXPECT_EQ(std::memcmp(&got.max, &wantMax, sizeof(float)), 0) << width;
      EXPECT_EQ(std::memcmp(&got.min, &wantMin, sizeof(float)), 0) << width << " " << got.min << " " << wantMin;
      EXPECT_EQ(std::memcmp(&got.sum, &wantSum, sizeof(double)), 0) << width;
    }
  }
}

KORVANE_CPU_VARIANT_TESTS(FrameStatisticsRows);
