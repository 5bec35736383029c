/*
 * Runs the chart drawing code against a backend that records primitives and texts, so geometry,
 * colours, labels and draw order can be checked without a display. Most tests fill a ChartFixture,
 * set flags on its ChartData, call draw for a mode and search the recording by primitive type,
 * line width or label text. Colours and positions are read before any clamping or projection.
 * Flags, masks and region live in the fixture and carry over from one draw to the next, so loops
 * over cases set again what they depend on. Other tests check the locus table, the BT.2020
 * vertices and the colour conversion directly.
 */
#include "charts/chromaticity_diagrams.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "chart_fixture.h"
#include "charts/chart_drawing.h"
#include "charts/cie_locus.h"
#include "support/published_chromaticities.h"
#include "support/recording_backend.h"

using namespace korvane;
using korvane::testing::ChartFixture;
using korvane::testing::kUntouched;

namespace {

constexpr double kD65x = 0.3127;
constexpr double kD65y = 0.329;

// Model positions are single-precision sums of the chromaticity and the diagram offset.
void expectNear(float actual, double expected, double tolerance = 1e-6) { EXPECT_NEAR(actual, expected, tolerance); }

// Each call records into a new backend, so a loop over modes never counts primitives of an earlier
// mode. The fixture is not reset: the chart mode stays set, and the mask pass of a drawn mode may
// write the fixture's masks.
RecordingBackend draw(ChartFixture& f, int mode) {
  RecordingBackend gl;
  f.data->m_chartMode = mode;
  drawChartMode(gl, *f.data);
  return gl;
}

// Exact comparison is enough because white is set as 1.0 and not computed; the colour of a D65
// point, about 0.658 in each channel, does not pass.
bool isWhite(const RecordedVertex& v) { return v.r == 1.0f && v.g == 1.0f && v.b == 1.0f; }

// Segments of the grey (0.5, 0.5, 0.5) line primitives.
std::size_t greySegments(const RecordingBackend& gl) {
  // Counts vertices and halves the sum, since a Lines primitive takes two vertices per segment.
  // The result is the same whether the lines come in one primitive or in many.
  std::size_t n = 0;
  for (const RecordedPrimitive* p : gl.primitives(Primitive::Lines)) {
    for (const RecordedVertex& v : p->vertices) n += v.r == 0.5f && v.g == 0.5f && v.b == 0.5f;
  }
  return n / 2;
}

}  // namespace

TEST(SpectralLocus, TableHoldsTheColourMatchingFunctionsAt1nm) {
  ASSERT_EQ(kSpectralSampleCount, 471);
  // The other tests find a wavelength at index nm - 360, which holds only while the table starts
  // at 360 nm and steps by 1 nm: 471 samples end at 830 nm, and 555 nm is entry 195.
  for (int i = 0; i < kSpectralSampleCount; ++i) ASSERT_EQ(kSpectralLocus[i].m_wavelength, 360.0f + i);
  struct Row {
    int nm;
    float x, y, z;
  } const rows[] = {
      {360, 0.0001299f, 3.917e-06f, 0.0006061f}, {380, 0.001368f, 3.9e-05f, 0.006450001f},
      {450, 0.3362f, 0.038f, 1.77211f},          {500, 0.0049f, 0.323f, 0.272f},
      {555, 0.5120501f, 1.0f, 0.005749999f},     {600, 1.0622f, 0.631f, 0.0008f},
      {700, 0.01135916f, 0.004102f, 0.0f},       {830, 1.251141e-06f, 4.5181e-07f, 0.0f},
  };
  for (const Row& r : rows) {
    const SpectralSample& s = kSpectralLocus[r.nm - 360];
    EXPECT_EQ(s.m_xBar, r.x) << r.nm;
    EXPECT_EQ(s.m_yBar, r.y) << r.nm;
    EXPECT_EQ(s.m_zBar, r.z) << r.nm;
  }
  // 700 nm: x = 0.7347, y = 0.2653 (u' 0.623, v' 0.5065).
  const Vec2 xy = locusXy(kSpectralLocus[700 - 360]);
  // With zBar 0 at 700 nm, u' is 4 x 0.01135916 / (0.01135916 + 15 x 0.004102) = 0.04544 / 0.07289
  // = 0.623.
  const Vec2 uv = locusUpVp(kSpectralLocus[700 - 360]);
  expectNear(xy.x, 0.7347, 1e-4);
  expectNear(xy.y, 0.2653, 1e-4);
  expectNear(uv.x, 0.623, 1e-3);
  expectNear(uv.y, 0.5065, 1e-3);
}

