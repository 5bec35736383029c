#include "analysis/gamut_masks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "analysis/plane_fixture.h"
#include "support/cpu_variant_test.h"
#include "support/published_chromaticities.h"

using namespace korvane;
using korvane::testing::Chromaticity;
using korvane::testing::PlaneFixture;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

constexpr Chromaticity kBt2020Green = {0.170f, 0.797f};
constexpr Chromaticity kD65 = {0.3127f, 0.329f};
constexpr Chromaticity kP3OnlyRed = {0.66f, 0.32f};  // past the BT.709 red, inside DCI-P3

// Sets pixel (column, 0) of both plane sets from a chromaticity and a luminance, the
// way the conversion chain relates them.
void setPixel(PlaneFixture& f, int column, Chromaticity c, float luminance) {
  const double x = c.x, y = c.y, lum = luminance;
  f.setXyz(column, 0, static_cast<float>(x / y * lum), luminance, static_cast<float>((1.0 - x - y) / y * lum));
  const double d = -2.0 * x + 12.0 * y + 3.0;
  f.setYupvp(column, 0, luminance, static_cast<float>(4.0 * x / d), static_cast<float>(9.0 * y / d));
}

// The u', v' triangle of a published x, y one, to the three places the code keeps.
struct Triangle {
  Chromaticity v[3];
};
Triangle upvpOf(const Chromaticity (&xy)[3]) {
  Triangle t{};
  for (int k = 0; k < 3; ++k) {
    t.v[k] = {std::round(korvane::testing::uPrime(xy[k]) * 1000.0) / 1000.0,
              std::round(korvane::testing::vPrime(xy[k]) * 1000.0) / 1000.0};
  }
  return t;
}
Triangle xyOf(const Chromaticity (&xy)[3]) { return {{xy[0], xy[1], xy[2]}}; }

struct Probe {
  Chromaticity p;
  bool inside;
  std::string where;
};

// Points `d` inside and outside every corner (towards and away from the centroid) and
// every edge (across its midpoint): a vertex moved by far less than 0.01 flips some.
std::vector<Probe> probesAround(const Triangle& t, double d = 1e-4) {
  const double gx = (t.v[0].x + t.v[1].x + t.v[2].x) / 3.0, gy = (t.v[0].y + t.v[1].y + t.v[2].y) / 3.0;
  std::vector<Probe> probes;
  for (int k = 0; k < 3; ++k) {
    const Chromaticity c = t.v[k];
    const double len = std::hypot(gx - c.x, gy - c.y);
    const double ux = (gx - c.x) / len, uy = (gy - c.y) / len;
    probes.push_back({{c.x + d * ux, c.y + d * uy}, true, "inside corner " + std::to_string(k)});
    probes.push_back({{c.x - d * ux, c.y - d * uy}, false, "outside corner " + std::to_string(k)});

    const Chromaticity a = t.v[k], b = t.v[(k + 1) % 3];
    const double mx = (a.x + b.x) / 2.0, my = (a.y + b.y) / 2.0;
    double nx = -(b.y - a.y), ny = b.x - a.x;
    const double n = std::hypot(nx, ny);
    nx /= n;
    ny /= n;
    if (nx * (gx - mx) + ny * (gy - my) < 0.0) {
      nx = -nx;
      ny = -ny;
    }
    const std::string edge = " edge " + std::to_string(k) + "-" + std::to_string((k + 1) % 3);
    probes.push_back({{mx + d * nx, my + d * ny}, true, "inside" + edge});
    probes.push_back({{mx - d * nx, my - d * ny}, false, "outside" + edge});
  }
  return probes;
}

}  // namespace

