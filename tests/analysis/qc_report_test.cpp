#include "analysis/qc_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/gamut_masks.h"
#include "core/parallel.h"
#include "support/cpu_variant_test.h"

using namespace korvane;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Rgb {
  float r, g, b;
};

// A linear BT.2020 picture and its XYZ planes, width x height.
struct Picture {
  Picture(int width, int height, Rgb fill) : w(width), h(height) {
    for (auto& p : rgb) p.resize(static_cast<std::size_t>(w) * h);
    for (auto& p : xyz) p.resize(static_cast<std::size_t>(w) * h);
    for (int i = 0; i < w * h; ++i) set(i, fill);
  }
  void set(int i, Rgb v) {
    const auto k = static_cast<std::size_t>(i);
    rgb[0][k] = v.r;
    rgb[1][k] = v.g;
    rgb[2][k] = v.b;
    const double r = v.r, g = v.g, b = v.b;
    xyz[0][k] = static_cast<float>(0.636958 * r + 0.144617 * g + 0.168881 * b);
    xyz[1][k] = static_cast<float>(0.262700 * r + 0.677998 * g + 0.059302 * b);
    xyz[2][k] = static_cast<float>(0.028073 * g + 1.060985 * b);
  }
  QcPlanes planes() const {
    return {{rgb[0].data(), rgb[1].data(), rgb[2].data()}, {xyz[0].data(), xyz[1].data(), xyz[2].data()}};
  }
  int w, h;
  std::vector<float> rgb[3];
  std::vector<float> xyz[3];
};

FrameStatistics record(int frame, float maxY = 0.0f, float minY = 0.0f, float avgY = 0.0f) {
  static SequenceSettings settings;
  writeStartupValues(settings);
  FrameStatistics s(settings, settings.m_sourceFormat);
  s.m_frameNumber = frame;
  s.m_maxLuminance = maxY;
  s.m_minLuminance = minY;
  s.m_avgLuminance = avgY;
  return s;
}

// The density cell of X, Y, Z by the density's rule, -1 for none.
int densityCell(const std::array<float, 3>& v) {
  const float d = (v[0] + 15.0f * v[1]) + 3.0f * v[2];
  if (!(std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && d > 0.0f)) return -1;
  const float k = (static_cast<float>(kQcChromaSide) / kQcChromaSpan) / d;
  const auto index = [](float t) { return t > 0.0f ? static_cast<int>(std::min(t, kQcChromaSide - 1.0f)) : 0; };
  return index((9.0f * v[1]) * k) * kQcChromaSide + index((4.0f * v[0]) * k);
}

QcFrame measure(const Picture& p, float level = 1000.0f) {
  QcReport report(p.w, p.h, level, 1);
  return report.addFrame(p.planes(), record(0));
}

}  // namespace

// CTA-861.3 light levels: max(R, G, B) per pixel, negative components as 0.
TEST(QcReport, LightLevelsOfThePicture) {
  Picture p(5, 3, {1, 1, 1});
  p.set(7, {4000, 100, 10});
  QcFrame f = measure(p);
  EXPECT_EQ(f.m_maxRgb, 4000.0f);
  EXPECT_EQ(f.m_fall, (4000.0 + 14.0) / 15.0);
  EXPECT_EQ(f.m_invalid, 0);

  Picture negative(2, 2, {-5, -3, -1});
  negative.set(1, {-50, 3, -2});
  negative.set(2, {-1, -1, 0.5f});
  f = measure(negative);
  EXPECT_EQ(f.m_maxRgb, 3.0f);
  EXPECT_EQ(f.m_fall, 3.5 / 4.0);

  Picture blackish(3, 1, {-1, -1, -1});
  f = measure(blackish);
  EXPECT_EQ(f.m_maxRgb, 0.0f);
  EXPECT_EQ(f.m_fall, 0.0);
}

