/*
 * Checks the luminance histogram beside the diagrams and the three class histograms by reading
 * back the lines and texts they draw into a recording backend. The inputs are luminances in the Y
 * plane, per-level counts and class bins, which the tests write straight into the fixture. Counts
 * are not derived from the luminances here, so a test has to set both where both matter. Helpers
 * pick the level lines and the bars out of a recording by line width and return their vertices as
 * pairs, so even indices are the start of a line and odd ones its end.
 */
#include "charts/histogram_charts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "chart_fixture.h"
#include "support/recording_backend.h"

using namespace korvane;
using korvane::testing::ChartFixture;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// The origin handed to the side histogram; the expected positions below are offsets from it.
constexpr float kX0 = -0.5f;
constexpr float kY0 = -0.05f;

void expectNear(float actual, double expected, double tolerance = 1e-6) { EXPECT_NEAR(actual, expected, tolerance); }

RecordingBackend sideHistogram(ChartFixture& f) {
  RecordingBackend gl;
  drawLuminanceHistogram(gl, *f.data, kX0, kY0, 0.7f, 1.0f);
  return gl;
}

// The level lines: the one Lines primitive of width 0.1.
std::vector<RecordedVertex> levelLines(const RecordingBackend& gl) {
  // Width 0.1 sets the level lines apart from the axes and ticks. If they are missing, the check
  // fails and an empty list is returned, so no caller indexes a primitive that is not there.
  const auto lines = gl.primitives(Primitive::Lines, 0.1f);
  EXPECT_EQ(lines.size(), 1u);
  return lines.empty() ? std::vector<RecordedVertex>{} : lines[0]->vertices;
}

// A frame whose region holds the given luminances (Y of the XYZ planes).
void setLuminances(ChartFixture& f, const std::vector<float>& luminance) {
  // Fills the Y plane from its first pixel, so the frame must have at least as many pixels as
  // there are values.
  for (std::size_t i = 0; i < luminance.size(); ++i) f.xyz[1][i] = luminance[i];
}

RecordingBackend histograms(ChartFixture& f) {
  RecordingBackend gl;
  drawHistograms(gl, *f.data);
  return gl;
}

// Joins the vertices of the width 5 lines in drawing order: 12 luminance bars, 7 for u', then 6
// for v'. Each bar adds its base and then its top.
std::vector<RecordedVertex> bars(const RecordingBackend& gl) {
  std::vector<RecordedVertex> out;
  for (const RecordedPrimitive* p : gl.primitives(Primitive::Lines, 5.0f)) {
    out.insert(out.end(), p->vertices.begin(), p->vertices.end());
  }
  return out;
}

}  // namespace

TEST(LuminanceHistogram, AxisTopIsTheNextStepNotBelowTheMaximum) {
  // Steps are 100 wide up to 1000 and 1000 wide up to 10000, where the axis stops. An exact step
  // is kept, so 1000 stays 1000 while 1000.5 goes to 2000. Zero and negative maxima still get an
  // axis of 100.
  const std::pair<float, float> cases[] = {{0.0f, 100.0f},     {100.0f, 100.0f},    {100.5f, 200.0f},
                                           {950.0f, 1000.0f},  {1000.0f, 1000.0f},  {1000.5f, 2000.0f},
                                           {9000.0f, 9000.0f}, {9000.5f, 10000.0f}, {25000.0f, 10000.0f},
                                           {kInf, 10000.0f},   {-5.0f, 100.0f}};
  for (const auto& [max, top] : cases) EXPECT_EQ(histogramAxisTop(max), top) << max;
}

