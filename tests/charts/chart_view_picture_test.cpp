// The real chart view on the X display (Mesa's software renderer under Xvfb): one
// picture per mode checked at a few pixels, the cached redraw compared with the
// straightforward full redraw pixel by pixel, and the redraw policy. Set
// KORVANE_CHART_PICTURES to a directory to keep the pictures as PNG files.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include "analysis/gamut_masks.h"
#include "chart_fixture.h"
#include "chart_test_app.h"
#include "charts/chromaticity_diagrams.h"
#include "charts/opengl_control.h"
#include "charts/cie_locus.h"

using namespace korvane;
using korvane::testing::ChartFixture;

namespace {

constexpr int kViewWidth = 960;
constexpr int kViewHeight = 540;
constexpr double kD65x = 0.3127;
constexpr double kD65y = 0.329;

// A frame of colours spread over the BT.2020 triangle at luminances from 0.01 to 4000
// cd/m2, a few black pixels, and a D65 grey patch of 500 cd/m2 in the last rows, drawn last.
void fillFrame(ChartFixture& f, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int row = 0; row < f.h; ++row) {
    for (int col = 0; col < f.w; ++col) {
      if (row >= f.h - 4) {
        f.setColour(col, row, kD65x, kD65y, 500.0f);
        continue;
      }
      if ((row * f.w + col) % 97 == 0) continue;  // black: no chromaticity
      double a = unit(rng);
      double b = unit(rng);
      if (a + b > 1.0) {
        a = 1.0 - a;
        b = 1.0 - b;
      }
      const double x = kBt2020Xy[0].x + a * (kBt2020Xy[1].x - kBt2020Xy[0].x) + b * (kBt2020Xy[2].x - kBt2020Xy[0].x);
      const double y = kBt2020Xy[0].y + a * (kBt2020Xy[1].y - kBt2020Xy[0].y) + b * (kBt2020Xy[2].y - kBt2020Xy[0].y);
      f.setColour(col, row, x, y, static_cast<float>(std::pow(10.0, -2.0 + 5.6 * unit(rng))));
    }
  }
  f.data->m_lumaBins[3] = 30;
  f.data->m_lumaBins[11] = 10;
  f.data->m_uBins[2] = 5;
  f.data->m_vBins[4] = 5;
  for (int level = 0; level < 4000; level += 3) f.data->m_nitCount[level] = level;
}

struct WithApplication {
  WithApplication() { korvane::testing::chartTestApplication(); }
};

// A 960 x 540 chart view filling a shown top-level window.
struct ViewOnScreen : WithApplication {
  explicit ViewOnScreen(ChartData* data, QSize size = QSize(kViewWidth, kViewHeight)) : view(&host, data, nullptr) {
    host.resize(size);
    view.createChartWindow(QRect(QPoint(0, 0), size));
    host.show();
    ok = QTest::qWaitForWindowExposed(&host) && view.isValid();
    QApplication::processEvents();
  }
  QImage picture(int mode, bool straightforward) {
    view.setStraightforwardDrawing(straightforward);
    view.resetView(mode);
    view.drawChart();
    return view.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
  }
  QWidget host;
  OpenGLControl view;
  bool ok = false;
};

void keep(const QImage& image, const std::string& name) {
  const char* dir = std::getenv("KORVANE_CHART_PICTURES");
  if (dir == nullptr) return;
  QDir().mkpath(dir);
  image.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

// The brightest pixel within `radius` of a widget position.
QRgb brightestNear(const QImage& image, QPointF at, int radius = 2) {
  QRgb best = 0;
  int bestSum = -1;
  for (int dy = -radius; dy <= radius; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) {
      const int x = static_cast<int>(std::floor(at.x())) + dx;
      const int y = static_cast<int>(std::floor(at.y())) + dy;
      if (!image.rect().contains(x, y)) continue;
      const QRgb p = image.pixel(x, y);
      const int sum = qRed(p) + qGreen(p) + qBlue(p);
      if (sum > bestSum) {
        bestSum = sum;
        best = p;
      }
    }
  }
  return best;
}

bool whiteish(QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200; }
bool black(QRgb p) { return qRed(p) == 0 && qGreen(p) == 0 && qBlue(p) == 0; }

