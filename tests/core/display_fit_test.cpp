#include "core/display_fit.h"

#include <gtest/gtest.h>

using namespace korvane;

TEST(DisplayFit, WholePictureWithItsAspectKeptAndCentred) {
  const struct {
    int w, h, left, top, width, height;
    bool wholeSteps;
  } cases[] = {
      {1920, 1080, 0, 0, 960, 540, true},  {3840, 2160, 0, 0, 960, 540, true}, {960, 540, 0, 0, 960, 540, true},
      {1280, 720, 0, 0, 960, 540, false},  {640, 360, 0, 0, 960, 540, false},  {4000, 400, 0, 222, 960, 96, false},
      {400, 4000, 453, 0, 54, 540, false}, {1920, 800, 0, 70, 960, 400, false}, {1, 1, 210, 0, 540, 540, false},
      {65536, 1, 0, 269, 960, 1, false},   {1000, 600, 30, 0, 900, 540, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    const DisplayFit fit = fitPicture(c.w, c.h, 960, 540);
    EXPECT_EQ(fit.left, c.left);
    EXPECT_EQ(fit.top, c.top);
    EXPECT_EQ(fit.width, c.width);
    EXPECT_EQ(fit.height, c.height);
    EXPECT_EQ(fit.wholeSteps(), c.wholeSteps);
    // Every row and column of the rectangle has a source row and column inside the
    // picture; the first and last reach the picture's edges' blocks.
    EXPECT_EQ(fit.sourceColumn(fit.left), 0);
    EXPECT_EQ(fit.sourceRow(fit.top), 0);
    EXPECT_EQ(fit.sourceColumn(fit.left + fit.width - 1), (fit.width - 1) * static_cast<long long>(c.w) / fit.width);
    EXPECT_LT(fit.sourceColumn(fit.left + fit.width - 1), c.w);
    EXPECT_LT(fit.sourceRow(fit.top + fit.height - 1), c.h);
    // Nothing outside the rectangle, and the mapping clamps to its edges.
    EXPECT_FALSE(fit.inside(fit.left - 1, fit.top));
    EXPECT_FALSE(fit.inside(fit.left, fit.top + fit.height));
    EXPECT_TRUE(fit.inside(fit.left + fit.width - 1, fit.top + fit.height - 1));
    EXPECT_EQ(fit.sourceColumn(-5), 0);
    EXPECT_EQ(fit.sourceRow(10000), fit.sourceRow(fit.top + fit.height - 1));
  }
}

TEST(DisplayFit, StepsAreConvertDownsWhereWholeAndNeverZero) {
  const DisplayFit hd = fitPicture(1920, 1080, 960, 540);
  for (int x : {0, 1, 479, 959}) EXPECT_EQ(hd.sourceColumn(x), 2 * x);
  const DisplayFit uhd = fitPicture(3840, 2160, 960, 540);
  EXPECT_EQ(uhd.xStep(), 4);
  for (int y : {0, 1, 539}) EXPECT_EQ(uhd.sourceRow(y), 4 * y);
  // 4000 x 400: each preview row of the picture its own source row (400 / 96 > 4).
  const DisplayFit wide = fitPicture(4000, 400, 960, 540);
  for (int y = wide.top + 1; y < wide.top + wide.height; ++y) EXPECT_GT(wide.sourceRow(y), wide.sourceRow(y - 1));
  // 640 x 360 enlarged by 1.5: nearest samples, each source pixel one or two times.
  const DisplayFit small = fitPicture(640, 360, 960, 540);
  EXPECT_EQ(small.sourceColumn(0), 0);
  EXPECT_EQ(small.sourceColumn(1), 0);
  EXPECT_EQ(small.sourceColumn(2), 1);
  EXPECT_EQ(small.sourceColumn(959), 639);
  EXPECT_EQ(small.sourceRow(539), 359);
  // 480 x 270: a whole factor of 2, every source pixel twice.
  const DisplayFit half = fitPicture(480, 270, 960, 540);
  for (int x : {0, 1, 2, 3, 958, 959}) EXPECT_EQ(half.sourceColumn(x), x / 2);
  // Nothing to fit.
  EXPECT_EQ(fitPicture(0, 10, 960, 540).width, 0);
}