// The masks' test in CIE 1931 xy: saturated BT.2020 green leaves both gamuts, D65 grey
// stays in both, a red between the two BT.709 and DCI-P3 reds leaves only BT.709, and
// black, having no chromaticity, counts as outside like the preview tints it.
TEST(QcReport, SharesOutsideTheGamuts) {
  struct Case {
    const char* what;
    Rgb fill;
    double outside709, outsideP3;
  } const cases[] = {
      {"BT.2020 green", {0, 500, 0}, 1.0, 1.0},
      {"D65 grey", {100, 100, 100}, 0.0, 0.0},
      {"black", {0, 0, 0}, 1.0, 1.0},
  };
  for (const Case& k : cases) {
    const QcFrame f = measure(Picture(4, 3, k.fill));
    EXPECT_EQ(f.m_outsideBt709, k.outside709) << k.what;
    EXPECT_EQ(f.m_outsideP3, k.outsideP3) << k.what;
  }

  // x 0.66, y 0.32 (past the BT.709 red, inside DCI-P3) at Y = 1, as BT.2020 RGB.
  Picture mixed(2, 2, {100, 100, 100});
  const double x = 0.66, y = 0.32;
  const double X = x / y, Y = 1.0, Z = (1.0 - x - y) / y;
  const Rgb p3Red = {static_cast<float>(1.716651 * X - 0.355671 * Y - 0.253366 * Z),
                     static_cast<float>(-0.666684 * X + 1.616481 * Y + 0.015768 * Z),
                     static_cast<float>(0.017640 * X - 0.042771 * Y + 0.942103 * Z)};
  mixed.set(3, p3Red);
  const QcFrame f = measure(mixed);
  EXPECT_EQ(f.m_outsideBt709, 0.25);
  EXPECT_EQ(f.m_outsideP3, 0.0);
}

class QcReportBlocks : public korvane::testing::CpuVariantTest {};

