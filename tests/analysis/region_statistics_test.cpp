/*
 * Checks that the class and level counts of a pixel region follow exact per-pixel rules. The tests
 * fill the planes of a PlaneFixture, set a region whose right and bottom bounds are exclusive,
 * call updateRegionStatistics for the class bins and updateNitCount for the level counts, then
 * read both from the fixture's record. Single pixels pin the rules first, then luminanceClass and
 * chromaticityClass are swept around their bounds against a plain reference. The same two
 * functions then supply the expected counts of a large frame, computed under several thread
 * counts.
 */
#include "analysis/region_statistics.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "analysis/plane_fixture.h"
#include "core/parallel.h"
#include "support/cpu_variant_test.h"

using namespace korvane;
using korvane::testing::PlaneFixture;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Index of the single count in `bins`, -1 when all are zero, -2 when the counts are not
// one single pixel.
template <std::size_t N>
int onlyCount(const std::int32_t (&bins)[N]) {
  int found = -1;
  for (std::size_t k = 0; k < N; ++k) {
    if (bins[k] == 0) continue;
    // A bin holding 2 and a second non-empty bin both end here, so a neighbour counted by mistake
    // cannot pass as the expected pixel.
    if (bins[k] != 1 || found != -1) return -2;
    found = static_cast<int>(k);
  }
  return found;
}

struct OnePixel {
  float y, u, v;
  int luma, uClass, vClass, level;  // -1: counted nowhere
};

}  // namespace

// One-pixel ROI in the middle of a frame whose other pixels would all count elsewhere.
TEST(RegionStatistics, OnePixelClassesAndLevel) {
  // The expected levels equal Y + 0.5 cut toward zero: 2.5 gives 3, 2.4999 gives 2, and -1.49
  // becomes -0.99 and so level 0, while -1.5 becomes -1 and is not counted. Class and level are
  // independent: 9999.5 is in class 11 but would round to 10000, past the last level.
  const OnePixel cases[] = {
      {10.0f, 0.1f, 0.45f, 1, 1, 4, 10},     {4000.0f, 0.2f, 0.5f, 11, 2, 5, 4000},
      {9999.9f, 0.3f, 0.6f, 11, 3, 6, -1},   {10000.0f, 0.0f, 0.0f, -1, 0, 0, -1},
      {0.0f, 0.7f, 0.72f, 0, 6, -1, 0},  // float 0.7 lies below the decimal 0.7
      {0.0f, kNaN, kNaN, 0, -1, -1, 0},  // black pixel
      {2.5f, 0.0999999f, 0.4f, 0, 0, 4, 3},  {2.4999f, -0.01f, 0.3999999f, 0, -1, 3, 2},
      {-1.0f, 0.69999f, 0.0f, -1, 6, 0, 0},  {9.999999f, 1.0f, 0.1f, 0, -1, 1, 10},
      {9999.4f, 0.5f, 0.5f, 11, 5, 5, 9999}, {9999.5f, 0.5f, 0.5f, 11, 5, 5, -1},
      {-1.5f, 0.5f, 0.5f, -1, 5, 5, -1},     {-1.49f, 0.5f, 0.5f, -1, 5, 5, 0},
      {kNaN, 0.5f, 0.5f, -1, 5, 5, -1},      {std::numeric_limits<float>::infinity(), 0.5f, 0.5f, -1, 5, 5, -1},
  };
  for (const OnePixel& c : cases) {
    SCOPED_TRACE(::testing::Message() << "Y " << c.y << " u' " << c.u << " v' " << c.v);
    PlaneFixture f(3, 3);
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 3; ++col) f.setYupvp(col, r, 500.0f, 0.65f, 0.65f);
    f.setYupvp(1, 1, c.y, c.u, c.v);
    f.setRoi(1, 1, 2, 2);
    updateRegionStatistics(*f.data);
    updateNitCount(*f.data);
    EXPECT_EQ(onlyCount(f.data->m_lumaBins), c.luma);
    EXPECT_EQ(onlyCount(f.data->m_uBins), c.uClass);
    EXPECT_EQ(onlyCount(f.data->m_vBins), c.vClass);
    EXPECT_EQ(onlyCount(f.data->m_nitCount), c.level);
  }
}