// Model position of a chromaticity in a diagram.
struct Model {
  float x, y, z;
};
Model inDiagram(int mode, Vec2 c, float height = 0.0f) {
  if (mode == 0) return {c.x + 0.45f, c.y - 0.05f, 0.0f};
  if (mode == 2) return {c.x + 0.55f, c.y - 0.05f, 0.0f};
  return {c.x, height, c.y - 0.5f};
}

QPointF onView(const OpenGLControl& view, Model m) {
  const std::optional<QPointF> p = view.projectToView(m.x, m.y, m.z);
  EXPECT_TRUE(p.has_value());
  return p.value_or(QPointF());
}

std::size_t differingPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return static_cast<std::size_t>(-1);
  std::size_t n = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
  }
  return n;
}

}  // namespace

// The locus and the triangles where they belong, the grey D65 point, black elsewhere.
TEST(ChartViewPicture, DiagramsShowLocusTrianglesAndPoints) {
  KORVANE_CHARTS_REQUIRE_DISPLAY();
  ChartFixture f(320, 180);
  fillFrame(f, 1);
  ViewOnScreen screen(f.data.get());
  ASSERT_TRUE(screen.ok);
  const char* names[] = {"cie1931", "", "cie1976_2d", "cie1976_3d"};
  for (int mode : {0, 2, 3}) {
    f.data->m_chartMode = mode;
    const QImage image = screen.picture(mode, false);
    keep(image, names[mode]);
    ASSERT_EQ(image.size(), QSize(kViewWidth, kViewHeight));
    const OpenGLControl& view = screen.view;
    for (int nm : {450, 520, 600}) {
      const SpectralSample& s = kSpectralLocus[nm - 360];
      const Vec2 c = mode == 0 ? locusXy(s) : locusUpVp(s);
      EXPECT_TRUE(whiteish(brightestNear(image, onView(view, inDiagram(mode, c))))) << names[mode] << " locus " << nm;
    }
    // The grey patch (drawn last, so on top in the flat diagrams): 2 x 0.329 of full
    // scale in each channel.
    if (mode != 3) {
      const Vec2 d65 = mode == 0 ? Vec2{static_cast<float>(kD65x), static_cast<float>(kD65y)}
                                 : Vec2{f.yupvp[1].back(), f.yupvp[2].back()};
      const QPointF grey = onView(view, inDiagram(mode, d65));
      const QRgb p = image.pixel(static_cast<int>(grey.x()), static_cast<int>(grey.y()));
      EXPECT_NEAR(qRed(p), 168, 2) << names[mode];
      EXPECT_NEAR(qGreen(p), 168, 2) << names[mode];
      EXPECT_NEAR(qBlue(p), 168, 2) << names[mode];
    }
    // Far from every line, label and colour: the black background.
    for (const QPoint at : {QPoint(kViewWidth - 5, 5), QPoint(kViewWidth - 5, kViewHeight - 5), QPoint(5, 5)}) {
      EXPECT_TRUE(black(image.pixel(at))) << names[mode] << " at " << at.x() << ", " << at.y();
    }
  }
}

// The triangles' corners in white where no point lies on them; a colour exactly on a
// corner (a BT.2020 primary) shows above the white line.
TEST(ChartViewPicture, TrianglesLieUnderThePoints) {
  KORVANE_CHARTS_REQUIRE_DISPLAY();
  ChartFixture f(1, 1);
  f.setColour(0, 0, kBt2020Xy[0].x, kBt2020Xy[0].y, 100.0f);
  ViewOnScreen screen(f.data.get());
  ASSERT_TRUE(screen.ok);
  const char* names[] = {"cie1931", "", "cie1976_2d"};
  for (int mode : {0, 2}) {
    f.data->m_chartMode = mode;
    f.setRoi(0, 0, 1, 1);
    const QImage withPoint = screen.picture(mode, false);
    const Vec2(&bt709)[3] = mode == 0 ? kBt709Xy : kBt709Upvp;
    const Vec2(&bt2020)[3] = mode == 0 ? kBt2020Xy : kBt2020Upvp;
    const QPointF red = onView(screen.view, inDiagram(mode, bt2020[0]));
    const QRgb p = withPoint.pixel(static_cast<int>(std::floor(red.x())), static_cast<int>(std::floor(red.y())));
    EXPECT_FALSE(whiteish(p)) << names[mode] << " " << qRed(p) << " " << qGreen(p) << " " << qBlue(p);
    EXPECT_GT(qRed(p), qGreen(p)) << names[mode];

    f.setRoi(0, 0, 0, 0);
    const QImage empty = screen.picture(mode, false);
    for (int v = 0; v < 3; ++v) {
      EXPECT_TRUE(whiteish(brightestNear(empty, onView(screen.view, inDiagram(mode, bt709[v])))))
          << names[mode] << " BT.709 vertex " << v;
      EXPECT_TRUE(whiteish(brightestNear(empty, onView(screen.view, inDiagram(mode, bt2020[v])))))
          << names[mode] << " BT.2020 vertex " << v;
    }
  }
}