// Wide pictures go through the vector blocks of the pass (sixteen pixels with AVX-512,
// eight otherwise), whose gamut, validity and density tests must answer as the masks'
// insideGamut, std::isfinite and the density's rule do for every value: zero, negative
// and infinite sums, NaN, vertices, huge and tiny components.
TEST_P(QcReportBlocks, VectorBlocksAnswerAsThePixelRules) {
  const float edges[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.15f, 0.06f, 0.64f, 0.33f, 0.3f, 0.6f, 0.68f, 0.32f, 0.265f,
                         0.69f, 1e-38f, -1e-45f, 3e38f, -3e38f, kInf, -kInf, kNaN};
  std::vector<std::array<float, 3>> xyz;
  for (float x : edges) {
    for (float y : edges) {
      for (float z : edges) xyz.push_back({x, y, z});
    }
  }
  // Vertices and points near the edges, as X, Y, Z of unit sum.
  for (const auto* t : {&kBt709Xy, &kP3Xy}) {
    for (int k = 0; k < 3; ++k) {
      const Vec2 a = (*t)[k];
      const Vec2 b = (*t)[(k + 1) % 3];
      for (float f : {0.0f, 0.25f, 0.5f, 1.0f}) {
        const float x = a.x + f * (b.x - a.x);
        const float y = a.y + f * (b.y - a.y);
        xyz.push_back({x, y, 1.0f - x - y});
        // Just off the edge, on both sides, at several brightnesses: where a quick
        // decision must give way to the rule's own arithmetic.
        for (float d : {1e-7f, 1e-6f, 1e-5f, 6e-5f, 3e-4f}) {
          for (float l : {1.0f, 1000.0f, 1e-30f}) {
            for (const auto& [dx, dy] : {std::pair{d, 0.0f}, {-d, 0.0f}, {0.0f, d}, {0.0f, -d}}) {
              const float px = x + dx, py = y + dy;
              xyz.push_back({px * l, py * l, (1.0f - px - py) * l});
            }
          }
        }
      }
    }
  }
  std::mt19937 rng(20261218);
  std::uniform_real_distribution<float> chroma(-0.1f, 0.9f);
  std::uniform_real_distribution<float> scale(-2.0f, 4000.0f);
  for (int i = 0; i < 20000; ++i) {
    const float x = chroma(rng), y = chroma(rng), l = scale(rng);
    xyz.push_back({x * l, y * l, (1.0f - x - y) * l});
  }
  std::uniform_real_distribution<float> along(0.0f, 1.0f);
  std::uniform_real_distribution<float> off(-3e-7f, 3e-7f);
  for (int i = 0; i < 20000; ++i) {
    const Vec2(&t)[3] = i % 2 == 0 ? kBt709Xy : kP3Xy;
    const Vec2 a = t[i % 3];
    const Vec2 b = t[(i + 1) % 3];
    const float f = along(rng), l = scale(rng);
    const float x = a.x + f * (b.x - a.x) + off(rng);
    const float y = a.y + f * (b.y - a.y) + off(rng);
    xyz.push_back({x * l, y * l, (1.0f - x - y) * l});
  }
  const auto inside = [](const Vec2(&t)[3], const std::array<float, 3>& v) {
    const float s = (v[1] + v[0]) + v[2];
    return insideGamut(t, v[0] / s, v[1] / s);
  };

  // One frame per value, two blocks of 8 and a tail of 3 alike.
  const int saved = threadCount();
  setThreadCount(1);
  QcReport report(19, 1, 1000.0f, static_cast<int>(xyz.size()));
  Picture p(19, 1, {1, 1, 1});
  for (std::size_t i = 0; i < xyz.size(); ++i) {
    for (int c = 0; c < 3; ++c) std::fill(p.xyz[c].begin(), p.xyz[c].end(), xyz[i][static_cast<std::size_t>(c)]);
    const QcFrame& f = report.addFrame(p.planes(), record(static_cast<int>(i)));
    ASSERT_EQ(f.m_outsideBt709, inside(kBt709Xy, xyz[i]) ? 0.0 : 1.0) << xyz[i][0] << " " << xyz[i][1] << " " << xyz[i][2];
    ASSERT_EQ(f.m_outsideP3, inside(kP3Xy, xyz[i]) ? 0.0 : 1.0) << xyz[i][0] << " " << xyz[i][1] << " " << xyz[i][2];
  }
  setThreadCount(saved);

  // All values side by side, the components also taken as RGB.
  const int width = 37;
  const int height = static_cast<int>(xyz.size() + width - 1) / width;
  Picture mixed(width, height, {0.3f, 0.3f, 0.3f});
  std::int64_t outside709 = 0, outsideP3 = 0, invalid = 0, above = 0;
  float maxRgb = 0.0f;
  std::vector<std::uint64_t> density(kQcChromaCells, 0);
  for (int i = 0; i < width * height; ++i) {
    const auto k = static_cast<std::size_t>(i);
    std::array<float, 3> v = {mixed.xyz[0][k], mixed.xyz[1][k], mixed.xyz[2][k]};
    if (k < xyz.size()) v = xyz[k];
    for (int c = 0; c < 3; ++c) mixed.xyz[c][k] = mixed.rgb[c][k] = v[static_cast<std::size_t>(c)];
    outside709 += !inside(kBt709Xy, v);
    outsideP3 += !inside(kP3Xy, v);
    const bool ok = std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
    invalid += !ok;
    above += ok && v[1] > 1000.0f;
    if (ok) maxRgb = std::max({maxRgb, v[0], v[1], v[2]});
    if (const int cell = densityCell(v); cell >= 0) ++density[static_cast<std::size_t>(cell)];
  }
  QcReport side(mixed.w, mixed.h, 1000.0f, 1);
  const QcFrame f = side.addFrame(mixed.planes(), record(0));
  EXPECT_EQ(side.chromaticity(), density);
  const double pixels = static_cast<double>(width) * height;
  EXPECT_EQ(f.m_outsideBt709, static_cast<double>(outside709) / pixels);
  EXPECT_EQ(f.m_outsideP3, static_cast<double>(outsideP3) / pixels);
  EXPECT_EQ(f.m_invalid, invalid);
  EXPECT_EQ(f.m_aboveLevel, static_cast<double>(above) / pixels);
  EXPECT_EQ(f.m_maxRgb, maxRgb);
}

KORVANE_CPU_VARIANT_TESTS(QcReportBlocks);

TEST(QcReport, ShareAboveTheLevel) {
  // Grey of luminance Y has R = G = B = Y in BT.2020.
  Picture p(4, 1, {1000, 1000, 1000});
  p.set(1, {1000.5f, 1000.5f, 1000.5f});
  p.set(2, {5000, 5000, 5000});
  EXPECT_EQ(measure(p).m_aboveLevel, 0.5);
  EXPECT_EQ(measure(p, 4000.0f).m_aboveLevel, 0.25);
  EXPECT_EQ(measure(p, 6000.0f).m_aboveLevel, 0.0);
}

