#include "analysis/time_section.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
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

// The record of a fixture with both maps attached.
struct Section {
  Section(int width, int height) : f(width, height) { maps.attach(*f.data); }
  void accumulate() {
    const float* xyz[3] = {f.xyz[0].data(), f.xyz[1].data(), f.xyz[2].data()};
    const float* yupvp[3] = {f.yupvp[0].data(), f.yupvp[1].data(), f.yupvp[2].data()};
    accumulateTimeSectionFrame(*f.data, xyz, f.w, f.h, yupvp, f.w, f.h);
  }
  std::vector<std::int64_t> marked(const std::uint8_t* map) const {
    std::vector<std::int64_t> cells;
    for (std::int64_t i = 0; i < kMapCells; ++i)
      if (mapCellMarked(map, i)) cells.push_back(i);
    return cells;
  }
  PlaneFixture f;
  AnalysisMaps maps;
};

template <std::size_t N>
std::int64_t total(const std::int32_t (&bins)[N]) {
  return std::accumulate(std::begin(bins), std::end(bins), std::int64_t{0});
}

// Index of the single count in `bins`, -1 when all are zero, -2 when the counts are not
// one single pixel.
template <std::size_t N>
int onlyCount(const std::int32_t (&bins)[N]) {
  int found = -1;
  for (std::size_t k = 0; k < N; ++k) {
    if (bins[k] == 0) continue;
    if (bins[k] != 1 || found != -1) return -2;
    found = static_cast<int>(k);
  }
  return found;
}

std::int64_t cell(int column, int row) { return column + static_cast<std::int64_t>(row) * kMapSize; }

}  // namespace