// The code's triangles are the published primaries: x, y as the standards give them, and
// u', v' from those x, y by u' = 4x / (-2x + 12y + 3), v' = 9y / (-2x + 12y + 3), to the
// three places the code keeps.
TEST(GamutMasks, TrianglesAreThePublishedPrimaries) {
  using namespace korvane::testing;
  const struct {
    const char* name;
    const Vec2 (&xy)[3];
    const Vec2 (&upvp)[3];
    const Chromaticity (&published)[3];
  } gamuts[] = {{"BT.709", kBt709Xy, kBt709Upvp, kPublishedBt709}, {"DCI-P3", kP3Xy, kP3Upvp, kPublishedP3}};
  for (const auto& g : gamuts) {
    const Triangle upvp = upvpOf(g.published);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(g.xy[k].x, static_cast<float>(g.published[k].x)) << g.name << " vertex " << k;
      EXPECT_EQ(g.xy[k].y, static_cast<float>(g.published[k].y)) << g.name << " vertex " << k;
      EXPECT_EQ(g.upvp[k].x, static_cast<float>(upvp.v[k].x)) << g.name << " vertex " << k;
      EXPECT_EQ(g.upvp[k].y, static_cast<float>(upvp.v[k].y)) << g.name << " vertex " << k;
    }
  }
  // The grey of the white point: D65 lies inside both.
  EXPECT_NEAR(uPrime(kPublishedD65), 0.1978, 5e-5);
  EXPECT_NEAR(vPrime(kPublishedD65), 0.4683, 5e-5);
}

class GamutMaskRows : public korvane::testing::CpuVariantTest {};

// Every mask row kernel, and insideTriangle, against points just inside and just outside
// the published triangles, in x, y (mode 0, from X, Y, Z) and in u', v' (modes 2, 3).
// The probes sit at several lane positions of the vector loops and in their tails.
TEST_P(GamutMaskRows, PointsJustInsideAndOutsideEveryEdgeAndCorner) {
  using namespace korvane::testing;
  for (int mode : {0, 2}) {
    SCOPED_TRACE(::testing::Message() << "mode " << mode);
    const Triangle t709 = mode == 0 ? xyOf(kPublishedBt709) : upvpOf(kPublishedBt709);
    const Triangle tP3 = mode == 0 ? xyOf(kPublishedP3) : upvpOf(kPublishedP3);
    const Vec2(&code709)[3] = mode == 0 ? kBt709Xy : kBt709Upvp;
    const Vec2(&codeP3)[3] = mode == 0 ? kP3Xy : kP3Upvp;
    const std::vector<Probe> probes[2] = {probesAround(t709), probesAround(tP3)};
    const int n = static_cast<int>(probes[0].size() + probes[1].size());
    for (int shift : {0, 3, 7}) {
      PlaneFixture f(n + shift + 5, 2);
      for (int i = 0; i < f.w * f.h; ++i) setPixel(f, i % f.w, kD65, 1.0f);
      int column = shift;
      for (int g = 0; g < 2; ++g) {
        for (const Probe& p : probes[g]) {
          const double X = p.p.x / p.p.y, Z = (1.0 - p.p.x - p.p.y) / p.p.y;
          f.setXyz(column, 1, static_cast<float>(X), 1.0f, static_cast<float>(Z));
          f.setYupvp(column, 1, 1.0f, static_cast<float>(p.p.x), static_cast<float>(p.p.y));
          ++column;
        }
      }
      updateGamutMasks(*f.data, mode);
      column = shift;
      for (int g = 0; g < 2; ++g) {
        const Vec2(&code)[3] = g == 0 ? code709 : codeP3;
        for (const Probe& p : probes[g]) {
          const char* gamut = g == 0 ? "BT.709 " : "DCI-P3 ";
          const Vec2 point{static_cast<float>(p.p.x), static_cast<float>(p.p.y)};
          EXPECT_EQ(insideTriangle(code[0], code[1], code[2], point), p.inside) << gamut << p.where;
          EXPECT_EQ(f.masks[g][f.at(column, 1)], p.inside ? 0 : 1) << gamut << p.where << ", column " << column;
          ++column;
        }
      }
      for (int c = 0; c < f.w; ++c) {
        EXPECT_EQ(f.masks[0][f.at(c, 0)], 0) << "grey row, column " << c;
        EXPECT_EQ(f.masks[1][f.at(c, 0)], 0) << "grey row, column " << c;
      }
    }
  }
}

KORVANE_CPU_VARIANT_TESTS(GamutMaskRows);