// The locus is one closed loop through all 471 points, in each diagram's coordinates.
// The BT.2020 triangle the diagrams draw: the published x, y, and u', v' from them to
// three places.
TEST(ChromaticityDiagrams, Bt2020TriangleIsThePublishedPrimaries) {
  using namespace korvane::testing;
  for (int k = 0; k < 3; ++k) {
    const Chromaticity c = kPublishedBt2020[k];
    EXPECT_EQ(kBt2020Xy[k].x, static_cast<float>(c.x)) << "vertex " << k;
    EXPECT_EQ(kBt2020Xy[k].y, static_cast<float>(c.y)) << "vertex " << k;
    // Rounded in double before the cast, so the float can be compared exactly with a three-place
    // table entry. For the green vertex (0.17, 0.797) the divisor is -0.34 + 9.564 + 3 = 12.224,
    // so u' = 0.68 / 12.224 = 0.0556, which becomes 0.056.
    EXPECT_EQ(kBt2020Upvp[k].x, static_cast<float>(std::round(uPrime(c) * 1000.0) / 1000.0)) << "vertex " << k;
    EXPECT_EQ(kBt2020Upvp[k].y, static_cast<float>(std::round(vPrime(c) * 1000.0) / 1000.0)) << "vertex " << k;
  }
}

TEST(ChromaticityDiagrams, SpectralLocusIsOneWhiteLoop) {
  ChartFixture f(1, 1);
  for (int mode : {0, 2, 3}) {
    // The gamut triangles are line loops too; with them off, the locus is the only loop left to
    // find.
    f.data->m_show709 = f.data->m_showP3 = f.data->m_show2020 = 0;
    const RecordingBackend gl = draw(f, mode);
    const auto loops = gl.primitives(Primitive::LineLoop);
    ASSERT_EQ(loops.size(), 1u) << mode;
    // The loop primitive joins the last vertex to the first by itself, so the first sample is not
    // repeated at the end.
    ASSERT_EQ(loops[0]->vertices.size(), 471u);
    const RecordedVertex& v555 = loops[0]->vertices[555 - 360];
    EXPECT_TRUE(isWhite(v555));
    const Vec2 xy = locusXy(kSpectralLocus[555 - 360]);
    const Vec2 uv = locusUpVp(kSpectralLocus[555 - 360]);
    if (mode == 0) {
      expectNear(v555.x, xy.x + 0.45);
      expectNear(v555.y, xy.y - 0.05);
    } else if (mode == 2) {
      expectNear(v555.x, uv.x + 0.55);
      expectNear(v555.y, uv.y - 0.05);
    } else {
      // In 3D the chromaticity lies in the horizontal plane: u' runs along x, v' - 0.5 along z,
      // and y is kept for luminance, so the locus lies at height 0.
      expectNear(v555.x, uv.x);
      expectNear(v555.y, 0.0);
      expectNear(v555.z, uv.y - 0.5);
    }
  }
}