// One pixel per case, accumulated over a freshly reset record.
TEST(TimeSection, RulesOfOnePixel) {
  struct Case {
    const char* what;
    float X, Y, Z, Yn, u, v;
    std::vector<std::int64_t> xyCells, upvpCells;
    int level, luma, uClass, vClass;  // -1: no count
    float maxAfter, minAfter;
  };
  const float u1 = 4.0f / 34.0f, v1 = 18.0f / 34.0f;  // u', v' of X 1, Y 2, Z 1
  const Case cases[] = {
      {"X 1, Y 2, Z 1", 1, 2, 1, 2, u1, v1, {cell(1250, 2500)}, {cell(588, 2647)}, 2, 0, 1, 5, 2, 2},
      {"black", 0, 0, 0, 0, kNaN, kNaN, {}, {}, -1, -1, -1, -1, 0, 0},
      {"negative luminance", 1, -0.5f, 0.2f, -0.5f, 0.3f, 0.4f, {}, {cell(1500, 2000)}, -1, -1, -1, -1, 0, -0.5f},
      {"NaN luminance", 1, 2, 1, kNaN, u1, v1, {cell(1250, 2500)}, {cell(588, 2647)}, -1, -1, -1, -1, 0, 10000},
      {"u' of 1 and x past 1", 1, 0.2f, -0.5f, 0.2f, 1.0f, 0.5f, {}, {}, 0, 0, -1, 5, 0.2f, 0.2f},
      {"v' just below 1",
       1,
       9999.7f,
       1,
       9999.7f,
       0.1f,
       std::nextafter(1.0f, 0.0f),
       {cell(0, 4999)},
       {cell(500, 4999)},
       -1,
       11,
       1,
       -1,
       9999.7f,
       9999.7f},
      {"Y of 10000", 1, 10000, 1, 10000, 0.2f, 0.2f, {cell(0, 4999)}, {cell(1000, 1000)}, -1, -1, 2, 2, 10000, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Section s(1, 1);
    s.f.setXyz(0, 0, c.X, c.Y, c.Z);
    s.f.setYupvp(0, 0, c.Yn, c.u, c.v);
    resetTimeSection(*s.f.data);
    s.accumulate();
    const ChartData& d = *s.f.data;
    EXPECT_EQ(s.marked(d.m_xyMap), c.xyCells);
    EXPECT_EQ(s.marked(d.m_upvpMap), c.upvpCells);
    EXPECT_EQ(onlyCount(d.m_nitCount), c.level);
    EXPECT_EQ(onlyCount(d.m_lumaBins), c.luma);
    EXPECT_EQ(onlyCount(d.m_uBins), c.uClass);
    EXPECT_EQ(onlyCount(d.m_vBins), c.vClass);
    EXPECT_EQ(d.m_maxLuminance, c.maxAfter);
    EXPECT_EQ(d.m_minLuminance, c.minAfter);
  }
}

// Three frames with a defined chromaticity and Y >= 0 everywhere count 3 x width x height
// pixels; the extremes and the maps span the whole range; a reset starts over but keeps
// the maps, and End Analysis clears them.
TEST(TimeSection, AccumulatesARangeOfFrames) {
  constexpr int w = 7, h = 5;
  Section s(w, h);
  resetTimeSection(*s.f.data);
  for (int frame = 0; frame < 3; ++frame) {
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) {
        const float y = 1.0f + 1000.0f * frame + 10.0f * (c + w * r);
        s.f.setXyz(c, r, y, y, y);
        s.f.setYupvp(c, r, y, 0.2f + 0.01f * frame, 0.47f);
      }
    s.accumulate();
  }
  const ChartData& d = *s.f.data;
  for (std::int64_t t : {total(d.m_lumaBins), total(d.m_uBins), total(d.m_vBins), total(d.m_nitCount)})
    EXPECT_EQ(t, 3 * w * h);
  EXPECT_EQ(d.m_uBins[2], 3 * w * h);
  EXPECT_EQ(d.m_nitCount[1], 1);
  EXPECT_EQ(d.m_nitCount[2341], 1);
  EXPECT_EQ(d.m_maxLuminance, 2341.0f);
  EXPECT_EQ(d.m_minLuminance, 1.0f);
  EXPECT_EQ(s.marked(d.m_xyMap), std::vector<std::int64_t>{cell(1666, 1666)});
  EXPECT_EQ(s.marked(d.m_upvpMap).size(), 3u);

  const std::uint64_t generation = d.m_generation;
  resetTimeSection(*s.f.data);
  EXPECT_GT(d.m_generation, generation);
  EXPECT_EQ(total(d.m_lumaBins) + total(d.m_uBins) + total(d.m_vBins) + total(d.m_nitCount), 0);
  EXPECT_EQ(d.m_maxLuminance, 0.0f);
  EXPECT_EQ(d.m_minLuminance, 10000.0f);
  EXPECT_EQ(s.marked(d.m_xyMap).size(), 1u);

  finishTimeSection(*s.f.data);
  EXPECT_EQ(d.m_analysisDone, 1);
  s.f.data->m_analysisRunning = 1;
  endTimeSection(*s.f.data);
  EXPECT_EQ(d.m_analysisDone, 0);
  EXPECT_EQ(d.m_analysisRunning, 0);
  EXPECT_TRUE(s.marked(d.m_xyMap).empty());
  EXPECT_TRUE(s.marked(d.m_upvpMap).empty());

  std::uint8_t* const xyMap = d.m_xyMap;
  s.maps.attach(*s.f.data);
  EXPECT_EQ(d.m_xyMap, xyMap) << "maps are allocated once";
}

// Cells of the same map byte marked by neighbouring pixels, by pixels sharing a cell and
// by different threads all stay marked, in both maps, and no other cell is.
TEST(TimeSection, EveryCellOfASharedByteStaysMarked) {
  constexpr int w = 64, h = 4;  // pixel (c, r) marks column c / 2 + 32 * r of row 3
  std::vector<std::int64_t> expected;
  for (int column = 0; column < w / 2 * h; ++column) expected.push_back(cell(column, 3));
  const int saved = threadCount();
  for (int threads : {1, 4}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    setThreadCount(threads);
    Section s(w, h);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) {
        const float a = (static_cast<float>(c / 2 + 32 * r) + 0.5f) / kMapSize;
        const float b = 3.5f / kMapSize;
        s.f.setXyz(c, r, a, b, 1.0f - a - b);
        s.f.setYupvp(c, r, b, a, b);
      }
    resetTimeSection(*s.f.data);
    s.accumulate();
    EXPECT_EQ(s.marked(s.f.data->m_xyMap), expected);
    EXPECT_EQ(s.marked(s.f.data->m_upvpMap), expected);
  }
  setThreadCount(saved);
}

