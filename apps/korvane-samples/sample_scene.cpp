/*
 * Renders a synthetic test picture as three planes of linear light and maps linear values to
 * 16-bit PQ codes. renderScene starts from black planes and draws horizontal bands through Canvas;
 * colours defined by other primaries pass through a matrix to BT.2020 first. The highlight is the
 * only part that depends on the frame number. Values drawn are clamped at zero and rounded to
 * half, which lets the writers store them as half without loss or look them up by bit pattern.
 */
#include "sample_scene.h"

#include <Imath/half.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace korvane::samples {

namespace {

using Rgb = std::array<double, 3>;

// Columns are the BT.2020 coordinates of the red, green and blue primaries.
constexpr double kP3D65To2020[3][3] = {{0.753832826496, 0.198597635641, 0.047569409186},
                                       {0.045744636411, 0.941777687331, 0.012478735611},
                                       {-0.001210377285, 0.01760110739, 0.983608137835}};
// Each row sums to 1 within about a millionth, so equal red, green and blue stay neutral. No
// coefficient is negative, unlike in the P3 matrix above.
constexpr double k709To2020[3][3] = {{0.627404078626, 0.329282097415, 0.043313797587},
                                     {0.069097233123, 0.919541035593, 0.011361189924},
                                     {0.016391587664, 0.088013255546, 0.895595009604}};

Rgb apply(const double (&m)[3][3], const Rgb& v) {
  Rgb out{};
  for (int j = 0; j < 3; ++j) out[j] = m[j][0] * v[0] + m[j][1] * v[1] + m[j][2] * v[2];
  return out;
}

// The clamp matters for P3 red: its blue component is -0.00121 * 203, about -0.25, and is stored
// as 0.
float toHalf(double v) { return static_cast<float>(Imath::half(static_cast<float>(std::max(v, 0.0)))); }

// The sRGB decoding curve for c in 0 to 1; code 255 / 255 gives 1.
double srgbToLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

class Canvas {
 public:
  explicit Canvas(ScenePlanes& p) : m_planes(p) {}
  // x1 and y1 are exclusive. The rectangle is clipped to the picture here, while set() does no
  // check and needs coordinates inside it.
  void fill(int x0, int y0, int x1, int y1, const Rgb& v) {
    for (int y = std::max(y0, 0); y < std::min(y1, kHeight); ++y) {
      for (int x = std::max(x0, 0); x < std::min(x1, kWidth); ++x) set(x, y, v);
    }
  }
  void set(int x, int y, const Rgb& v) {
    const std::size_t i = static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x);
    m_planes.r[i] = toHalf(v[0]);
    m_planes.g[i] = toHalf(v[1]);
    m_planes.b[i] = toHalf(v[2]);
  }

 private:
  ScenePlanes& m_planes;
};

Rgb scaled(const Rgb& v, double s) { return {v[0] * s, v[1] * s, v[2] * s}; }

// Primaries then secondaries (yellow, cyan, magenta) of one set, in BT.2020 coordinates.
std::array<Rgb, 6> primariesAndSecondaries(const double (&m)[3][3]) {
  // Applying the matrix to a unit vector picks out one of its columns.
  const Rgb r = apply(m, {1, 0, 0});
  const Rgb g = apply(m, {0, 1, 0});
  const Rgb b = apply(m, {0, 0, 1});
  auto sum = [](const Rgb& a, const Rgb& c) { return Rgb{a[0] + c[0], a[1] + c[1], a[2] + c[2]}; };
  return {r, g, b, sum(r, g), sum(g, b), sum(r, b)};
}

constexpr double kIdentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Fully saturated hue h in [0, 1), maximum component 1.
Rgb hue(double h) {
  // h = 0.25 gives k = 1.5, sector 1 and f = 0.5, so the result is {0.5, 1, 0}, halfway from
  // yellow to green.
  const double k = h * 6.0;
  const int sector = static_cast<int>(k) % 6;
  const double f = k - std::floor(k);
  switch (sector) {
    case 0:
      return {1, f, 0};
    case 1:
      return {1 - f, 1, 0};
    case 2:
      return {0, 1, f};
    case 3:
      return {0, 1 - f, 1};
    case 4:
      return {f, 0, 1};
    default:
      return {1, 0, 1 - f};
  }
}

}  // namespace

// Starts above the ramp's 4000, so the highlight is the brightest part of the picture. Halves
// between 2048 and 4096 are 2 apart, so 4010, 4020 and so on are held exactly.
float highlightValue(int frame) { return 4010.0f + 10.0f * static_cast<float>(frame); }
// 240, 880 and 1520 for frames 0 to 2; fill() would clip a square that passes the right edge.
int highlightX(int frame) { return 240 + 640 * frame; }
int highlightY(int) { return 128; }