TEST(ChromaticityDiagrams, D65FramePlotsOneGreyPoint) {
  ChartFixture f(1, 1);
  // The two plane sets are filled separately because mode 0 places its point from X, Y, Z and mode
  // 2 from u', v'. Here x = 0.950456 / 3.039514 = 0.3127, drawn at 0.7627 after the 0.45 offset.
  f.setXyz(0, 0, 0.950456f * 100.0f, 100.0f, 1.089058f * 100.0f);
  f.setYupvp(0, 0, 100.0f, 0.1978f, 0.4683f);
  struct Case {
    int mode;
    double x, y;
  } const cases[] = {{0, kD65x + 0.45, kD65y - 0.05}, {2, 0.1978 + 0.55, 0.4683 - 0.05}};
  for (const Case& c : cases) {
    const auto points = draw(f, c.mode).points();
    ASSERT_EQ(points.size(), 1u) << c.mode;
    expectNear(points[0].x, c.x, 2e-4);
    expectNear(points[0].y, c.y, 2e-4);
    // The colour is the converted chromaticity doubled, which for D65 gives 2 x 0.329 = 0.658 in
    // all three channels, whatever the luminance.
    for (float channel : {points[0].r, points[0].g, points[0].b}) expectNear(channel, 0.658, 2e-3);
  }
}

TEST(ChromaticityDiagrams, HeightIsTheLogarithmOfLuminanceIn3D) {
  ChartFixture f(3, 1);
  const float luminance[] = {0.0f, 9.0f, 9999.0f};
  for (int i = 0; i < 3; ++i) f.setColour(i, 0, kD65x, kD65y, luminance[i]);
  const auto points = draw(f, 3).points();
  ASSERT_EQ(points.size(), 3u);
  // The heights fit 0.2 x log10(1 + luminance): 9 gives 0.2 x 1 and 9999 gives 0.2 x 4. Adding 1
  // puts a luminance of 0 at height 0, where a plain logarithm would be minus infinity.
  const double heights[] = {0.0, 0.2, 0.8};
  for (int i = 0; i < 3; ++i) {
    expectNear(points[i].y, heights[i]);
    expectNear(points[i].x, f.yupvp[1][i]);
    expectNear(points[i].z, f.yupvp[2][i] - 0.5);
  }
}

// One point per region pixel, row by row; nothing for an empty region.
TEST(ChromaticityDiagrams, PointsFollowTheRegionRowByRow) {
  ChartFixture f(5, 4);
  for (int row = 0; row < 4; ++row) {
    // The column is coded in u' and the row in v', so a point's position tells which pixel it came
    // from.
    for (int col = 0; col < 5; ++col) f.setYupvp(col, row, 1.0f, 0.01f * col, 0.01f * row);
  }
  // The region's end is exclusive: columns 1 to 3 and rows 1 to 2 give six points. Point 4 is
  // column 1 + 4 % 3 = 2 of row 1 + 4 / 3 = 2. The ChartData refers to the fixture's own region
  // arrays, so setRoi takes effect at the next draw.
  f.setRoi(1, 1, 4, 3);
  const auto points = draw(f, 2).points();
  ASSERT_EQ(points.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    expectNear(points[i].x, 0.01f * (1 + i % 3) + 0.55);
    expectNear(points[i].y, 0.01f * (1 + i / 3) - 0.05);
  }
  // No width, no height, and both ends reversed. The reversed region matters because its two
  // negative extents multiply to a positive count, (1 - 4) x (1 - 3) = 6.
  for (auto roi : {std::array<int, 4>{2, 1, 2, 3}, std::array<int, 4>{1, 3, 4, 3}, std::array<int, 4>{4, 3, 1, 1}}) {
    f.setRoi(roi[0], roi[1], roi[2], roi[3]);
    for (int mode : {0, 2, 3}) EXPECT_TRUE(draw(f, mode).points().empty()) << mode;
  }
}