// The class rules against their plain statement, for the floats around every bound:
// luminance compared in single precision with the table, u' and v' widened to double and
// compared with the double constants k / 10.
TEST(RegionStatistics, ClassesAroundEveryBound) {
  const float lower[12] = {0, 10, 50, 100, 200, 400, 600, 800, 1000, 2000, 3000, 4000};
  const float upper[12] = {10, 50, 100, 200, 400, 600, 800, 1000, 2000, 3000, 4000, 10000};
  const auto lumaReference = [&](float y) {
    for (int k = 0; k < 12; ++k)
      if (lower[k] <= y && y < upper[k]) return k;
    // NaN ends here as well, because each comparison with it is false.
    return -1;
  };
  // The double constants decide which side a float falls on: 0.1f is slightly above 0.1 and
  // belongs to class 1, while 0.7f is slightly below 0.7 and stays in class 6.
  const double tenths[8] = {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7};
  const auto chromaReference = [&](float value) {
    const double d = value;
    for (int k = 0; k < 7; ++k)
      if (d >= tenths[k] && d < tenths[k + 1]) return k;
    return -1;
  };
  // Steps 300 floats down, then checks 600 in a row: 300 below the bound, the bound itself and 299
  // above it. The upward target 2e4 has to exceed the largest bound, 10000, or the steps would
  // turn back there.
  const auto around = [](float bound, auto&& check) {
    float f = bound;
    for (int i = 0; i < 300; ++i) f = std::nextafter(f, -1.0f);
    for (int i = 0; i < 600; ++i, f = std::nextafter(f, 2e4f)) check(f);
  };
  for (float bound : upper) around(bound, [&](float y) { ASSERT_EQ(luminanceClass(y), lumaReference(y)) << y; });
  // Zero is the one luminance bound missing from `upper`, so it gets its own sweep; the values
  // below it must have no class.
  around(0.0f, [&](float y) { ASSERT_EQ(luminanceClass(y), lumaReference(y)) << y; });
  for (double t : tenths) {
    around(static_cast<float>(t),
           [&](float v) { ASSERT_EQ(chromaticityClass(v), chromaReference(v)) << std::hexfloat << v; });
  }
  EXPECT_EQ(chromaticityClass(kNaN), -1);
  EXPECT_EQ(luminanceClass(kNaN), -1);
}

TEST(RegionStatistics, CountsOnlyTheRegionAndResetsOnEachCall) {
  PlaneFixture f(4, 3);
  // Pixel (c, r): Y in luminance class c + 4r, u' in class c, v' in class r.
  const float lumas[12] = {5, 20, 70, 150, 300, 500, 700, 900, 1500, 2500, 3500, 5000};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) f.setYupvp(c, r, lumas[c + 4 * r], 0.05f + 0.1f * c, 0.05f + 0.1f * r);
  f.setRoi(1, 1, 3, 3);  // columns 1, 2 of rows 1, 2
  updateRegionStatistics(*f.data);
  updateNitCount(*f.data);
  // The region holds Y 500, 700, 2500 and 3500, one pixel each in classes 5, 6, 9 and 10. Its two
  // columns and two rows put 2 pixels in each of the chromaticity classes 1 and 2.
  const std::int32_t luma[12] = {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0};
  const std::int32_t u[12] = {0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::int32_t v[12] = {0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int k = 0; k < 12; ++k) {
    EXPECT_EQ(f.data->m_lumaBins[k], luma[k]) << k;
    EXPECT_EQ(f.data->m_uBins[k], u[k]) << k;
    EXPECT_EQ(f.data->m_vBins[k], v[k]) << k;
  }
  EXPECT_EQ(f.data->m_nitCount[500], 1);
  EXPECT_EQ(f.data->m_nitCount[2500], 1);
  EXPECT_EQ(std::accumulate(std::begin(f.data->m_nitCount), std::end(f.data->m_nitCount), 0), 4);

  // A ROI past the frame is cut to it; an empty one leaves every count 0.
  f.setRoi(2, -5, 40, 1);
  updateRegionStatistics(*f.data);
  // Only columns 2 and 3 of row 0 remain, with Y 70 and 150. A total of 2 also shows that the four
  // pixels of the previous call are gone.
  EXPECT_EQ(f.data->m_lumaBins[2] + f.data->m_lumaBins[3], 2);
  EXPECT_EQ(std::accumulate(std::begin(f.data->m_lumaBins), std::end(f.data->m_lumaBins), 0), 2);
  // The first region has equal left and right bounds, the second a bottom above its top.
  for (const auto& roi : {std::array<int, 4>{2, 0, 2, 3}, std::array<int, 4>{0, 2, 4, 1}}) {
    f.setRoi(roi[0], roi[1], roi[2], roi[3]);
    updateRegionStatistics(*f.data);
    updateNitCount(*f.data);
    EXPECT_EQ(std::accumulate(std::begin(f.data->m_lumaBins), std::end(f.data->m_lumaBins), 0), 0);
    EXPECT_EQ(std::accumulate(std::begin(f.data->m_uBins), std::end(f.data->m_uBins), 0), 0);
    EXPECT_EQ(std::accumulate(std::begin(f.data->m_nitCount), std::end(f.data->m_nitCount), 0), 0);
  }
}