TEST(LuminanceHistogram, OneLinePerLevelWithLogarithmicLength) {
  ChartFixture f(2, 1);
  setLuminances(f, {0.5f, 950.0f});
  // The length of a line is log10(count + 1) / 10, so 999999 gives 6 / 10 and 9 gives 1 / 10.
  // Adding 1 gives an empty level length 0.
  f.data->m_nitCount[0] = 0;
  f.data->m_nitCount[5] = 999999;
  f.data->m_nitCount[949] = 9;
  f.data->m_nitCount[950] = 99;
  const RecordingBackend gl = sideHistogram(f);
  const auto lines = levelLines(gl);
  // Levels 0.5 to 950.5: the last reads the count of 950, where the maximum is counted.
  ASSERT_EQ(lines.size(), 2u * 951);
  for (std::size_t i = 0; i < lines.size(); i += 2) {
    // Levels start at the minimum, 0.5, and rise by 1. The count is looked up by the whole part,
    // so level 949.5 reads entry 949 and lies at 949.5 / 1000 of the axis height.
    const double level = 0.5 + static_cast<double>(i / 2);
    expectNear(lines[i].y, kY0 + level / 1000.0);
    expectNear(lines[i + 1].y, kY0 + level / 1000.0);
    expectNear(lines[i].x, kX0 + 0.001);
  }
  EXPECT_FLOAT_EQ(lines[1].x, kX0);             // count 0: length 0
  expectNear(lines[2 * 5 + 1].x, kX0 + 0.6);    // count 999 999
  expectNear(lines[2 * 949 + 1].x, kX0 + 0.1);  // count 9
  expectNear(lines[2 * 950 + 1].x, kX0 + 0.2);  // count 99, the maximum's level
  EXPECT_EQ(lines[0].r, 0.9f);
  EXPECT_EQ(lines[0].g, 0.8f);
  EXPECT_EQ(lines[0].b, 0.1f);
}

// The level holding the maximum has its line: a region of one luminance draws one line,
// and the brightest block of a region is drawn.
TEST(LuminanceHistogram, TheMaximumsLevelIsDrawn) {
  struct Case {
    std::vector<float> luminance;
    int level;
    float y;
    std::size_t lines;
  } const cases[] = {
      {{339.0f, 339.0f}, 339, 339.0f, 1},
      {{0.25f, 2000.0f}, 2000, 2000.25f, 2001},
      {{339.4f, 339.6f}, 340, 340.4f, 2},
  };
  for (const Case& c : cases) {
    ChartFixture f(2, 1);
    setLuminances(f, c.luminance);
    // No other count is set, so the length of the last line, log10(3) / 10, proves that it read
    // this very level.
    f.data->m_nitCount[c.level] = 2;
    const auto lines = levelLines(sideHistogram(f));
    ASSERT_EQ(lines.size(), 2 * c.lines) << c.luminance[1];
    const float top = histogramAxisTop(c.luminance[1]);
    expectNear(lines.back().y, kY0 + c.y / top);
    expectNear(lines.back().x, kX0 + std::log10(3.0) / 10.0);
  }
}

TEST(LuminanceHistogram, AxisLabelsFollowTheAxisTop) {
  struct Case {
    float max;
    int top;
  } const cases[] = {{950.0f, 1000}, {1000.0f, 1000}, {1000.5f, 2000}};
  for (const Case& c : cases) {
    ChartFixture f(2, 1);
    setLuminances(f, {0.5f, c.max});
    const RecordingBackend gl = sideHistogram(f);
    for (int d = 1; d <= 10; ++d) {
      char text[16];
      // Labels are padded to five characters, which keeps "   10" on the luminance axis distinct
      // from "10" on the count axis.
      std::snprintf(text, sizeof text, "%5d", c.top / 10 * d);
      const auto labels = gl.texts(text);
      ASSERT_EQ(labels.size(), 1u) << c.max << " '" << text << "'";
      expectNear(labels[0]->x, kX0 - 0.09);
      // The tolerance grows with the step number, leaving room for rounding gathered over the
      // steps of 0.1.
      expectNear(labels[0]->y, kY0 + 0.1 * d, 1e-6 * d);
    }
  }
  ChartFixture f(1, 1);
  f.setRoi(0, 0, 0, 0);
  const RecordingBackend gl = sideHistogram(f);
  for (const char* text : {"10", "10^2", "10^3", "10^4", "10^5", "10^6", "10^7", "Count", "Y(Nits)", "0"}) {
    EXPECT_EQ(gl.texts(text).size(), 1u) << text;
  }
  EXPECT_TRUE(gl.texts("10^8").empty());
  // An empty region leaves max 0 and min 10000: no level line, axis top 100.
  EXPECT_TRUE(levelLines(gl).empty());
  EXPECT_EQ(gl.texts("  100").size(), 1u);
}