// A black pixel has a NaN chromaticity: its point is not a number and shows nothing.
TEST(ChromaticityDiagrams, BlackPixelHasNoPosition) {
  ChartFixture f(1, 1);
  // Only the u', v' planes receive NaN. X, Y and Z stay zero, so mode 0 arrives at NaN through 0 /
  // 0.
  f.setYupvp(0, 0, 0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN());
  for (int mode : {0, 2, 3}) {
    const auto points = draw(f, mode).points();
    // The point is still emitted, which keeps the count at one vertex per region pixel.
    ASSERT_EQ(points.size(), 1u);
    EXPECT_TRUE(std::isnan(points[0].x)) << mode;
  }
}

TEST(ChromaticityDiagrams, PointsOutsideAMarkedGamutAreWhite) {
  // A BT.2020 green, a BT.709 vertex (inside) and a point exactly on the BT.709 red-green
  // edge (one zero product: outside), all in u'v'; a DCI-P3-only red in x y.
  ChartFixture f(4, 1);
  f.setColour(0, 0, 0.17, 0.797, 100.0f);
  f.setColour(1, 0, kD65x, kD65y, 100.0f);
  // Replaces only the u', v' planes and leaves X, Y, Z at D65. Pixels 1 and 2 are therefore edge
  // cases in modes 2 and 3 but plain D65, inside both gamuts, in mode 0.
  f.setYupvp(1, 0, 100.0f, 0.451f, 0.523f);
  f.setColour(2, 0, kD65x, kD65y, 100.0f);
  // Hexadecimal literals fix the exact float bits; a rounded decimal could move the point off the
  // edge and change the result.
  f.setYupvp(2, 0, 100.0f, 0x1.699b24p-2f, 0x1.11eca2p-1f);
  f.setColour(3, 0, 0.66, 0.32, 100.0f);
  // Checks the premise first: if the BT.709 vertices change, this fails here and not as a puzzling
  // colour mismatch below.
  ASSERT_FALSE(insideTriangle(kBt709Upvp[0], kBt709Upvp[1], kBt709Upvp[2], {0x1.699b24p-2f, 0x1.11eca2p-1f}));

  struct Case {
    int mode;
    int mark709, markP3, rangeOverlay;
    bool white[4];
  } const cases[] = {
      {2, 0, 0, 0, {false, false, false, false}}, {2, 1, 0, 0, {true, false, true, true}},
      {2, 0, 1, 0, {true, false, false, false}},  {3, 1, 0, 0, {true, false, true, true}},
      {3, 0, 0, 1, {true, true, true, true}},     {0, 1, 0, 0, {true, false, false, true}},
      {0, 0, 1, 0, {true, false, false, false}},
  };
  for (const Case& c : cases) {
    // All three flags are written for each case because the fixture is shared and would keep the
    // marks of the previous one.
    f.data->m_markOutside709 = c.mark709;
    f.data->m_markOutsideP3 = c.markP3;
    f.data->m_rangeOverlay = c.rangeOverlay;
    const auto points = draw(f, c.mode).points();
    ASSERT_EQ(points.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(isWhite(points[i]), c.white[i])
          << "mode " << c.mode << " marks " << c.mark709 << c.markP3 << c.rangeOverlay << " pixel " << i;
    }
  }
}

