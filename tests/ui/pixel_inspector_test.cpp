#include "ui/pixel_inspector.h"

#include <gtest/gtest.h>

#include <vector>

using namespace korvane;

namespace {

// Two pixels: the D65 white at 100 cd/m2 and the BT.2020 red primary at 50 cd/m2.
struct TwoPixels {
  TwoPixels() {
    const float white[3] = {95.047f, 100.0f, 108.883f};
    const float red[3] = {0.708f / 0.292f * 50.0f, 50.0f, 0.0f};
    for (int c = 0; c < 3; ++c) {
      xyz[c] = {white[c], red[c]};
      data.m_xyzPlane[c] = xyz[c].data();
      data.m_yupvpPlane[c] = yupvp[c].data();
    }
    yupvp[0] = {100.0f, 50.0f};
    yupvp[1] = {0.1978f, 0.5566f};
    yupvp[2] = {0.4683f, 0.5165f};
    data.m_frameWidth = 2;
    data.m_frameHeight = 1;
  }
  std::vector<float> xyz[3], yupvp[3] = {std::vector<float>(2), std::vector<float>(2), std::vector<float>(2)};
  ChartData data;
};

TEST(PixelInspector, ReadsThePlanesOfTheFramePixel) {
  TwoPixels f;
  PixelReading white, red;
  ASSERT_TRUE(readPixel(f.data, CP_709, 0, 0, white));
  ASSERT_TRUE(readPixel(f.data, CP_2020, 1, 0, red));
  EXPECT_EQ(white.Y, 100.0f);
  EXPECT_NEAR(white.cx, 0.3127, 1e-4);
  EXPECT_NEAR(white.cy, 0.3290, 1e-4);
  EXPECT_TRUE(white.hasRgb);
  for (double v : {white.r, white.g, white.b}) EXPECT_NEAR(v, 100.0, 0.1);  // linear BT.709 white
  EXPECT_FALSE(white.outside709);
  EXPECT_FALSE(white.outsideP3);
  EXPECT_NEAR(red.r, 50.0 / 0.2627, 0.5);  // the BT.2020 red: R alone, Y = 0.2627 R
  EXPECT_NEAR(red.g, 0.0, 0.05);
  EXPECT_TRUE(red.outside709);
  EXPECT_TRUE(red.outsideP3);
  EXPECT_EQ(formatReading(white),
            "(0, 0)  R 100.0159 G 99.9977 B 99.9761  Y 100.00 cd/m2  x 0.3127 y 0.3290  u' 0.1978 v' 0.4683  "
            "inside BT.709, inside DCI-P3");
  // u'v' in the u'v' chart modes; primaries without a matrix show no R, G, B.
  f.data.m_chartMode = 2;
  ASSERT_TRUE(readPixel(f.data, CP_P3D60, 1, 0, red));
  EXPECT_EQ(red.u, 0.5566f);
  EXPECT_TRUE(red.outside709 && red.outsideP3);
  EXPECT_FALSE(red.hasRgb);
  EXPECT_EQ(formatReading(red).find(" R "), std::string::npos);
  // Nothing outside the frame or without planes.
  PixelReading none;
  EXPECT_FALSE(readPixel(f.data, CP_709, 2, 0, none));
  EXPECT_FALSE(readPixel(f.data, CP_709, 0, -1, none));
  f.data.m_xyzPlane[1] = nullptr;
  EXPECT_FALSE(readPixel(f.data, CP_709, 0, 0, none));
}

}  // namespace
