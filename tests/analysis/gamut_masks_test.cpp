#include "analysis/gamut_masks.h"

#include <gtest/gtest.h>

#include <limits>

#include "analysis/plane_fixture.h"

using namespace korvane;
using korvane::testing::PlaneFixture;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Chromaticity {
  float x, y;
};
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

}  // namespace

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