// Every label can be read: no two labels meet, in any mode, in the window's chart view
// and in a full-screen one; and labels grow with the view as the chart does.
TEST(ChartViewPicture, LabelsKeepApartAndScaleWithTheView) {
  KORVANE_CHARTS_REQUIRE_DISPLAY();
  const char* names[] = {"cie1931", "cie1976_1d", "cie1976_2d", "cie1976_3d"};
  double countHeight[2] = {};
  const QSize sizes[] = {QSize(kViewWidth, kViewHeight), QSize(2 * kViewWidth, 2 * kViewHeight)};
  for (int s = 0; s < 2; ++s) {
    ChartFixture f(32, 18);
    fillFrame(f, 3);
    ViewOnScreen screen(f.data.get(), sizes[s]);
    ASSERT_TRUE(screen.ok);
    for (int mode = 0; mode < 4; ++mode) {
      f.data->m_chartMode = mode;
      keep(screen.picture(mode, false), std::string(names[mode]) + "_labels_" + std::to_string(sizes[s].height()));
      const auto boxes = screen.view.labelBoxes();
      ASSERT_FALSE(boxes.empty());
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (mode == 0 && boxes[i].text == QStringLiteral("Count")) countHeight[s] = boxes[i].rect.height();
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
          EXPECT_FALSE(boxes[i].rect.intersects(boxes[j].rect))
              << names[mode] << " at " << sizes[s].height() << ": \"" << boxes[i].text.toStdString() << "\" and \""
              << boxes[j].text.toStdString() << "\"";
        }
      }
    }
  }
  EXPECT_NEAR(countHeight[1] / countHeight[0], 2.0, 0.15);
}

TEST(ChartViewPicture, HistogramsShowBars) {
  KORVANE_CHARTS_REQUIRE_DISPLAY();
  ChartFixture f(32, 18);
  fillFrame(f, 2);
  ViewOnScreen screen(f.data.get());
  ASSERT_TRUE(screen.ok);
  f.data->m_chartMode = 1;
  const QImage image = screen.picture(1, false);
  keep(image, "cie1976_1d");
  const OpenGLControl& view = screen.view;
  // 75 % in the luminance class 100 to 200 and 100 % in u' 0.2 to 0.3: yellow bars.
  const auto yellow = [](QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 60; };
  EXPECT_TRUE(yellow(brightestNear(image, onView(view, {-1.2f + 0.05f + 0.3f, 0.1f, 0.0f}), 1)));
  EXPECT_TRUE(yellow(brightestNear(image, onView(view, {0.3f + 0.05f + 0.2f, 0.65f, 0.0f}), 1)));
  EXPECT_FALSE(yellow(image.pixel(onView(view, {-1.2f + 0.05f + 0.3f, 0.6f, 0.0f}).toPoint()))) << "above the 75 % bar";
  EXPECT_FALSE(yellow(image.pixel(onView(view, {-1.2f + 0.05f, 0.0f, 0.0f}).toPoint()))) << "an empty class";
  EXPECT_TRUE(black(image.pixel(kViewWidth - 5, 5)));
}