// NaN and infinite components make a pixel invalid; it stays out of the light levels,
// of fall's mean, of above_level and of the percentile.
TEST(QcReport, InvalidPixelsAreCountedAndKeptOutOfTheLevels) {
  Picture p(4, 2, {10, 10, 10});
  p.set(0, {kNaN, 1, 1});
  p.set(3, {1, kInf, 1});
  p.set(5, {1, 1, -kInf});
  QcReport report(4, 2, 5.0f, 1);
  const QcFrame& f = report.addFrame(p.planes(), record(0));
  EXPECT_EQ(f.m_invalid, 3);
  EXPECT_EQ(f.m_maxRgb, 10.0f);
  EXPECT_EQ(f.m_fall, 10.0);
  EXPECT_EQ(f.m_aboveLevel, 5.0 / 8.0);
  EXPECT_EQ(report.summary().m_lightLevel9999, 10.0);
}

// The level that 99.99 % of the valid pixels of the whole sequence do not exceed,
// exact to 1 cd/m2.
TEST(QcReport, LightLevelPercentile) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, float>> levels;  // (pixels, level), over two frames
    double expected;
  } const cases[] = {
      // 10000 pixels at 0.5, 1.5, ..., 9999.5: 9999 of them are at or below 9999.
      {"ramp", {}, 9999.0},
      // 19998 of 20000 pixels at or below 100 are just 99.99 %.
      {"two at the peak", {{19998, 100.0f}, {2, 5000.0f}}, 100.0},
      {"three at the peak", {{19997, 100.0f}, {3, 5000.0f}}, 5000.0},
      {"below one", {{19998, 0.25f}, {2, 3.0f}}, 1.0},
      // Within the bin of the largest level, the largest level itself is the bound.
      {"all alike", {{20000, 250.25f}}, 250.25},
      {"beyond the histogram", {{10, 70000.5f}}, 70000.5},
      {"negative light is 0", {{20000, -3.0f}}, 0.0},
      // A black picture goes into bin 0 row by row.
      {"black, then two lights", {{19998, 0.0f}, {2, 7.0f}}, 0.0},
      {"black, then three lights", {{19997, 0.0f}, {3, 7.0f}}, 7.0},
  };
  for (const Case& k : cases) {
    std::vector<float> all;
    if (k.levels.empty()) {
      for (int i = 0; i < 10000; ++i) all.push_back(static_cast<float>(i) + 0.5f);
    }
    for (const auto& [count, level] : k.levels) all.insert(all.end(), static_cast<std::size_t>(count), level);
    const int half = static_cast<int>(all.size()) / 2;
    QcReport report(half, 1, 1000.0f, 2);
    for (int frame = 0; frame < 2; ++frame) {
      Picture p(half, 1, {0, 0, 0});
      for (int i = 0; i < half; ++i) {
        const float v = all[static_cast<std::size_t>(frame * half + i)];
        p.set(i, {v / 4, v, v / 2});
      }
      report.addFrame(p.planes(), record(frame));
    }
    EXPECT_EQ(report.summary().m_lightLevel9999, k.expected) << k.what;
  }
}