// An infinite or huge extreme (an OpenEXR picture may hold infinities) gives the picture
// of the last or first level that has a count, and the level walk ends.
TEST(LuminanceHistogram, InfiniteOrHugeExtremesEndTheLevelWalk) {
  struct Case {
    std::vector<float> luminance, sameAs;
    std::size_t lines;
  } const cases[] = {
      {{0.5f, kInf}, {0.5f, 10000.5f}, 10000}, {{0.5f, 1e30f}, {0.5f, 10000.5f}, 10000},
      {{-kInf, 5.25f}, {-3.0f, 5.25f}, 6},     {{-1e30f, 5.25f}, {-3.0f, 5.25f}, 6},
      {{-2.5f, 2.0f}, {-0.5f, 2.0f}, 4},
  };
  for (const Case& c : cases) {
    ChartFixture f(2, 1), g(2, 1);
    // Each entry holds its own index, so every level has a different length and a walk shifted by
    // one level cannot pass.
    for (int i = 0; i < kLevelCount; ++i) f.data->m_nitCount[i] = g.data->m_nitCount[i] = i;
    setLuminances(f, c.luminance);
    setLuminances(g, c.sameAs);
    const auto lines = levelLines(sideHistogram(f));
    const auto expected = levelLines(sideHistogram(g));
    ASSERT_EQ(lines.size(), 2 * c.lines) << c.luminance[0] << " " << c.luminance[1];
    ASSERT_EQ(expected.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      ASSERT_EQ(lines[i].x, expected[i].x) << i;
      ASSERT_EQ(lines[i].y, expected[i].y) << i;
    }
  }
  // Analysis results carry their own extremes.
  ChartFixture f(1, 1);
  // With the analysis done, the extremes come from these two fields instead of the Y plane. An
  // infinite maximum still ends at level 9999.25, after 10000 lines; a NaN minimum gives no line.
  f.data->m_analysisDone = 1;
  f.data->m_maxLuminance = kInf;
  f.data->m_minLuminance = 0.25f;
  EXPECT_EQ(levelLines(sideHistogram(f)).size(), 2u * 10000);
  f.data->m_minLuminance = kNaN;
  EXPECT_TRUE(levelLines(sideHistogram(f)).empty());
}

TEST(Histograms, BarsShowTheShareOfEachClass) {
  ChartFixture f(1, 1);
  // A bar's height is its class count over the chart's total: 20 / 20 fills the full unit from
  // -0.3 to 0.7. For u' the total is 4, so the bars reach 0.25 and 0.75.
  f.data->m_lumaBins[11] = 20;  // every pixel at 5000 cd/m2
  f.data->m_uBins[3] = 1;
  f.data->m_uBins[6] = 3;
  f.data->m_vBins[0] = 1;
  // Raises the v' total to 2, so the bar of class 0 reaches only 0.5.
  f.data->m_vBins[6] = 1;  // counts in the total, has no bar
  const auto b = bars(histograms(f));
  ASSERT_EQ(b.size(), 2u * (12 + 7 + 6));
  for (int i = 0; i < 12; ++i) {
    // Bars stand in the middle of classes 0.1 wide: bar 11 is at -1.2 + 0.05 + 1.1 = -0.05.
    expectNear(b[2 * i].x, -1.2 + 0.05 + 0.1 * i);
    expectNear(b[2 * i].y, -0.3);
    expectNear(b[2 * i + 1].y, i == 11 ? 0.7 : -0.3);
  }
  expectNear(b[2 * 11].x, -0.05);
  const std::size_t u = 2 * 12;
  expectNear(b[u + 2 * 3 + 1].y, -0.3 + 0.25);
  expectNear(b[u + 2 * 6].x, 0.3 + 0.05 + 0.6);
  expectNear(b[u + 2 * 6 + 1].y, -0.3 + 0.75);
  const std::size_t v = u + 2 * 7;
  expectNear(b[v].x, 1.25 + 0.05);
  expectNear(b[v + 1].y, -0.3 + 0.5);
  expectNear(b[v + 2 * 5].x, 1.25 + 0.05 + 0.5);
  EXPECT_EQ(b[0].r, 1.0f);
  EXPECT_EQ(b[0].g, 1.0f);
  EXPECT_EQ(b[0].b, 0.0f);
}