ScenePlanes renderScene(int frame) {
  ScenePlanes p;
  const std::size_t n = static_cast<std::size_t>(kWidth) * kHeight;
  p.r.assign(n, 0.0f);
  p.g.assign(n, 0.0f);
  p.b.assign(n, 0.0f);
  Canvas canvas(p);

  // Rows 0..119: neutral ramp from 0 at the left edge to 4000 at the right edge.
  for (int x = 0; x < kWidth; ++x) {
    // Dividing by kWidth - 1 makes the last column exactly 4000.
    const double v = 4000.0 * x / (kWidth - 1);
    canvas.fill(x, 0, x + 1, 120, {v, v, v});
  }

  // Rows 120..179: black band carrying the highlight.
  const double h = highlightValue(frame);
  canvas.fill(highlightX(frame), highlightY(frame), highlightX(frame) + kHighlightSize,
              highlightY(frame) + kHighlightSize, {h, h, h});

  // Rows 180..539: two rows of 12 patches, 160 x 180 each with an 8-pixel black frame.
  constexpr double kPatchWhite = 203.0;
  std::array<Rgb, 24> patches{};
  const auto bt2020 = primariesAndSecondaries(kIdentity);
  const auto p3 = primariesAndSecondaries(kP3D65To2020);
  const auto bt709 = primariesAndSecondaries(k709To2020);
  constexpr int kSkin[6][3] = {{255, 224, 196}, {241, 194, 125}, {224, 172, 105},
                               {198, 134, 66},  {141, 85, 36},   {92, 51, 23}};
  for (int i = 0; i < 6; ++i) {
    // Patches 0 to 11, BT.2020 then P3, form the upper row; 12 to 23, BT.709 then skin tones, the
    // lower one.
    patches[i] = scaled(bt2020[i], kPatchWhite);
    patches[6 + i] = scaled(p3[i], kPatchWhite);
    patches[12 + i] = scaled(bt709[i], kPatchWhite);
    const Rgb skin709 = {srgbToLinear(kSkin[i][0] / 255.0), srgbToLinear(kSkin[i][1] / 255.0),
                         srgbToLinear(kSkin[i][2] / 255.0)};
    // The codes are made linear before the matrix, which holds for linear light only. A component
    // of 255 stands for 150 before the conversion.
    patches[18 + i] = scaled(apply(k709To2020, skin709), 150.0);
  }
  for (int i = 0; i < 24; ++i) {
    const int x0 = (i % 12) * 160;
    const int y0 = 180 + (i / 12) * 180;
    // Patch 13 has x0 = 160 and y0 = 360 and covers columns 168 to 311 and rows 368 to 531.
    canvas.fill(x0 + 8, y0 + 8, x0 + 152, y0 + 172, patches[i]);
  }

  // Rows 540..719: D65 grey scale of 16 steps, 120 pixels wide.
  constexpr double kGrey[16] = {0, 0.01, 0.1, 0.5, 1, 2, 5, 10, 20, 50, 100, 203, 500, 1000, 2000, 3000};
  for (int i = 0; i < 16; ++i) canvas.fill(i * 120, 548, i * 120 + 120, 712, {kGrey[i], kGrey[i], kGrey[i]});

  // Rows 728..1079: hue sweep (left to right) losing saturation downwards, maximum
  // component 300; the right 160 columns stay black.
  for (int y = 728; y < kHeight; ++y) {
    // Runs from 0 at row 728 to 1 at the last row, so saturation falls from 1 to 0.1.
    const double t = static_cast<double>(y - 728) / (kHeight - 1 - 728);
    const double saturation = 1.0 - 0.9 * t;
    for (int x = 0; x < kWidth - 160; ++x) {
      const Rgb c = hue(static_cast<double>(x) / (kWidth - 160));
      // Mixes the hue with white. Its largest component is 1, so the maximum stays 300 at any
      // saturation: at the left edge of the last row the result is 300, 270, 270.
      canvas.set(x, y,
                 {300.0 * (1 - saturation + saturation * c[0]), 300.0 * (1 - saturation + saturation * c[1]),
                  300.0 * (1 - saturation + saturation * c[2])});
    }
  }
  return p;
}

unsigned pqCode16(float candela) {
  constexpr double m1 = 0.1593017578125;
  constexpr double m2 = 78.84375;
  constexpr double c1 = 0.8359375;
  constexpr double c2 = 18.8515625;
  constexpr double c3 = 18.6875;
  double y = static_cast<double>(candela) / 10000.0;
  if (!(y > 0.0)) y = 0.0;  // negatives and NaN
  // Larger values, infinity included, end at the top code.
  if (y > 1.0) y = 1.0;
  const double p = std::pow(y, m1);
  // The curve meets both ends of the code range: for y = 1 the quotient is 19.6875 / 19.6875 = 1,
  // code 65535; for y = 0 it is c1, whose power is below a millionth and rounds to code 0.
  const double v = std::pow((c1 + c2 * p) / (1.0 + c3 * p), m2);
  return static_cast<unsigned>(std::lround(v * 65535.0));
}

}  // namespace korvane::samples