TEST(GamutMasks, InsideTriangle) {
  const Vec2 a{0, 0}, b{1, 0}, c{0, 1};
  struct Case {
    Vec2 p;
    bool inside;
  } const cases[] = {
      {{0.25f, 0.25f}, true},  {{0, 0}, true},        {{1, 0}, true},        {{0, 1}, true},
      {{0.5f, 0}, false},      {{0, 0.5f}, false},    {{0.5f, 0.5f}, false}, {{1, 1}, false},
      {{-0.01f, 0.2f}, false}, {{kNaN, 0.2f}, false}, {{0.2f, kNaN}, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(insideTriangle(a, b, c, k.p), k.inside) << k.p.x << ", " << k.p.y;
    EXPECT_EQ(insideTriangle(a, c, b, k.p), k.inside) << "reversed winding " << k.p.x << ", " << k.p.y;
  }
}

// Both chromaticity systems classify the same pixels alike; range 100 to 200 includes
// both limits.
TEST(GamutMasks, GamutAndRangeMasksOfEveryPixel) {
  struct Pixel {
    Chromaticity c;
    float y;
    int outside709, outsideP3, inRange;
  } const pixels[] = {
      {kBt2020Green, 200.0f, 1, 1, 1}, {kD65, 100.0f, 0, 0, 1},       {kP3OnlyRed, 200.5f, 1, 0, 0},
      {kD65, 99.99f, 0, 0, 0},         {{kNaN, kNaN}, kNaN, 1, 1, 0}, {kD65, -150.0f, 0, 0, 0},
  };
  constexpr int n = sizeof pixels / sizeof pixels[0];
  for (int mode : {0, 2, 3}) {
    SCOPED_TRACE(mode);
    PlaneFixture f(n + 1, 1);
    for (int i = 0; i < n; ++i) setPixel(f, i, pixels[i].c, pixels[i].y);
    f.setYupvp(n, 0, 0.0f, kNaN, kNaN);  // black: X = Y = Z = 0, u' and v' NaN
    f.data->m_rangeMin = 100;
    f.data->m_rangeMax = 200;
    updateGamutMasks(*f.data, mode);
    updateRangeMask(*f.data, mode);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(f.masks[0][i], pixels[i].outside709) << "pixel " << i;
      EXPECT_EQ(f.masks[1][i], pixels[i].outsideP3) << "pixel " << i;
      EXPECT_EQ(f.masks[2][i], pixels[i].inRange) << "pixel " << i;
    }
    EXPECT_EQ(f.masks[0][n], 1);
    EXPECT_EQ(f.masks[1][n], 1);
    EXPECT_EQ(f.masks[2][n], 0);
    f.data->m_rangeMin = 0;
    updateRangeMask(*f.data, mode);
    EXPECT_EQ(f.masks[2][n], 1) << "black in a range from 0";
  }
}

// Which masks each mode recomputes, and from which planes. The XYZ planes hold a grey of
// 150 cd/m2 (inside both gamuts, inside 100..200); the Y u'v' planes hold u' = v' = 0 and
// 50 cd/m2 (outside both, outside the range), so each mask shows its source.
TEST(GamutMasks, WhatEachModeComputesOrKeeps) {
  constexpr std::uint8_t kKept = 7;
  struct Case {
    int mode;
    bool analysisDone;
    int gamut, range;
  } const cases[] = {
      {0, false, 0, 1},         {0, true, kKept, kKept},   {1, false, kKept, 0}, {1, true, kKept, 0},
      {2, false, 1, 0},         {2, true, kKept, kKept},   {3, false, 1, 0},     {3, true, 1, 0},
      {4, false, kKept, kKept}, {-1, false, kKept, kKept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " analysis done " << c.analysisDone);
    PlaneFixture f(2, 2);
    for (int i = 0; i < 4; ++i) {
      f.setXyz(i % 2, i / 2, 0.9505f * 150.0f, 150.0f, 1.089f * 150.0f);
      f.setYupvp(i % 2, i / 2, 50.0f, 0.0f, 0.0f);
    }
    for (auto& m : f.masks) m.assign(4, kKept);
    f.data->m_rangeMin = 100;
    f.data->m_rangeMax = 200;
    f.data->m_analysisDone = c.analysisDone;
    const std::uint64_t generation = f.data->m_generation;
    updateGamutMasks(*f.data, c.mode);
    updateRangeMask(*f.data, c.mode);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(f.masks[0][i], c.gamut);
      EXPECT_EQ(f.masks[1][i], c.gamut);
      EXPECT_EQ(f.masks[2][i], c.range);
    }
    // Masks follow every redraw; they must not make the next tick redraw again.
    EXPECT_EQ(f.data->m_generation, generation);
  }
}