// No counted pixel: 0 / 0 bars, not a number, which draw nothing; the rest is drawn.
TEST(Histograms, EmptyRegionDrawsNaNBarsAndTheFrame) {
  ChartFixture f(1, 1);
  const RecordingBackend gl = histograms(f);
  const auto b = bars(gl);
  ASSERT_EQ(b.size(), 2u * 25);
  // Odd entries are the tops. The bases stay finite, so only the computed height carries the NaN.
  for (std::size_t i = 1; i < b.size(); i += 2) EXPECT_TRUE(std::isnan(b[i].y)) << i;
  std::size_t grey = 0;
  for (const RecordedPrimitive* p : gl.primitives(Primitive::Lines, 1.0f)) {
    for (const RecordedVertex& vtx : p->vertices) grey += vtx.r == 0.5f;
  }
  // Each chart has ten grey lines plus as many as it has bars: 22 + 17 + 16 = 55.
  EXPECT_EQ(grey / 2, (10u + 12) + (10 + 7) + (10 + 6));
  EXPECT_EQ(gl.texts("Percent(%)").size(), 3u);
}

TEST(Histograms, LabelsOfTheThreeCharts) {
  ChartFixture f(1, 1);
  const RecordingBackend gl = histograms(f);
  for (int percent = 10; percent <= 100; percent += 10) {
    const auto labels = gl.texts(std::to_string(percent));
    // Percent labels in each chart; "10", "50" and "100" are luminance class limits too.
    ASSERT_EQ(labels.size(), percent == 10 || percent == 50 || percent == 100 ? 4u : 3u) << percent;
    for (const RecordedText* t : labels) {
      // Class limits sit at y -0.37, so this height picks out the percent labels. Those are
      // recorded with three bytes whether the number has two digits or three.
      if (t->y > -0.36f) {
        EXPECT_EQ(t->bytes.size(), 3u);
      }
    }
  }
  const char* limits[] = {"200", "400", "600", "800", "1000", "2000", "3000", "4000", "10000"};
  for (const char* limit : limits) EXPECT_EQ(gl.texts(limit).size(), 1u) << limit;
  const RecordedText* top = gl.texts("10000")[0];
  // The last limit is at the right end of the chart: -1.2 + 12 * 0.1 = 0.
  expectNear(top->x, 0.0, 1e-6);
  expectNear(top->y, -0.37);
  for (int t = 1; t <= 7; ++t) {
    const std::string label = "0." + std::to_string(t);
    // The u' chart has seven classes and the v' chart six, so only "0.7" appears once.
    EXPECT_EQ(gl.texts(label).size(), t <= 6 ? 2u : 1u) << label;
  }
  for (const char* name : {"u'", "v'", "Y(Nits)"}) {
    ASSERT_EQ(gl.texts(name).size(), 1u) << name;
    EXPECT_EQ(gl.texts(name)[0]->size, 25);
  }
  // The name is centred under its chart: 1.25 plus half of six classes, 0.3.
  expectNear(gl.texts("v'")[0]->x, 1.55);
  EXPECT_EQ(gl.texts("0").size(), 3u);
}