// A long range of large frames can count more pixels in one class than 32 bits hold:
// the count stays at its largest value instead of wrapping.
TEST(TimeSection, CountsStopAtTheLargest32BitValue) {
  Section s(2, 2);
  for (int i = 0; i < 4; ++i) {
    s.f.setXyz(i % 2, i / 2, 1, 1, 1);
    s.f.setYupvp(i % 2, i / 2, 1, 0.2f, 0.45f);
  }
  resetTimeSection(*s.f.data);
  s.f.data->m_lumaBins[0] = std::numeric_limits<std::int32_t>::max() - 2;
  s.f.data->m_nitCount[1] = std::numeric_limits<std::int32_t>::max() - 1;
  s.accumulate();
  EXPECT_EQ(s.f.data->m_lumaBins[0], std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(s.f.data->m_nitCount[1], std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(s.f.data->m_uBins[2], 4);
}

// The Y u'v' samples are taken at the position of the XYZ pixel with their own row
// length; a Y u'v' frame smaller than the XYZ frame is never read past its end.
TEST(TimeSection, YUpVpPlanesWithTheirOwnRowLength) {
  PlaneFixture xyzFrame(2, 2);
  PlaneFixture yupvpFrame(3, 1);
  AnalysisMaps maps;
  maps.attach(*xyzFrame.data);
  for (int c = 0; c < 2; ++c)
    for (int r = 0; r < 2; ++r) xyzFrame.setXyz(c, r, 1, 1, 1);
  yupvpFrame.setYupvp(0, 0, 5, 0.05f, 0.05f);
  yupvpFrame.setYupvp(1, 0, 50, 0.15f, 0.15f);
  yupvpFrame.setYupvp(2, 0, 500, 0.25f, 0.25f);  // past the XYZ width: never used
  const float* xyz[3] = {xyzFrame.xyz[0].data(), xyzFrame.xyz[1].data(), xyzFrame.xyz[2].data()};
  const float* yupvp[3] = {yupvpFrame.yupvp[0].data(), yupvpFrame.yupvp[1].data(), yupvpFrame.yupvp[2].data()};
  ChartData& d = *xyzFrame.data;
  resetTimeSection(d);
  accumulateTimeSectionFrame(d, xyz, 2, 2, yupvp, 3, 1);
  EXPECT_EQ(d.m_uBins[0], 1);
  EXPECT_EQ(d.m_uBins[1], 1);
  EXPECT_EQ(total(d.m_uBins), 2);
  EXPECT_EQ(d.m_maxLuminance, 50.0f);
  EXPECT_EQ(d.m_minLuminance, 5.0f);
}

class TimeSectionBlocks : public korvane::testing::CpuVariantTest {};

// With every processor variant's kernels, every thread count gives the results of the
// scalar path: the same pixels as one column, one pixel a row, where the block loops
// never reach their vector steps. Counts, maps, and the extremes down to which of a 0
// and a -0 was met first.
TEST_P(TimeSectionBlocks, SameResultsAsTheScalarPathForEveryThreadCount) {
  constexpr int w = 331, h = 211;
  Section s(w, h);
  std::mt19937 random(3);
  std::uniform_real_distribution<float> component(-0.1f, 1.0f);
  std::uniform_real_distribution<float> luma(-2.0f, 10002.0f);
  std::uniform_real_distribution<float> chroma(-0.05f, 1.05f);
  const float edgeValues[] = {kNaN, 0.0f, -0.0f, 1.0f, 9999.5f, 0.7f};
  for (std::size_t i = 0; i < s.f.xyz[0].size(); ++i) {
    for (auto& p : s.f.xyz) p[i] = component(random);
    s.f.yupvp[0][i] = i % 17 == 0 ? edgeValues[i % 6] : luma(random);
    s.f.yupvp[1][i] = i % 19 == 0 ? edgeValues[i % 6] : chroma(random);
    s.f.yupvp[2][i] = chroma(random);
  }
  const auto results = [](const ChartData& d) {
    std::vector<std::int32_t> counts(std::begin(d.m_lumaBins), std::end(d.m_lumaBins));
    counts.insert(counts.end(), std::begin(d.m_uBins), std::end(d.m_uBins));
    counts.insert(counts.end(), std::begin(d.m_vBins), std::end(d.m_vBins));
    counts.insert(counts.end(), std::begin(d.m_nitCount), std::end(d.m_nitCount));
    counts.push_back(std::bit_cast<std::int32_t>(d.m_maxLuminance));
    counts.push_back(std::bit_cast<std::int32_t>(d.m_minLuminance));
    return counts;
  };
  const int saved = threadCount();
  for (bool negativeZeroFirst : {true, false}) {
    // The smallest luminance is a zero: one sign in the first row, the other late.
    for (float& y : s.f.yupvp[0]) y = std::max(y, 1.0f);
    s.f.yupvp[0][5] = negativeZeroFirst ? -0.0f : 0.0f;
    s.f.yupvp[0][s.f.at(w - 3, h - 2)] = negativeZeroFirst ? 0.0f : -0.0f;
    std::vector<std::int32_t> reference;
    std::vector<std::int64_t> referenceXy, referenceUpvp;
    for (int threads : {1, 3, 16}) {
      SCOPED_TRACE(::testing::Message() << threads << " threads, -0 first " << negativeZeroFirst);
      setThreadCount(threads);
      endTimeSection(*s.f.data);
      resetTimeSection(*s.f.data);
      s.accumulate();
      s.accumulate();
      const ChartData& d = *s.f.data;
      EXPECT_EQ(d.m_minLuminance, 0.0f);
      EXPECT_EQ(std::signbit(d.m_minLuminance), negativeZeroFirst);
      const std::vector<std::int32_t> counts = results(d);
      if (reference.empty()) {
        reference = counts;
        referenceXy = s.marked(d.m_xyMap);
        referenceUpvp = s.marked(d.m_upvpMap);
        EXPECT_GT(total(d.m_lumaBins), w * h);
        EXPECT_GT(referenceXy.size(), 1000u);
      } else {
        EXPECT_EQ(counts, reference);
        EXPECT_EQ(s.marked(d.m_xyMap), referenceXy);
        EXPECT_EQ(s.marked(d.m_upvpMap), referenceUpvp);
      }
    }
    Section column(1, w * h);
    for (int c = 0; c < 3; ++c) {
      column.f.xyz[c] = s.f.xyz[c];
      column.f.yupvp[c] = s.f.yupvp[c];
    }
    resetTimeSection(*column.f.data);
    column.accumulate();
    column.accumulate();
    EXPECT_EQ(results(*column.f.data), reference) << "scalar path, -0 first " << negativeZeroFirst;
    EXPECT_EQ(column.marked(column.f.data->m_xyMap), referenceXy);
    EXPECT_EQ(column.marked(column.f.data->m_upvpMap), referenceUpvp);
  }
  setThreadCount(saved);
}

KORVANE_CPU_VARIANT_TESTS(TimeSectionBlocks);

TEST(TimeSection, RangeClamp) {
  struct Case {
    int start, end, frames;
    int clampedStart, clampedEnd;
  } const cases[] = {
      {0, 2, 3, 0, 2}, {-5, 99, 3, 0, 2}, {0, 0, 1, 0, 0}, {0, 999, 2000, 0, 999}, {5, 9, 3, 5, 2}, {0, 5, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << " to " << c.end << " of " << c.frames);
    const TimeSectionRange r = clampTimeSectionRange(c.start, c.end, c.frames);
    EXPECT_EQ(r.start, c.clampedStart);
    EXPECT_EQ(r.end, c.clampedEnd);
    EXPECT_EQ(r.empty(), c.clampedEnd < c.clampedStart);
  }
}

// The bar is proportional for any length: half the range is half the bar, the last frame
// its end (a step of 1000 / count rounded down left 600 frames at 60 %).
TEST(TimeSection, ProgressIsProportional) {
  struct Case {
    std::int64_t done, count;
    int progress;
  } const cases[] = {
      {0, 600, 0},   {300, 600, 499}, {599, 600, 997}, {600, 600, 999}, {1, 3, 333},   {3, 3, 999},
      {1, 1, 999},   {1000, 2000, 499}, {2000, 2000, 999}, {1, 200000, 0}, {5, 0, 0},    {7, 5, 999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.done << " of " << c.count);
    EXPECT_EQ(timeSectionProgress(c.done, c.count), c.progress);
  }
}