// The grid and label loops run in single-precision tenths: nine lines each way in x y,
// seven in u'v' (four sets in 3D plus four luminance levels twice), beside the side
// histogram's 11 + 8; the labels read "0.1" to "0.9" or "0.7" exactly.
TEST(ChromaticityDiagrams, GridLinesAndAxisLabels) {
  ChartFixture f(1, 1);
  struct Case {
    int mode;
    std::size_t greySegments;
    int lastTenth;
  } const cases[] = {{0, 9 * 2 + 19, 9}, {2, 7 * 2 + 19, 7}, {3, 7 * 4 + 4 * 2, 7}};
  for (const Case& c : cases) {
    const RecordingBackend gl = draw(f, c.mode);
    EXPECT_EQ(greySegments(gl), c.greySegments) << c.mode;
    for (int t = 1; t <= 9; ++t) {
      const std::string label = "0." + std::to_string(t);
      const auto texts = gl.texts(label);
      // Two texts per tenth, one for each axis. Tenths beyond the last must be absent, which
      // catches a loop whose rounding lets it run one step too far.
      ASSERT_EQ(texts.size(), t <= c.lastTenth ? 2u : 0u) << c.mode << " " << label;
      for (const RecordedText* text : texts) {
        EXPECT_EQ(text->size, 20);
        EXPECT_EQ(text->threeD, c.mode == 3);
      }
    }
    EXPECT_EQ(gl.texts("0").size(), c.mode == 3 ? 1u : 2u);  // the diagram's and the side histogram's
  }
  const RecordingBackend gl = draw(f, 0);
  // The index depends on draw order: the second "0.7" is the one under the horizontal axis, at 0.7
  // + 0.45 = 1.15.
  const RecordedText* seven = gl.texts("0.7")[1];
  expectNear(seven->x, 0.7f + 0.45);
  expectNear(seven->y, -0.12);
}

TEST(ChromaticityDiagrams, TrianglesLeadersAndLabelsFollowTheirFlags) {
  ChartFixture f(1, 1);
  for (int mode : {0, 2, 3}) {
    // Bit 0 shows BT.709, bit 1 DCI-P3 and bit 2 BT.2020; the values cover none, each alone and
    // all together.
    for (int flags : {0, 1, 2, 4, 7}) {
      f.data->m_show709 = flags & 1;
      f.data->m_showP3 = (flags >> 1) & 1;
      f.data->m_show2020 = (flags >> 2) & 1;
      const RecordingBackend gl = draw(f, mode);
      const std::size_t shown = static_cast<std::size_t>(f.data->m_show709 + f.data->m_showP3 + f.data->m_show2020);
      // The line width of 1.3 tells the triangles from the locus, which is a line loop as well.
      const auto triangles = gl.primitives(Primitive::LineLoop, 1.3f);
      EXPECT_EQ(triangles.size(), shown) << mode << " " << flags;
      for (const RecordedPrimitive* t : triangles) {
        ASSERT_EQ(t->vertices.size(), 3u);
        EXPECT_TRUE(isWhite(t->vertices[0]));
      }
      EXPECT_EQ(gl.primitives(Primitive::Lines, 1.3f).size(), mode == 0 ? 0u : shown) << "leader lines";
      EXPECT_EQ(gl.texts("BT.709").size(), static_cast<std::size_t>(f.data->m_show709));
      EXPECT_EQ(gl.texts("DCI-P3").size(), static_cast<std::size_t>(f.data->m_showP3));
      EXPECT_EQ(gl.texts("BT.2020").size(), static_cast<std::size_t>(f.data->m_show2020));
      // The vertex letters appear once whatever the flags, even with no triangle shown.
      for (const char* name : {"R", "G", "B"}) EXPECT_EQ(gl.texts(name).size(), 1u) << name;
    }
  }
  // The BT.2020 loop of mode 2 and its leader line, with the diagram offset.
  f.data->m_show709 = f.data->m_showP3 = 0;
  f.data->m_show2020 = 1;
  const RecordingBackend gl = draw(f, 2);
  const auto loop = gl.primitives(Primitive::LineLoop, 1.3f)[0]->vertices;
  expectNear(loop[1].x, 0.056 + 0.55);
  expectNear(loop[1].y, 0.587 - 0.05);
  const auto leader = gl.primitives(Primitive::Lines, 1.3f)[0]->vertices;
  ASSERT_EQ(leader.size(), 2u);
  expectNear(leader[1].x, 0.577 + 0.55);
  expectNear(leader[1].y, 0.577 - 0.05);
  const RecordedText* label = gl.texts("BT.2020")[0];
  EXPECT_EQ(label->weight, kFontBold);
  expectNear(label->x, 1.097);
  expectNear(label->y, 0.537);
}