// Reports of parts of a sequence add up to the report of the whole: the rows one after
// the other, the histograms bin by bin, and the summary of both is the whole run's,
// the percentile too, whatever the split and the thread counts, when later pictures
// are darker or brighter and with an invalid pixel.
TEST(QcReport, PartsAddUpToTheWhole) {
  constexpr int kW = 61, kH = 37, kFrames = 6;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  // Bright, then dark, then a few highlights; one highlight in a dim first picture, then
  // brighter pictures; a black first picture.
  const std::function<float(int, int)> scenes[] = {
      [&](int n, int) { return unit(rng) * (n == 0 ? 4000.0f : n < 4 ? 50.0f : 3000.0f); },
      [&](int n, int i) { return n == 0 ? (i == 100 ? 4000.0f : unit(rng) * 10.0f) : unit(rng) * 3000.0f; },
      [&](int n, int) { return n == 0 ? 0.0f : unit(rng) * 200.0f; },
  };
  for (const auto& scene : scenes) {
    std::vector<Picture> pictures;
    for (int n = 0; n < kFrames; ++n) {
      Picture p(kW, kH, {0, 0, 0});
      for (int i = 0; i < kW * kH; ++i) {
        const float v = scene(n, i);
        p.set(i, {v, v * 0.5f, v * 0.25f});
      }
      if (n == 2) p.set(5, {kNaN, 1, 1});
      pictures.push_back(std::move(p));
    }
    const auto measure = [&](int first, int last, int threads) {
      const int saved = threadCount();
      setThreadCount(threads);
      auto report = std::make_unique<QcReport>(kW, kH, 1000.0f, last - first, first);
      for (int n = first; n < last; ++n) {
        report->addFrame(pictures[static_cast<std::size_t>(n)].planes(), record(n - first));
      }
      setThreadCount(saved);
      return report;
    };
    const auto whole = measure(0, kFrames, 1);
    const QcSummary expected = whole->summary();
    EXPECT_GT(expected.m_lightLevel9999, 0.0);
    for (int split = 1; split < kFrames; ++split) {
      const auto a = measure(0, split, 3);
      const auto b = measure(split, kFrames, 2);
      std::vector<QcFrame> frames = a->frames();
      frames.insert(frames.end(), b->frames().begin(), b->frames().end());
      std::vector<std::uint64_t> histogram = a->histogram();
      const std::vector<std::uint64_t> second = b->histogram();
      for (std::size_t bin = 0; bin < histogram.size(); ++bin) histogram[bin] += second[bin];
      EXPECT_EQ(histogram, whole->histogram()) << split;
      ASSERT_EQ(frames.size(), whole->frames().size());
      for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].m_frameNumber, static_cast<std::int32_t>(i));
        EXPECT_EQ(frames[i].m_maxRgb, whole->frames()[i].m_maxRgb);
        EXPECT_EQ(frames[i].m_fall, whole->frames()[i].m_fall);
      }
      const QcSummary joined = summarizeQc(frames, histogram, 1000.0f, kFrames, -1);
      EXPECT_EQ(joined.m_lightLevel9999, expected.m_lightLevel9999) << split;
      EXPECT_EQ(joined.m_maxCll, expected.m_maxCll);
      EXPECT_EQ(joined.m_maxCllFrame, expected.m_maxCllFrame);
      EXPECT_EQ(joined.m_maxFall, expected.m_maxFall);
      EXPECT_EQ(joined.m_maxFallFrame, expected.m_maxFallFrame);
      EXPECT_EQ(joined.m_framesAboveLevel, expected.m_framesAboveLevel);
    }
  }
}

TEST(QcReport, SummaryOfTheSequence) {
  QcReport report(2, 1, 1000.0f, 5);
  const float peaks[] = {800, 4000, 4000, 2000};
  for (int n = 0; n < 4; ++n) {
    Picture p(2, 1, {0, 0, 0});
    p.set(0, {peaks[n], peaks[n], peaks[n]});
    if (n == 3) p.set(1, {2100, 2100, 2100});
    report.addFrame(p.planes(), record(n, peaks[n]));
  }
  report.endAtMissingFrame(4);
  const QcSummary s = report.summary();
  EXPECT_EQ(s.m_maxCll, 4000.0f);
  EXPECT_EQ(s.m_maxCllFrame, 1);  // the first frame that reaches it
  EXPECT_EQ(s.m_maxFall, (2000.0 + 2100.0) / 2);
  EXPECT_EQ(s.m_maxFallFrame, 3);
  EXPECT_EQ(s.m_framesAboveLevel, 3);
  EXPECT_EQ(s.m_framesReported, 4);
  EXPECT_EQ(s.m_framesRequested, 5);
  EXPECT_EQ(s.m_missingFrame, 4);
  EXPECT_EQ(report.frames()[3].m_maxLuminance, 2000.0f);

  const QcSummary none = QcReport(2, 1, 1000.0f, 1).summary();
  EXPECT_EQ(none.m_maxCllFrame, -1);
  EXPECT_EQ(none.m_lightLevel9999, -1.0);
  EXPECT_EQ(none.m_missingFrame, -1);
}

// MaxCLL and MaxFALL reached again by a later frame stay with the first frame that
// reached them.
TEST(QcReport, TiesGoToTheFirstFrame) {
  struct Frame {
    int number;
    float a, b;  // the two grey pixels: max_rgb max(a, b), fall (a + b) / 2
  } const frames[] = {
      {20, 100, 0}, {21, 4000, 0}, {22, 3000, 3000}, {23, 4000, 100}, {24, 3500, 2500}, {25, 0, 0},
  };
  QcReport report(2, 1, 1000.0f, 6);
  for (const Frame& f : frames) {
    Picture p(2, 1, {f.a, f.a, f.a});
    p.set(1, {f.b, f.b, f.b});
    report.addFrame(p.planes(), record(f.number));
  }
  const QcSummary s = report.summary();
  EXPECT_EQ(s.m_maxCll, 4000.0f);
  EXPECT_EQ(s.m_maxCllFrame, 21) << "frame 23 reaches it again";
  EXPECT_EQ(s.m_maxFall, 3000.0);
  EXPECT_EQ(s.m_maxFallFrame, 22) << "frame 24 reaches it again";
}

