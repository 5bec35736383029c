/*
 * Tests the chart view without showing it: camera moves are checked through the view's fields,
 * matrix calls through a recording backend, and redraws through sceneVersion(). The fixture ties
 * the view to frame data and a mutex that the tests also use, so a test changes the data, calls
 * chartTick() and sees whether the version rose. Drags are measured from the last position the
 * view stored, so the mouse tests first send a move with no button.
 */
#include "charts/opengl_control.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "chart_fixture.h"
#include "chart_test_app.h"
#include "support/recording_backend.h"

using namespace korvane;
using korvane::testing::ChartFixture;
using korvane::testing::chartTestApplication;
using korvane::testing::kUntouched;

namespace {

// A base class is constructed before the members of the class derived from it, so the QApplication
// that Qt widgets require exists before the view does.
struct WithApplication {
  WithApplication() { chartTestApplication(); }
};

// A view that is never shown: camera and redraw bookkeeping work without a context.
struct ViewFixture : WithApplication {
  // view is declared last because it is handed the addresses of frame's data and of lock: members
  // are destroyed in reverse order, so both outlive it.
  ViewFixture() : frame(4, 2), view(nullptr, frame.data.get(), &lock) {}
  void move(float x, float y, Qt::MouseButtons buttons) {
    QMouseEvent event(QEvent::MouseMove, QPointF(x, y), QPointF(x, y), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
  }
  ChartFixture frame;
  std::mutex lock;
  OpenGLControl view;
};

}  // namespace

TEST(ChartCamera, ConstructorValuesAndResetTable) {
  ViewFixture f;
  EXPECT_EQ(f.view.m_panX, -0.4f);
  EXPECT_EQ(f.view.m_panY, -0.45f);
  EXPECT_EQ(f.view.m_distance, 1.75f);
  EXPECT_EQ(f.view.m_rotX, 0.0f);
  EXPECT_EQ(f.view.m_rotY, 0.0f);
  struct Case {
    int mode;
    float panX, panY, distance, rotX, rotY;
  } const cases[] = {{0, -0.4f, -0.45f, 2.0f, 0, 0},  {2, -0.4f, -0.45f, 2.0f, 0, 0},
                     {1, -0.3f, -0.35f, 3.5f, 0, 0},  {3, -0.3f, -0.3f, 2.5f, 20, -40},
                     {4, -0.4f, -0.45f, 1.75f, 0, 0}, {-1, -0.4f, -0.45f, 1.75f, 0, 0}};
  for (const Case& c : cases) {
    f.view.m_lastMouseX = f.view.m_lastMouseY = 5.0f;
    f.view.resetView(c.mode);
    EXPECT_EQ(f.view.m_panX, c.panX) << c.mode;
    EXPECT_EQ(f.view.m_panY, c.panY) << c.mode;
    EXPECT_EQ(f.view.m_distance, c.distance) << c.mode;
    EXPECT_EQ(f.view.m_rotX, c.rotX) << c.mode;
    EXPECT_EQ(f.view.m_rotY, c.rotY) << c.mode;
    EXPECT_EQ(f.view.m_lastMouseX, 0.0f);
    EXPECT_EQ(f.view.m_lastMouseY, 0.0f);
  }
}

TEST(ChartCamera, ApplyViewTranslatesThenRotates) {
  ViewFixture f;
  f.view.resetView(3);
  RecordingBackend gl;
  f.view.applyView(gl);
  // OpenGL applies the last call to a vertex first: the chart turns about its own origin, then is
  // panned, then pushed back, so panning stays along the screen axes at any rotation.
  EXPECT_EQ(gl.m_matrixCalls, (std::vector<std::string>{"identity", "translate 0 0 -2.5", "translate -0.3 -0.3 0",
                                                        "rotate 20 1 0 0", "rotate -40 0 1 0"}));
}

TEST(ChartCamera, RightDragZoomsAndMiddleDragPans) {
  ViewFixture f;
  f.view.resetView(0);
  // Stores the start point; after the reset it is (0, 0), and the next move would count 60 pixels
  // down instead of 10.
  f.move(100, 50, Qt::NoButton);
  f.move(100, 60, Qt::RightButton);  // 10 pixels down: 1.0 closer
  EXPECT_NEAR(f.view.m_distance, 1.0f, 1e-6);
  f.move(100.5f, 59.5f, Qt::RightButton);  // moves below a pixel are truncated away
  EXPECT_NEAR(f.view.m_distance, 1.0f, 1e-6);
  // The position is stored even though nothing moved, so dropped half pixels do not add up; the
  // next delta starts here: 104.5 - 100.5 = 4.
  EXPECT_EQ(f.view.m_lastMouseX, 100.5f);
  f.move(104.5f, 57.5f, Qt::MiddleButton);  // dx 4, dy -2
  EXPECT_NEAR(f.view.m_panX, -0.4f + 0.1f, 1e-6);
  EXPECT_NEAR(f.view.m_panY, -0.45f + 0.05f, 1e-6);
  f.move(110, 70, Qt::RightButton | Qt::MiddleButton);  // right wins; dy 12.5 counts 12
  EXPECT_NEAR(f.view.m_distance, 1.0f - 1.2f, 1e-6);
  EXPECT_NEAR(f.view.m_panX, -0.3f, 1e-6);
}

TEST(ChartCamera, LeftDragRotatesOnlyIn3DAndSnapsPast360) {
  ViewFixture f;
  for (int mode : {0, 1, 2}) {
    f.frame.data->m_chartMode = mode;
    f.view.resetView(mode);
    f.move(10, 10, Qt::NoButton);
    f.move(30, 40, Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(f.view.m_rotX, 0.0f) << mode;
    EXPECT_EQ(f.view.m_rotY, 0.0f) << mode;
    EXPECT_EQ(f.view.m_distance, mode == 1 ? 3.5f : 2.0f) << "left held: no zoom either";
  }
  f.frame.data->m_chartMode = 3;
  f.view.resetView(3);
  f.move(10, 10, Qt::NoButton);
  // Half a degree per pixel, crosswise: 4 pixels down add 2 to m_rotX, 6 pixels right add 3 to
  // m_rotY.
  f.move(16, 14, Qt::LeftButton);
  EXPECT_EQ(f.view.m_rotX, 20.0f + 2.0f);
  EXPECT_EQ(f.view.m_rotY, -40.0f + 3.0f);
  // Past a full turn the angle becomes 0, not the remainder: 360 + 2 × 0.5 = 361 gives 0 rather
  // than 1.
  f.view.m_rotY = 360.0f;
  f.move(18, 14, Qt::LeftButton);  // 361 degrees
  EXPECT_EQ(f.view.m_rotY, 0.0f);
  EXPECT_EQ(f.view.m_rotX, 22.0f);
  f.view.m_rotX = -359.5f;
  f.move(18, 12, Qt::LeftButton);  // -360.5 degrees
  EXPECT_EQ(f.view.m_rotX, 0.0f);
}

TEST(ChartText, GlyphHeightShrinksWithDistance) {
  struct Case {
    int size;
    float distance;
    int height;
  } const cases[] = {{20, 2.0f, 16}, {25, 2.0f, 21}, {20, 1.75f, 16}, {20, 3.5f, 13},
                     {20, 10.0f, 1}, {20, 9.9f, 1},  {20, 20.0f, 1},  {20, -1.0f, 22}};
  // The expected heights fit size - 2 × distance, cut to a whole number and kept at 1 or more: 20
  // - 3.5 = 16.5 gives 16, 20 - 20 gives 1.
  for (const Case& c : cases) EXPECT_EQ(glyphHeight(c.size, c.distance), c.height) << c.size << " " << c.distance;
  // A view twice or half the reference height draws its labels twice or half as high.
  EXPECT_EQ(glyphHeight(20, 2.0f, 2.0), 32);
  EXPECT_EQ(glyphHeight(20, 3.5f, 0.5), 6);
  EXPECT_EQ(glyphHeight(20, 3.5f, 1080.0 / kLabelReferenceHeight), 26);
}

// A tick records the chart again only when something it shows has changed; drawChart
// always does, and the mask pass runs with each recording.
TEST(ChartRedraw, TicksRecordOnlyAfterAChange) {
  ViewFixture f;
  f.frame.setColour(0, 0, 0.17, 0.797, 150.0f);
  f.view.chartTick();
  EXPECT_EQ(f.view.sceneVersion(), 1u);
  EXPECT_EQ(f.frame.masks[0][0], 1);
  f.view.chartTick();
  f.view.chartTick();
  EXPECT_EQ(f.view.sceneVersion(), 1u);

  f.frame.masks[0][0] = kUntouched;
  f.view.drawChart();
  EXPECT_EQ(f.view.sceneVersion(), 2u);
  EXPECT_EQ(f.frame.masks[0][0], 1);

  // Each of these is a change, even without a generation bump.
  const std::vector<std::function<void(ChartData&)>> changes = {
      [](ChartData& d) { ++d.m_generation; },        [](ChartData& d) { d.m_chartMode = 2; },
      [](ChartData& d) { d.m_markOutside709 = 1; },  [](ChartData& d) { d.m_show2020 = 0; },
      [](ChartData& d) { d.m_rangeMin = 120; },      [](ChartData& d) { d.m_roiEnd[0] = 3; },
      [](ChartData& d) { d.m_nitCount[9999] = 4; },  [](ChartData& d) { d.m_vBins[6] = 1; },
      [](ChartData& d) { d.m_maxLuminance = 5.0f; }, [](ChartData& d) { d.m_analysisRunning = 1; },
  };
  std::uint64_t version = f.view.sceneVersion();
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // The changes pile up on the same data, so each must set a value that differs from the current
    // one. Starting at 2, the ten of them end at version 12.
    changes[i](*f.frame.data);
    f.view.chartTick();
    EXPECT_EQ(f.view.sceneVersion(), ++version) << "change " << i;
    f.view.chartTick();
    EXPECT_EQ(f.view.sceneVersion(), version) << "change " << i;
  }
}

// While a worker holds the frame lock a tick neither waits nor reads ChartData.
TEST(ChartRedraw, TickKeepsTheLastPictureWhileAWorkerHoldsTheLock) {
  ViewFixture f;
  f.view.chartTick();
  ++f.frame.data->m_generation;
  std::promise<void> held;
  std::promise<void> release;
  std::thread worker([&] {
    std::lock_guard<std::mutex> guard(f.lock);
    held.set_value();
    release.get_future().wait();
  });
  // Without this wait the tick could run before the worker has the lock, and would record.
  held.get_future().wait();
  // A tick that waited for the lock would hang here, as release is set only after it returns.
  f.view.chartTick();
  release.set_value();
  worker.join();
  EXPECT_EQ(f.view.sceneVersion(), 1u);
  f.view.chartTick();
  EXPECT_EQ(f.view.sceneVersion(), 2u);
}
