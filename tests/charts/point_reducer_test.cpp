#include "charts/point_reducer.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace korvane;

namespace {

// Identity matrices and a 10 x 10 viewport: model x in [-1, 1] spans window x [0, 10],
// so pixel column c has its centre at model x (c + 0.5) / 5 - 1; window depth (z + 1) / 2.
ViewTransform flatView() {
  ViewTransform v{};
  for (int i = 0; i < 4; ++i) v.m_modelView[i * 5] = v.m_projection[i * 5] = 1.0f;
  v.m_viewport[2] = 10;
  v.m_viewport[3] = 10;
  v.m_subpixelBits = 8;
  return v;
}

float centre(int pixel) { return (static_cast<float>(pixel) + 0.5f) / 5.0f - 1.0f; }
float edge(int pixel) { return static_cast<float>(pixel) / 5.0f - 1.0f; }

struct P {
  float x, y, z;
};

// Points with their index as the red channel, so the kept ones can be told apart.
PointCloud cloud(const std::vector<P>& points, int dims) {
  PointCloud c;
  c.resize(points.size(), dims);
  for (std::size_t i = 0; i < points.size(); ++i) {
    c.m_positions[i * dims] = points[i].x;
    c.m_positions[i * dims + 1] = points[i].y;
    if (dims == 3) c.m_positions[i * dims + 2] = points[i].z;
    c.m_colours[i * 3] = static_cast<float>(i);
  }
  return c;
}

std::vector<int> keptIndices(const std::vector<P>& points, int dims, const ViewTransform& view = flatView()) {
  PointReducer reducer;
  PointCloud out;
  reducer.reduce(cloud(points, dims), view, out);
  EXPECT_EQ(out.m_dims, dims);
  std::vector<int> kept;
  for (std::size_t i = 0; i < out.m_count; ++i) kept.push_back(static_cast<int>(out.colour(i)[0]));
  return kept;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

}  // namespace

// One depth for all (a flat chart, no rotation): the last point of each pixel wins.
TEST(PointReducer, FlatChartKeepsTheLastPointOfEachPixel) {
  const std::vector<P> points = {
      {centre(3), centre(4), 0}, {centre(5), centre(4), 0},         {centre(3) + 0.05f, centre(4) - 0.05f, 0},
      {centre(0), centre(9), 0}, {centre(3) - 0.07f, centre(4), 0}, {centre(5), centre(4), 0},
  };
  EXPECT_EQ(keptIndices(points, 2), (std::vector<int>{3, 4, 5}));
}

TEST(PointReducer, DropsWhatCannotShow) {
  const std::vector<P> points = {
      {kNaN, 0, 0},
      {0, kInf, 0},
      {3.0f, 0, 0},
      {0, -1.5f, 0},     // not finite, outside
      {edge(10), 0, 0},  // on the right edge: may show
      {centre(2), centre(2), 0},
  };
  EXPECT_EQ(keptIndices(points, 2), (std::vector<int>{4, 5}));
  EXPECT_EQ(keptIndices({{centre(1), centre(1), 1.5f}, {centre(1), centre(1), -1.5f}, {centre(1), centre(1), 0.0f}}, 3),
            (std::vector<int>{2}));  // beyond the far and near planes
}

// A point on a pixel edge may land on either side: it is dropped only when both
// neighbours are surely covered by later points.
TEST(PointReducer, PointOnAnEdgeNeedsBothSidesCovered) {
  const P onEdge{edge(3), centre(6), 0};
  const P left{centre(2), centre(6), 0};
  const P right{centre(3), centre(6), 0};
  EXPECT_EQ(keptIndices({onEdge, left}, 2), (std::vector<int>{0, 1}));
  EXPECT_EQ(keptIndices({onEdge, right}, 2), (std::vector<int>{0, 1}));
  EXPECT_EQ(keptIndices({onEdge, left, right}, 2), (std::vector<int>{1, 2}));
  EXPECT_EQ(keptIndices({left, right, onEdge}, 2), (std::vector<int>{0, 1, 2}));
  // A corner touches four pixels.
  const P corner{edge(3), edge(6), 0};
  EXPECT_EQ(keptIndices({corner, left, right}, 2), (std::vector<int>{0, 1, 2}));
}

// With depth a pixel shows the last of its nearest points: a point surely farther than
// another in its pixel, earlier or later, is hidden, and so is an earlier one at the very
// position of a later one.
TEST(PointReducer, DepthDecidesWhichPointsCanShow) {
  const float x = centre(4);
  const float y = centre(4);
  EXPECT_EQ(keptIndices({{x, y, 0.5f}, {x, y, -0.5f}}, 3), (std::vector<int>{1}));  // later nearer
  EXPECT_EQ(keptIndices({{x, y, -0.5f}, {x, y, 0.5f}}, 3), (std::vector<int>{0}));  // earlier nearer
  EXPECT_EQ(keptIndices({{x, y, 0.2f}, {x, y, -0.1f}, {x, y, 0.2f}, {centre(1), y, 0.9f}}, 3),
            (std::vector<int>{1, 3}));
  EXPECT_EQ(keptIndices({{x, y, 0.2f}, {x + 0.01f, y, 0.2f + 1e-7f}}, 3), (std::vector<int>{0, 1}));  // too close
  EXPECT_EQ(keptIndices({{x, y, 0.2f}, {x, y, 0.2f}}, 3), (std::vector<int>{1}));  // same position, same depth
}

// A flat array seen at an angle has a depth per point: the one-depth rule must not apply.
TEST(PointReducer, FlatArraySeenAtAnAngleUsesDepth) {
  ViewTransform view = flatView();
  view.m_modelView[2] = 1.0f;  // z_eye = x
  const float y = centre(5);
  EXPECT_EQ(keptIndices({{centre(4) - 0.05f, y, 0}, {centre(4) + 0.05f, y, 0}}, 2, view), (std::vector<int>{0}));
  EXPECT_EQ(keptIndices({{centre(4) + 0.05f, y, 0}, {centre(4) - 0.05f, y, 0}}, 2, view), (std::vector<int>{1}));
  EXPECT_EQ(keptIndices({{centre(4), y, 0}, {centre(4), y, 0}}, 2, view), (std::vector<int>{1}));
}

// A point that may land in either of two pixels is hidden only when both hide it.
TEST(PointReducer, PointOnAnEdgeWithDepth) {
  const P onEdge{edge(3), centre(6), 0.0f};
  const P nearLeft{centre(2), centre(6), -0.5f};
  const P nearRight{centre(3), centre(6), -0.5f};
  const P farRight{centre(3), centre(6), 0.5f};
  EXPECT_EQ(keptIndices({onEdge, nearLeft, nearRight}, 3), (std::vector<int>{1, 2}));
  EXPECT_EQ(keptIndices({nearLeft, nearRight, onEdge}, 3), (std::vector<int>{0, 1}));  // nearer, though earlier
  EXPECT_EQ(keptIndices({onEdge, nearLeft, farRight}, 3), (std::vector<int>{0, 1, 2}));
}

TEST(PointReducer, KeepsPositionsAndColoursOfTheKeptPoints) {
  PointReducer reducer;
  PointCloud in = cloud({{centre(1), centre(1), 0}, {centre(7), centre(2), 0}}, 2);
  in.m_colours[4] = 0.25f;
  PointCloud out;
  for (int pass = 0; pass < 2; ++pass) {  // a second call reuses the pixel state
    reducer.reduce(in, flatView(), out);
    ASSERT_EQ(out.m_count, 2u);
    EXPECT_EQ(out.position(1)[0], centre(7));
    EXPECT_EQ(out.position(1)[1], centre(2));
    EXPECT_EQ(out.colour(1)[1], 0.25f);
  }
  PointCloud empty;
  reducer.reduce(empty, flatView(), out);
  EXPECT_EQ(out.m_count, 0u);
}