// Once an analysis is done, modes 0 and 2 plot the set cells of their map, row by row.
TEST(ChromaticityDiagrams, AnalysisMapsGiveThePointsOnceDone) {
  ChartFixture f(1, 1);
  std::vector<std::uint8_t> xyMap(static_cast<std::size_t>(kMapBytes), 0);
  std::vector<std::uint8_t> upvpMap(xyMap.size(), 0);
  // Sets one bit per cell, row by row, lowest bit first. With 5000 cells a side, column 10 of row
  // 20 is cell 100010, which is bit 2 of byte 12501, and column 11 is bit 3 of the same byte.
  const auto mark = [](std::vector<std::uint8_t>& map, int column, int row) {
    const std::int64_t cell = column + static_cast<std::int64_t>(row) * kMapSize;
    map[static_cast<std::size_t>(cell / 8)] |= static_cast<std::uint8_t>(1u << (cell % 8));
  };
  mark(xyMap, 1563, 1645);  // x 0.3126, y 0.329
  mark(xyMap, 10, 20);
  mark(xyMap, 11, 20);  // beside it, in the same byte
  // The last cell of the map, so a scan that stops a byte or a bit early loses a point.
  mark(xyMap, kMapSize - 1, kMapSize - 1);
  mark(upvpMap, 989, 2342);  // u' 0.1978, v' 0.4684
  // The ChartData gets bare pointers into the local vectors, which must stay alive and unresized
  // until the last draw.
  f.data->m_xyMap = xyMap.data();
  f.data->m_upvpMap = upvpMap.data();
  f.data->m_analysisDone = 1;

  const auto xy = draw(f, 0).points();
  // Just the four marked cells: the frame's own pixel adds no point now. They come in map order,
  // not in the order of marking, so the D65 cell marked first is point 2, after the two cells of
  // row 20.
  ASSERT_EQ(xy.size(), 4u);
  expectNear(xy[0].x, 10.0 / kMapSize + 0.45);
  expectNear(xy[0].y, 20.0 / kMapSize - 0.05);
  expectNear(xy[1].x, 11.0 / kMapSize + 0.45);
  expectNear(xy[1].y, 20.0 / kMapSize - 0.05);
  expectNear(xy[2].x, 0.3126 + 0.45);
  expectNear(xy[2].r, 0.658, 2e-3);
  expectNear(xy[3].x, (kMapSize - 1.0) / kMapSize + 0.45);
  expectNear(xy[3].y, (kMapSize - 1.0) / kMapSize - 0.05);

  const auto uv = draw(f, 2).points();
  ASSERT_EQ(uv.size(), 1u);
  expectNear(uv[0].x, 0.1978 + 0.55);
  expectNear(uv[0].y, 0.4684 - 0.05);
  for (float channel : {uv[0].r, uv[0].g, uv[0].b}) expectNear(channel, 0.658, 3e-3);
}

// Each diagram runs the mask pass of its mode after its points; modes 0 and 2 skip it
// once an analysis is done (the masks keep the last pass), mode 3 never does.
TEST(ChromaticityDiagrams, MaskPassAtTheNamedPoints) {
  ChartFixture f(2, 1);
  // Pixel 0 lies outside both gamuts and, at 150, within the range 100 to 200; pixel 1 is inside
  // both gamuts and below the range. Every mask that is written therefore reads 1, 0.
  f.setColour(0, 0, 0.17, 0.797, 150.0f);
  f.setColour(1, 0, kD65x, kD65y, 50.0f);
  f.data->m_rangeMin = 100;
  f.data->m_rangeMax = 200;
  struct Case {
    int mode;
    std::uint8_t done;
    bool gamut, range;
  } const cases[] = {{0, 0, true, true}, {0, 1, false, false}, {2, 0, true, true}, {2, 1, false, false},
                     {3, 0, true, true}, {3, 1, true, true},   {1, 0, false, true}};
  for (const Case& c : cases) {
    // Refilled with the marker, which is neither 0 nor 1, so a skipped pass can be told from one
    // that wrote zeros. The size stays at two because the ChartData still points at this storage.
    for (auto& m : f.masks) m.assign(2, kUntouched);
    f.data->m_analysisDone = c.done;
    draw(f, c.mode);
    const std::vector<std::uint8_t> untouched(2, kUntouched);
    EXPECT_EQ(f.masks[0], c.gamut ? std::vector<std::uint8_t>({1, 0}) : untouched) << c.mode << int(c.done);
    EXPECT_EQ(f.masks[1], c.gamut ? std::vector<std::uint8_t>({1, 0}) : untouched) << c.mode << int(c.done);
    EXPECT_EQ(f.masks[2], c.range ? std::vector<std::uint8_t>({1, 0}) : untouched) << c.mode << int(c.done);
  }
}

