/*
 * Draws the xy diagram, the u'v' diagram and the u'v' floor with luminance as height, as calls on
 * a DrawingBackend. Each drawing lays down axes, grid, labels, spectral locus and the gamut
 * triangles switched on, then hands over one point cloud. The two flat diagrams take their points
 * from the planes of the current frame until m_analysisDone is set, and from the occupancy maps
 * after that; the 3D one reads the planes in both cases. regionPoints and mapPoints size the cloud
 * and fill it in parallel, while a callback supplies each point's position and colour.
 */
#include "charts/chromaticity_diagrams.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "charts/chart_drawing.h"
#include "charts/histogram_charts.h"
#include "charts/parallel_blocks.h"
#include "charts/cie_locus.h"

namespace korvane {

namespace {

using chart_text::format;
using chart_text::text2D;
using chart_text::text3D;

constexpr Rgb kWhite{1.0f, 1.0f, 1.0f};

// The outside-gamut marks to apply, read once per drawing.
struct Marks {
  bool outside709;
  bool outsideP3;
};

// The flags are copied to plain bools before the parallel fill, so one drawing applies the same
// marks to each point.
Marks marksOf(const ChartData& data) { return {data.m_markOutside709 != 0, data.m_markOutsideP3 != 0}; }

// The colour of a point after the outside-gamut marking of its diagram.
inline Rgb marked(Rgb colour, Vec2 p, const Vec2 (&bt709)[3], const Vec2 (&p3)[3], Marks marks) {
  // With both marks on, a point stays coloured only inside both triangles. The point and the
  // triangles must be in the same coordinates, xy or u'v', without the chart's offset.
  if (marks.outside709 && !insideTriangle(bt709[0], bt709[1], bt709[2], p)) return kWhite;
  if (marks.outsideP3 && !insideTriangle(p3[0], p3[1], p3[2], p)) return kWhite;
  return colour;
}

inline void put(float* position, float* colour, Rgb c, float x, float y) {
  position[0] = x;
  position[1] = y;
  colour[0] = c.r;
  colour[1] = c.g;
  colour[2] = c.b;
}

// Needs three floats per position, so it belongs to clouds sized with dims = 3; with dims = 2 the
// third write would land in the next point.
inline void put(float* position, float* colour, Rgb c, float x, float y, float z) {
  position[2] = z;
  put(position, colour, c, x, y);
}

// One point per pixel of the region of interest, row by row; pixel(index, position,
// colour) fills one point from the sample at index = column + row * m_frameWidth.
template <class Pixel>
void regionPoints(DrawingBackend& gl, const ChartData& data, int dims, Pixel pixel) {
  // A region without a valid extent comes back as 0 x 0, so the cloud is resized to zero points
  // and still drawn, which replaces the points of the last picture.
  const Region r = regionOf(data);
  PointCloud& cloud = gl.pointStorage();
  cloud.resize(static_cast<std::size_t>(r.rows * r.columns), dims);
  float* positions = cloud.m_positions.data();
  float* colours = cloud.m_colours.data();
  const std::int64_t width = data.m_frameWidth;
  // Each row writes its own stretch of the output, so the rows need no lock and the point order
  // does not depend on the threads. With a frame 1920 wide and a 300-column region starting at
  // (100, 50), row 2 reads from 52 * 1920 + 100 = 99940 and writes from point 600.
  parallelBlocks(r.rows, [&](std::int64_t row) {
    const std::int64_t in = (r.y0 + row) * width + r.x0;
    const std::int64_t out = row * r.columns;
    for (std::int64_t c = 0; c < r.columns; ++c) {
      pixel(in + c, positions + (out + c) * dims, colours + (out + c) * 3);
    }
  });
  gl.drawPoints(cloud);
}

// One point per marked cell of an analysis map (kMapSize x kMapSize, one bit per cell),
// row j, column k, in that order; cell(k, j, position, colour) fills one point.
template <class Cell>
void mapPoints(DrawingBackend& gl, const std::uint8_t* map, Cell cell) {
  PointCloud& cloud = gl.pointStorage();
  // The maps exist only once an analysis has attached them; without one the chart gets an empty
  // cloud.
  if (map == nullptr) {
    cloud.resize(0, 2);
    gl.drawPoints(cloud);
    return;
  }
  // Two passes: count the marks of each row, then fill. After the running sum, first[j] is the
  // number of marks in the rows before j, so row counts 3, 0, 2 give 0, 3, 3, 5 and row 2 fills
  // points 3 and 4. The map must not change between the passes, or a row would write outside its
  // share.
  std::array<std::int64_t, kMapSize + 1> first{};
  parallelBlocks(kMapSize, [&](std::int64_t j) {
    // Rows start on whole bytes because 5000 is a multiple of 8; this matches the cell number
    // column + row * 5000 used when the marks are set.
    const std::uint8_t* row = map + j * kMapRowBytes;
    std::int64_t n = 0;
    for (int b = 0; b < kMapRowBytes; ++b) n += std::popcount(row[b]);
    first[j + 1] = n;
  });
  for (int j = 0; j < kMapSize; ++j) first[j + 1] += first[j];
  cloud.resize(static_cast<std::size_t>(first[kMapSize]), 2);
  float* positions = cloud.m_positions.data();
  float* colours = cloud.m_colours.data();
  parallelBlocks(kMapSize, [&](std::int64_t j) {
    const std::uint8_t* row = map + j * kMapRowBytes;
    std::int64_t out = first[j];
    for (int b = 0; b < kMapRowBytes; ++b) {
      // bits & (bits - 1) drops the lowest set bit, so the loop runs once per mark, in rising
      // column order. In byte 2 the value 0b00101000 gives columns 2 * 8 + 3 = 19 and 2 * 8 + 5 =
      // 21.
      for (unsigned bits = row[b]; bits != 0; bits &= bits - 1) {
        cell(b * 8 + std::countr_zero(bits), static_cast<int>(j), positions + out * 2, colours + out * 3);
        ++out;
      }
    }
  });
  gl.drawPoints(cloud);
}

void lineLoop(DrawingBackend& gl, const Vec2 (&t)[3], double dx, double dy) {
  gl.begin(Primitive::LineLoop);
  for (const Vec2& v : t) vertex(gl, v.x + dx, v.y + dy);
  gl.end();
}

// On the floor of the 3D chart u' runs along x and v' along z, shifted by -0.5; y stays 0, the
// height of zero luminance.
void floorLoop(DrawingBackend& gl, const Vec2 (&t)[3]) {
  gl.begin(Primitive::LineLoop);
  for (const Vec2& v : t) vertex(gl, v.x, 0.0, v.y - 0.5);
  gl.end();
}

// Emits two vertices only, so it must be called between begin(Primitive::Lines) and end().
void line(DrawingBackend& gl, double x0, double y0, double x1, double y1) {
  vertex(gl, x0, y0);
  vertex(gl, x1, y1);
}

void line(DrawingBackend& gl, double x0, double y0, double z0, double x1, double y1, double z1) {
  vertex(gl, x0, y0, z0);
  vertex(gl, x1, y1, z1);
}

// The three-character "%f" text of a tenth step: 0.70000005 reads "0.7".
chart_text::Label tenth(float value) { return format("%f", static_cast<double>(value)); }

// Leader lines from the red vertices, in u' v'.
struct Leader {
  Vec2 from;
  Vec2 to;
};
// The three red vertices lie close together, so the leaders reach up to three heights
// and the names stand one above the other, the innermost gamut highest.
constexpr Leader kLeader709{{0.451f, 0.523f}, {0.461f, 0.733f}};
constexpr Leader kLeaderP3{{0.496f, 0.526f}, {0.516f, 0.656f}};
constexpr Leader kLeader2020{{0.557f, 0.517f}, {0.577f, 0.577f}};
// In 3D the v' direction runs towards the viewer, so the names rise instead: short
// leaders on the floor, then up to the name's height.
struct RisingLeader {
  // The floor part is in u'v' without offset; the height is in scene units, and 0 means no rising
  // part.
  Leader floor;
  float height;
};
constexpr RisingLeader kRise709{{{0.451f, 0.523f}, {0.461f, 0.573f}}, 0.16f};
constexpr RisingLeader kRiseP3{{{0.496f, 0.526f}, {0.516f, 0.606f}}, 0.08f};
constexpr RisingLeader kRise2020{{{0.557f, 0.517f}, {0.577f, 0.577f}}, 0.0f};

}  // namespace

// The diagram's origin lies at (0.45, -0.05) in the scene, so everything placed by x and y is
// shifted by that amount.
void drawCie1931(DrawingBackend& gl, ChartData& data) {
  const Marks marks = marksOf(data);
  drawLuminanceHistogram(gl, data, -0.5f, -0.05f, 0.7f, 1.0f);

  gl.color3f(1.0f, 1.0f, 1.0f);
  gl.lineWidth(1.0f);
  gl.begin(Primitive::Lines);
  line(gl, 1.35, -0.05, 0.45, -0.05);
  line(gl, 0.45, 0.85, 0.45, -0.05);
  gl.end();

  gl.color3f(0.5f, 0.5f, 0.5f);
  gl.begin(Primitive::Lines);
  // Nine steps reach 0.9, where the last lines meet the ends of the axes at 1.35 and 0.85. For c =
  // 0.3 the vertical line stands at 0.75 and the horizontal one at 0.25.
  tenthSteps(9, [&](float c) {
    line(gl, c + 0.45, -0.05, c + 0.45, 0.85);
    line(gl, 0.45, c - 0.05, 1.35, c - 0.05);
  });
  gl.end();

  text2D(gl, "x", 1.4, -0.05, 25);
  text2D(gl, "y", 0.45, 0.9, 25);
  text2D(gl, "0", 0.38, -0.12, 20);
  tenthSteps(9, [&](float f) {
    text2D(gl, tenth(f), 3, 0.38, f - 0.05, 20);
    text2D(gl, tenth(f), 3, f + 0.45, -0.12, 20);
  });

  gl.color3f(1.0f, 1.0f, 1.0f);
  // The loop joins the last sample back to the first, which closes the horseshoe with the straight
  // purple line.
  gl.begin(Primitive::LineLoop);
  for (const SpectralSample& s : kSpectralLocus) {
    const Vec2 p = locusXy(s);
    vertex(gl, p.x + 0.45, p.y - 0.05);
  }
  gl.end();

  gl.color3f(1.0f, 1.0f, 1.0f);
  gl.lineWidth(1.3f);
  if (data.m_show709) {
    lineLoop(gl, kBt709Xy, 0.45, -0.05);
    text2D(gl, "BT.709", 0.74, 0.56, 20, kFontBold);
  }
  if (data.m_showP3) {
    lineLoop(gl, kP3Xy, 0.45, -0.05);
    text2D(gl, "DCI-P3", 0.705, 0.65, 20, kFontBold);
  }
  if (data.m_show2020) {
    lineLoop(gl, kBt2020Xy, 0.45, -0.05);
    text2D(gl, "BT.2020", 0.61, 0.757, 20, kFontBold);
  }

  if (!data.m_analysisDone) {
    const float* X = data.m_xyzPlane[0];
    const float* Y = data.m_xyzPlane[1];
    const float* Z = data.m_xyzPlane[2];
    regionPoints(gl, data, 2, [&](std::int64_t i, float* position, float* colour) {
      // Same order of addition as in the time-section accumulation, so a pixel gets the same
      // single-precision x and y in both views.
      const float s = (Y[i] + X[i]) + Z[i];
      const float x = X[i] / s;
      const float y = Y[i] / s;
      // Colour and gamut test use the unshifted x and y; the offset goes only into the drawn
      // position.
      const Rgb c = marked(chromaticityColour(x, y), {x, y}, kBt709Xy, kP3Xy, marks);
      put(position, colour, c, static_cast<float>(x + 0.45), static_cast<float>(y - 0.05));
    });
    // The second argument is the m_chartMode value of this chart, here 0. Only the per-frame
    // branch refreshes the masks, because the map points do not come from the frame's pixels.
    updateGamutMasks(data, 0);
    updateRangeMask(data, 0);
  } else {
    mapPoints(gl, data.m_xyMap, [&](int k, int j, float* position, float* colour) {
      // A cell is drawn at its lower corner, so a point can sit up to 1/5000 below the true value:
      // x = 0.3127 falls in column 1563 and is drawn at 0.3126.
      const float x = static_cast<float>(k) / kMapSize;
      const float y = static_cast<float>(j) / kMapSize;
      const Rgb c = marked(chromaticityColour(x, y), {x, y}, kBt709Xy, kP3Xy, marks);
      put(position, colour, c, static_cast<float>(x + 0.45), static_cast<float>(y - 0.05));
    });
  }

  // These positions already include the offset: R at (1.208, 0.212) stands for x = 0.758, y =
  // 0.262.
  text2D(gl, "R", 1.208, 0.212, 20);
  text2D(gl, "G", 0.52, 0.827, 20);
  text2D(gl, "B", 0.521, -0.014, 20);
}

// Follows the steps of drawCie1931 with the origin at (0.55, -0.05) and axes ending at 0.7, hence
// seven steps instead of nine.
void drawCie1976(DrawingBackend& gl, ChartData& data) {
  const Marks marks = marksOf(data);
  drawLuminanceHistogram(gl, data, -0.5f, -0.05f, 0.7f, 1.0f);

  gl.color3f(1.0f, 1.0f, 1.0f);
  gl.lineWidth(1.0f);
  gl.begin(Primitive::Lines);
  line(gl, 1.25, -0.05, 0.55, -0.05);
  line(gl, 0.55, 0.65, 0.55, -0.05);
  gl.end();

  text2D(gl, "u'", 1.3, -0.05, 25);
  text2D(gl, "v'", 0.55, 0.7, 25);
  text2D(gl, "0", 0.48, -0.12, 20);
  tenthSteps(7, [&](float a) {
    text2D(gl, tenth(a), 3, 0.48, a - 0.05, 20);
    text2D(gl, tenth(a), 3, a + 0.55, -0.12, 20);
  });

  gl.color3f(0.5f, 0.5f, 0.5f);
  gl.begin(Primitive::Lines);
  tenthSteps(7, [&](float b) {
    line(gl, b + 0.55, -0.05, b + 0.55, 0.65);
    line(gl, 0.55, b - 0.05, 1.25, b - 0.05);
  });
  gl.end();

  gl.color3f(1.0f, 1.0f, 1.0f);
  gl.begin(Primitive::LineLoop);
  for (const SpectralSample& s : kSpectralLocus) {
    const Vec2 p = locusUpVp(s);
    vertex(gl, p.x + 0.55, p.y - 0.05);
  }
  gl.end();

  gl.color3f(1.0f, 1.0f, 1.0f);
  gl.lineWidth(1.3f);
  // The name positions are given by hand in scene coordinates, 0.03 left of and 0.01 above the
  // leader's end. For BT.709 the end is (0.461 + 0.55, 0.733 - 0.05) = (1.011, 0.683) and the name
  // stands at (0.981, 0.693), so a changed leader needs a changed position.
  const auto gamut = [&](const Vec2(&t)[3], const Leader& leader, const char* name, double x, double y) {
    lineLoop(gl, t, 0.55, -0.05);
    gl.begin(Primitive::Lines);
    line(gl, leader.from.x + 0.55, leader.from.y - 0.05, leader.to.x + 0.55, leader.to.y - 0.05);
    gl.end();
    text2D(gl, name, x, y, 20, kFontBold);
  };
  if (data.m_show709) gamut(kBt709Upvp, kLeader709, "BT.709", 0.981, 0.693);
  if (data.m_showP3) gamut(kP3Upvp, kLeaderP3, "DCI-P3", 1.036, 0.616);
  if (data.m_show2020) gamut(kBt2020Upvp, kLeader2020, "BT.2020", 1.097, 0.537);

  if (!data.m_analysisDone) {
    const float* X = data.m_xyzPlane[0];
    const float* Y = data.m_xyzPlane[1];
    const float* Z = data.m_xyzPlane[2];
    const float* U = data.m_yupvpPlane[1];
    const float* V = data.m_yupvpPlane[2];
    // One index serves the XYZ and the Y u'v' planes, so both must have rows of m_frameWidth
    // samples.
    regionPoints(gl, data, 2, [&](std::int64_t i, float* position, float* colour) {
      const float s = (X[i] + Y[i]) + Z[i];
      const Vec2 uv{U[i], V[i]};
      const Rgb c = marked(chromaticityColour(X[i] / s, Y[i] / s), uv, kBt709Upvp, kP3Upvp, marks);
      put(position, colour, c, static_cast<float>(uv.x + 0.55), static_cast<float>(uv.y - 0.05));
    });
    updateGamutMasks(data, 2);
    updateRangeMask(data, 2);
  } else {
    mapPoints(gl, data.m_upvpMap, [&](int k, int j, float* position, float* colour) {
      const float u = static_cast<float>(k) / kMapSize;
      const float v = static_cast<float>(j) / kMapSize;
      // The map keeps only u' and v', so x and y are computed back for the colour: x = 9u' / e, y
      // = 4v' / e. For u' = 0.1978, v' = 0.4684, e is about 5.692, which gives x = 0.3127 and y =
      // 0.329.
      const float e = 6.0f * u - 16.0f * v + 12.0f;
      const Rgb c = marked(chromaticityColour(9.0f * u / e, 4.0f * v / e), {u, v}, kBt709Upvp, kP3Upvp, marks);
      put(position, colour, c, static_cast<float>(u + 0.55), static_cast<float>(v - 0.05));
    });
  }

  text2D(gl, "R", 1.207, 0.457, 20);
  text2D(gl, "G", 0.606, 0.597, 20);
  text2D(gl, "B", 0.669, -0.004, 20);
}

// There is no map branch here because the occupancy maps hold one bit per chromaticity and no
// luminance to take a height from.
void drawCie1976In3D(DrawingBackend& gl, ChartData& data) {
  const Marks marks = marksOf(data);
  gl.color3f(1.0f, 1.0f, 1.0f);
  gl.lineWidth(1.0f);
  gl.begin(Primitive::Lines);
  line(gl, 0.7, 0.0, -0.5, 0.0, 0.0, -0.5);
  line(gl, 0.0, 0.8, -0.5, 0.0, 0.0, -0.5);
  line(gl, 0.0, 0.0, 0.2, 0.0, 0.0, -0.5);
  gl.end();

  text3D(gl, "u'", 0.8, 0.0, -0.5, 25);
  text3D(gl, "Y", 0.0, 0.9, -0.5, 25);
  text3D(gl, "v'", 0.0, 0.0, 0.3, 25);
  text3D(gl, "0", -0.07, -0.07, -0.57, 20);
  // The decades stand 0.2 apart because the height of a point is a fifth of its base-10 logarithm.
  text3D(gl, "10", -0.07, 0.2, -0.57, 20);
  text3D(gl, "100", -0.07, 0.4, -0.57, 20);
  text3D(gl, "1000", -0.07, 0.6, -0.57, 20);
  text3D(gl, "10000", -0.07, 0.8, -0.57, 20);
  tenthSteps(7, [&](float b) {
    chart_text::text3D(gl, tenth(b), 3, b, -0.07, -0.57, 20);
    chart_text::text3D(gl, tenth(b), 3, -0.07, -0.07, b - 0.5, 20);
  });

  gl.color3f(0.5f, 0.5f, 0.5f);
  gl.begin(Primitive::Lines);
  // Each step draws four lines: an upright on the back wall, an upright on the side wall, and two
  // crossing lines on the floor.
  tenthSteps(7, [&](float c) {
    line(gl, c, 0.0, -0.5, c, 0.8, -0.5);
    line(gl, 0.0, 0.0, c - 0.5, 0.0, 0.8, c - 0.5);
    line(gl, c, 0.0, -0.5, c, 0.0, 0.2);
    line(gl, 0.0, 0.0, c - 0.5, 0.7, 0.0, c - 0.5);
  });
  // Four lines, at the heights labelled 10 to 10000. The bound lies halfway to the next step, so
  // rounding in the accumulated c can neither drop the line at 0.8 nor add a fifth.
  for (float c = 0.2f; c < 0.9f; c += 0.2f) {
    line(gl, 0.0, c, -0.5, 0.7, c, -0.5);
    line(gl, 0.0, c, -0.5, 0.0, c, 0.2);
  }
  gl.end();

  gl.color3f(1.0f, 1.0f, 1.0f);
  gl.begin(Primitive::LineLoop);
  for (const SpectralSample& s : kSpectralLocus) {
    const Vec2 p = locusUpVp(s);
    vertex(gl, p.x, 0.0, p.y - 0.5);
  }
  gl.end();

  gl.color3f(1.0f, 1.0f, 1.0f);
  gl.lineWidth(1.3f);
  const auto gamut = [&](const Vec2(&t)[3], const RisingLeader& leader, const char* name) {
    floorLoop(gl, t);
    const Leader& f = leader.floor;
    gl.begin(Primitive::Lines);
    line(gl, f.from.x, 0.0, f.from.y - 0.5, f.to.x, 0.0, f.to.y - 0.5);
    // A height of 0, as for BT.2020, would give a segment without length, so the name then sits at
    // the floor end of the leader.
    if (leader.height > 0.0f) line(gl, f.to.x, 0.0, f.to.y - 0.5, f.to.x, leader.height, f.to.y - 0.5);
    gl.end();
    text3D(gl, name, f.to.x - 0.03, leader.height, f.to.y - 0.5 + 0.01, 20, kFontBold);
  };
  if (data.m_show709) gamut(kBt709Upvp, kRise709, "BT.709");
  if (data.m_showP3) gamut(kP3Upvp, kRiseP3, "DCI-P3");
  if (data.m_show2020) gamut(kBt2020Upvp, kRise2020, "BT.2020");

  const float* X = data.m_xyzPlane[0];
  const float* Y = data.m_xyzPlane[1];
  const float* Z = data.m_xyzPlane[2];
  const float* L = data.m_yupvpPlane[0];
  const float* U = data.m_yupvpPlane[1];
  const float* V = data.m_yupvpPlane[2];
  const bool overlay = data.m_rangeOverlay != 0;
  const float rangeMin = static_cast<float>(data.m_rangeMin);
  const float rangeMax = static_cast<float>(data.m_rangeMax);
  regionPoints(gl, data, 3, [&](std::int64_t i, float* position, float* colour) {
    const float luminance = L[i];
    Rgb c = kWhite;
    // Both ends of the range count as inside. A NaN luminance fails the comparisons and keeps its
    // chromaticity colour. The gamut marks that follow also paint white, so they never undo this
    // highlight.
    if (!(overlay && rangeMin <= luminance && luminance <= rangeMax)) {
      const float s = (X[i] + Y[i]) + Z[i];
      c = chromaticityColour(X[i] / s, Y[i] / s);
    }
    const Vec2 uv{U[i], V[i]};
    c = marked(c, uv, kBt709Upvp, kP3Upvp, marks);
    // Adding 1 puts zero luminance on the floor at height 0. A luminance of 100 gives log10(101) /
    // 5 = 0.401, just above its label at 0.4; the offset shows most at the low end, where 10 gives
    // 0.208.
    put(position, colour, c, uv.x, std::log10(luminance + 1.0f) / 5.0f, static_cast<float>(uv.y - 0.5));
  });
  updateGamutMasks(data, 3);
  updateRangeMask(data, 3);

  text3D(gl, "R", 0.657, 0.0, 0.007, 20);
  text3D(gl, "G", 0.12, 0.0, 0.07, 20);
  text3D(gl, "B", 0.119, 0.0, -0.454, 20);
}

}  // namespace korvane