// Counts, sums and the histogram do not depend on how the rows are split.
TEST(QcReport, SameFiguresWithOneAndManyThreads) {
  Picture p(173, 61, {0, 0, 0});
  for (int i = 0; i < p.w * p.h; ++i) {
    const float t = static_cast<float>((i * 7919) % 10007) / 10007.0f;
    p.set(i, {4000 * t * t - 50, 3000 * t, 1.0f / (t + 0.001f)});
  }
  p.set(99, {kNaN, 0, 0});
  const int saved = threadCount();
  std::vector<QcFrame> frames[2];
  QcSummary summaries[2];
  std::vector<std::uint64_t> chroma[2];
  const int teams[2] = {1, 7};
  for (int k = 0; k < 2; ++k) {
    setThreadCount(teams[k]);
    QcReport report(p.w, p.h, 1000.0f, 2);
    report.addFrame(p.planes(), record(0));
    report.addFrame(p.planes(), record(1));
    frames[k] = report.frames();
    summaries[k] = report.summary();
    chroma[k] = report.chromaticity();
  }
  setThreadCount(saved);
  ASSERT_EQ(frames[0].size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const QcFrame& a = frames[0][i];
    const QcFrame& b = frames[1][i];
    EXPECT_EQ(a.m_maxRgb, b.m_maxRgb);
    EXPECT_EQ(a.m_fall, b.m_fall);
    EXPECT_EQ(a.m_outsideBt709, b.m_outsideBt709);
    EXPECT_EQ(a.m_outsideP3, b.m_outsideP3);
    EXPECT_EQ(a.m_aboveLevel, b.m_aboveLevel);
    EXPECT_EQ(a.m_invalid, b.m_invalid);
  }
  EXPECT_EQ(summaries[0].m_maxCll, summaries[1].m_maxCll);
  EXPECT_EQ(chroma[0], chroma[1]);
  EXPECT_EQ(summaries[0].m_maxFall, summaries[1].m_maxFall);
  EXPECT_EQ(summaries[0].m_lightLevel9999, summaries[1].m_lightLevel9999);
  EXPECT_EQ(summaries[0].m_framesAboveLevel, summaries[1].m_framesAboveLevel);
  EXPECT_GT(frames[0][0].m_fall, 0.0);
  EXPECT_GT(frames[0][0].m_outsideBt709, 0.0);
}

// The u'v' density: each pixel with a chromaticity in its cell, edges taking what lies
// beyond the grid, black and invalid pixels nowhere.
TEST(QcReport, ChromaticityDensity) {
  const auto cell = [](double u, double v) {
    const double step = static_cast<double>(kQcChromaSpan) / kQcChromaSide;
    return static_cast<int>(v / step) * kQcChromaSide + static_cast<int>(u / step);
  };
  Picture p(40, 6, {100, 100, 100});  // D65 grey: u' 0.1978, v' 0.4683
  p.set(40 + 3, {0, 500, 0});
  p.set(1, {0, 0, 0});
  p.set(2, {kNaN, 1, 1});
  p.set(3, {0, 500, 0});  // BT.2020 green: u' 0.0556, v' 0.5868
  p.xyz[0][4] = 1.0f;     // X alone: u' 4 / 1, past the grid's right edge, v' 0
  p.xyz[1][4] = 0.0f;
  p.xyz[2][4] = 0.0f;
  QcReport report(p.w, p.h, 1000.0f, 2);
  report.addFrame(p.planes(), record(0));
  report.addFrame(p.planes(), record(1));
  const std::vector<std::uint64_t> counts = report.chromaticity();
  ASSERT_EQ(counts.size(), static_cast<std::size_t>(kQcChromaCells));
  std::uint64_t total = 0;
  for (const std::uint64_t n : counts) total += n;
  EXPECT_EQ(total, 2u * (240 - 2));
  EXPECT_EQ(counts[static_cast<std::size_t>(cell(0.1978, 0.4683))], 2u * (240 - 5));
  EXPECT_EQ(counts[static_cast<std::size_t>(cell(0.0556, 0.5868))], 4u);
  EXPECT_EQ(counts[static_cast<std::size_t>(kQcChromaSide - 1)], 2u);
}