TEST(RegionStatistics, AnalysisResultsAreLeftAlone) {
  PlaneFixture f(2, 2);
  f.data->m_analysisDone = 1;
  // Distinct marker values that no count of a 2 x 2 frame could produce, so a recount or a reset
  // would show.
  f.data->m_lumaBins[3] = 7;
  f.data->m_uBins[0] = 8;
  f.data->m_vBins[6] = 9;
  const std::uint64_t generation = f.data->m_generation;
  updateRegionStatistics(*f.data);
  EXPECT_EQ(f.data->m_lumaBins[3], 7);
  EXPECT_EQ(f.data->m_lumaBins[0], 0);
  EXPECT_EQ(f.data->m_uBins[0], 8);
  EXPECT_EQ(f.data->m_vBins[6], 9);
  EXPECT_EQ(f.data->m_generation, generation);
  // The level counts are guarded by their callers, not here.
  updateNitCount(*f.data);
  EXPECT_EQ(f.data->m_nitCount[0], 4);
  EXPECT_GT(f.data->m_generation, generation);
}

class RegionStatisticsRows : public korvane::testing::CpuVariantTest {};

// Counts of a frame full of edge values, with every processor variant's kernels, are the
// counts of the per-pixel rules, for every thread count.
TEST_P(RegionStatisticsRows, CountsOfThePixelRulesForEveryThreadCount) {
  PlaneFixture f(517, 263);
  std::mt19937 random(5);
  std::uniform_real_distribution<float> luma(-3.0f, 10003.0f);
  std::uniform_real_distribution<float> chroma(-0.05f, 0.75f);
  const float edgeValues[] = {kNaN, 0.0f, 10000.0f, 9999.5f, 0.7f, 0.1f, -1.5f};
  for (std::size_t i = 0; i < f.yupvp[0].size(); ++i) {
    // Since 11 and 7 share no factor, the multiples of 11 pass through all seven edge values; the
    // same holds for 13 in the next plane.
    f.yupvp[0][i] = i % 11 == 0 ? edgeValues[i % 7] : luma(random);
    f.yupvp[1][i] = i % 13 == 0 ? edgeValues[i % 7] : chroma(random);
    f.yupvp[2][i] = chroma(random);
  }
  f.setRoi(3, 1, 511, 260);
  // Layout: luminance, u' and v' classes, then levels. The `counts` vector below must be joined in
  // the same order.
  std::vector<std::int32_t> reference(3 * kClassCount + kLevelCount, 0);
  for (int r = 1; r < 260; ++r) {
    for (int c = 3; c < 511; ++c) {
      const std::size_t i = f.at(c, r);
      const int classes[3] = {luminanceClass(f.yupvp[0][i]), chromaticityClass(f.yupvp[1][i]),
                              chromaticityClass(f.yupvp[2][i])};
      for (int k = 0; k < 3; ++k) {
        if (classes[k] >= 0) ++reference[static_cast<std::size_t>(k * kClassCount + classes[k])];
      }
      const int level = luminanceLevel(f.yupvp[0][i]);
      if (level >= 0) ++reference[static_cast<std::size_t>(3 * kClassCount + level)];
    }
  }
  // Guards against a nearly empty reference: a pixel adds at most 4 counts, and the 508 x 259
  // region must average more than 3.
  EXPECT_GT(std::accumulate(reference.begin(), reference.end(), 0LL), 3 * 508 * 259);
  const int saved = threadCount();
  for (int threads : {1, 2, 5, 16}) {
    // The record is reused without clearing, so each pass also relies on the update calls starting
    // from zero.
    setThreadCount(threads);
    updateRegionStatistics(*f.data);
    updateNitCount(*f.data);
    std::vector<std::int32_t> counts(std::begin(f.data->m_lumaBins), std::end(f.data->m_lumaBins));
    counts.insert(counts.end(), std::begin(f.data->m_uBins), std::end(f.data->m_uBins));
    counts.insert(counts.end(), std::begin(f.data->m_vBins), std::end(f.data->m_vBins));
    counts.insert(counts.end(), std::begin(f.data->m_nitCount), std::end(f.data->m_nitCount));
    EXPECT_EQ(counts, reference) << threads << " threads";
  }
  // The thread count outlives this test, so it is put back; the checks above are EXPECT, not
  // ASSERT, so a mismatch still reaches this line.
  setThreadCount(saved);
}

KORVANE_CPU_VARIANT_TESTS(RegionStatisticsRows);