TEST(ChartMode, DrawsNothingInOtherModesOrWhileAnAnalysisRuns) {
  ChartFixture f(1, 1);
  for (int mode : {4, -1}) {
    const RecordingBackend gl = draw(f, mode);
    EXPECT_TRUE(gl.m_primitives.empty() && gl.m_texts.empty()) << mode;
  }
  f.data->m_analysisRunning = 1;
  for (int mode : {0, 1, 2, 3}) {
    const RecordingBackend gl = draw(f, mode);
    EXPECT_TRUE(gl.m_primitives.empty() && gl.m_texts.empty()) << mode;
    EXPECT_EQ(f.masks[2][0], kUntouched);
  }
  // m_analysisRunning is still 1 here, so the done flag alone brings the chart back.
  f.data->m_analysisDone = 1;
  EXPECT_FALSE(draw(f, 3).m_primitives.empty());
}

TEST(ChartColour, ChromaticityIsConvertedAndDoubled) {
  const Rgb d65 = chromaticityColour(kD65x, kD65y);
  EXPECT_NEAR(d65.r, 0.6579, 1e-3);
  EXPECT_NEAR(d65.g, 0.6579, 1e-3);
  EXPECT_NEAR(d65.b, 0.6579, 1e-3);
  // A saturated green leaves [0, 1]: the OpenGL layer clamps, the chart does not.
  const Rgb green = chromaticityColour(0.17, 0.797);
  EXPECT_GT(green.g, 1.0f);
  EXPECT_LT(green.r, 0.0f);
}

// The points come after the gamut triangles, so a colour on a triangle (a BT.2020
// primary) shows above its line instead of under it.
TEST(ChromaticityDiagrams, PointsAreDrawnAboveTheTriangles) {
  for (int mode : {0, 2, 3}) {
    SCOPED_TRACE(mode);
    ChartFixture f(2, 1);
    const RecordingBackend gl = draw(f, mode);
    // Index 0 also stands for "no triangle found", which works because the first primitive
    // recorded is not a triangle. No gamut flag is set here, so the test relies on ChartData
    // showing a triangle by default.
    std::size_t lastTriangle = 0;
    // The primitive count stands for "not found yet", so only the first Points primitive is kept.
    // The frame is all zero, but its pixels still emit vertices, and only their place in the
    // recording matters.
    std::size_t firstPoints = gl.m_primitives.size();
    for (std::size_t i = 0; i < gl.m_primitives.size(); ++i) {
      const RecordedPrimitive& p = gl.m_primitives[i];
      if (p.type == Primitive::LineLoop && p.lineWidth == 1.3f) lastTriangle = i;
      if (p.type == Primitive::Points && firstPoints == gl.m_primitives.size()) firstPoints = i;
    }
    ASSERT_GT(lastTriangle, 0u);
    ASSERT_LT(firstPoints, gl.m_primitives.size());
    EXPECT_GT(firstPoints, lastTriangle);
  }
}