// The cached redraw (reduced point arrays replayed from the scene) paints exactly the
// picture of the straightforward drawing, one immediate-mode point per region pixel.
TEST(ChartViewPicture, CachedRedrawEqualsFullRedraw) {
  KORVANE_CHARTS_REQUIRE_DISPLAY();
  ChartFixture f(480, 270);
  fillFrame(f, 3);
  ViewOnScreen screen(f.data.get());
  ASSERT_TRUE(screen.ok);
  // A flat chart seen at an angle (a 3D camera kept into mode 0) puts points of one pixel
  // at depths too close to order, so there the reduction keeps nearly everything.
  struct Case {
    int mode;
    int markOutside709;
    float rotX, rotY, distance;  // applied after the mode's own camera when non-zero
    bool reduces;
  } const cases[] = {{0, 0, 0, 0, 0, true},     {1, 0, 0, 0, 0, false},  {2, 1, 0, 0, 0, true},
                     {3, 0, 0, 0, 0, true},     {3, 1, 0, 0, 0, true},   {3, 0, 75, 130, 1.3f, true},
                     {0, 0, 10, -25, 0, false}, {2, 0, 0, 0, 0.6f, true}};
  for (const Case& c : cases) {
    f.data->m_chartMode = c.mode;
    f.data->m_markOutside709 = c.markOutside709;
    f.data->m_rangeOverlay = c.mode == 3;
    QImage pictures[2];
    std::size_t drawn[2];
    for (int straightforward : {1, 0}) {
      screen.view.setStraightforwardDrawing(straightforward != 0);
      screen.view.resetView(c.mode);
      if (c.rotX != 0 || c.rotY != 0) {
        screen.view.m_rotX = c.rotX;
        screen.view.m_rotY = c.rotY;
      }
      if (c.distance != 0) screen.view.m_distance = c.distance;
      screen.view.drawChart();
      pictures[straightforward] = screen.view.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
      drawn[straightforward] = screen.view.pointsDrawn();
    }
    const std::string name = "mode" + std::to_string(c.mode) + "_case" + std::to_string(&c - cases);
    EXPECT_EQ(differingPixels(pictures[0], pictures[1]), 0u) << name;
    if (c.mode != 1) {
      EXPECT_EQ(drawn[1], static_cast<std::size_t>(f.w) * f.h) << name;
    }
    if (c.reduces) {
      EXPECT_LT(drawn[0], drawn[1] / 2) << name;
    }
    if (differingPixels(pictures[0], pictures[1]) != 0) {
      keep(pictures[0], name + "_cached");
      keep(pictures[1], name + "_full");
    }
  }
}

// Idle ticks paint nothing; a data change or a camera move paints once.
TEST(ChartViewPicture, TicksPaintOnlyWhenSomethingChanged) {
  KORVANE_CHARTS_REQUIRE_DISPLAY();
  ChartFixture f(64, 36);
  fillFrame(f, 4);
  ViewOnScreen screen(f.data.get());
  ASSERT_TRUE(screen.ok);
  OpenGLControl& view = screen.view;
  view.resetView(0);
  const auto tick = [&] {
    view.chartTick();
    QApplication::processEvents();
    QApplication::processEvents();
  };
  tick();
  const std::uint64_t painted = view.paintCount();
  const std::uint64_t recorded = view.sceneVersion();
  ASSERT_GT(painted, 0u);
  for (int i = 0; i < 5; ++i) tick();
  EXPECT_EQ(view.paintCount(), painted);
  EXPECT_EQ(view.sceneVersion(), recorded);

  ++f.data->m_generation;
  tick();
  EXPECT_EQ(view.paintCount(), painted + 1);
  EXPECT_EQ(view.sceneVersion(), recorded + 1);
  tick();
  EXPECT_EQ(view.paintCount(), painted + 1);

  view.m_panX += 0.05f;  // a camera move repaints the recorded chart
  tick();
  EXPECT_EQ(view.paintCount(), painted + 2);
  EXPECT_EQ(view.sceneVersion(), recorded + 1);
}

// Mode 4, and any mode while an analysis runs and is not done: a black chart.
TEST(ChartViewPicture, BlackWithoutAChartToShow) {
  KORVANE_CHARTS_REQUIRE_DISPLAY();
  ChartFixture f(32, 18);
  fillFrame(f, 5);
  ViewOnScreen screen(f.data.get());
  ASSERT_TRUE(screen.ok);
  const auto allBlack = [](const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (!black(image.pixel(x, y))) return false;
      }
    }
    return true;
  };
  f.data->m_chartMode = 4;
  EXPECT_TRUE(allBlack(screen.picture(4, false)));
  f.data->m_chartMode = 0;
  EXPECT_FALSE(allBlack(screen.picture(0, false)));
  f.data->m_analysisRunning = 1;
  EXPECT_TRUE(allBlack(screen.picture(0, false)));
  f.data->m_analysisDone = 1;  // done: the accumulated results show (here an empty map)
  EXPECT_FALSE(allBlack(screen.picture(0, false)));
}
