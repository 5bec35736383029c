#pragma once
// The chart view: a child window with its own OpenGL context that shows the chart of the
// current ChartData mode and lets the user move the camera with the mouse.
//
// Redraws: the owner's timer (startChartTimer: 50 ms embedded, 10 ms full screen) ticks
// chartTick. A tick redraws only when something the chart shows has changed since the
// last redraw: ChartData (its m_generation, which every writer bumps, and the fields the
// charts read), the camera or the view size. A data change records the whole chart once
// (running the mask pass of the mode, so the preview overlays follow every change) into
// a scene that later paints replay; point arrays are reduced to the points that can show
// for the current camera and size. The picture is the one a full redraw gives.
//
// The frame lock guards ChartData and the planes against the playback and analysis
// workers: ticks take it with try_lock and keep the last picture while a worker holds
// it; paints never need it. drawChart does not take it: the owner calls it where no
// worker writes (holding the lock itself or with no worker running).
//
// Camera: model-view = translate(0, 0, -m_distance) * translate(m_panX, m_panY, 0) *
// rotate(m_rotX about x) * rotate(m_rotY about y); projection: 35 degree vertical field
// of view, aspect width / height, near 0.01, far 2000.

#include <QOpenGLWidget>
#include <QPointF>
#include <QRect>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "analysis/chart_data.h"
#include "charts/chart_scene.h"
#include "charts/chart_snapshot.h"
#include "charts/opengl_backend.h"
#include "charts/point_reducer.h"

namespace korvane {

class OpenGLControl : public QOpenGLWidget {
 public:
  // frameLock may be null when nothing else writes ChartData.
  OpenGLControl(QWidget* parent, ChartData* chartData, std::mutex* frameLock);
  ~OpenGLControl() override;

  // Places the view at rect inside the parent and shows it.
  void createChartWindow(const QRect& rect);

  // Loads the camera into the model-view matrix (of the view's context, when it exists).
  void applyView();
  // The same calls on any drawing backend.
  void applyView(DrawingBackend& gl) const;
  // The camera of a chart mode (0 and 2, 1, 3, others), then applyView.
  void resetView(int mode);

  // Draws now: on return the masks of the current mode are recomputed and a repaint is
  // scheduled.
  void drawChart();

  void startChartTimer(int ms);
  void stopChartTimer();
  // One timer tick (what the timer calls every period).
  void chartTick();

  // Reference drawing for tests and benchmarks: every tick redraws the whole chart from
  // ChartData, points one by one in immediate mode.
  void setStraightforwardDrawing(bool on);

  // Where a model-space point shows, in widget coordinates, with the current camera and
  // projection (computed in double); nullopt when it lies outside the view volume.
  std::optional<QPointF> projectToView(float x, float y, float z) const;

  // Redraw statistics: scene recordings so far, paints that drew, points sent to OpenGL
  // by the last paint.
  std::uint64_t sceneVersion() const { return m_sceneVersion; }
  // What the last rebuild recorded, replayed by every paint.
  const ChartScene& scene() const { return m_scene; }
  std::uint64_t paintCount() const { return m_paintCount; }
  std::size_t pointsDrawn() const { return m_pointsDrawn; }
  // The labels of the last paint and the rectangles they cover, in widget coordinates.
  std::vector<OpenGLBackend::LabelBox> labelBoxes() { return m_gl.labelBoxes(); }

  QWidget* m_parent;
  QRect m_createRect;
  ChartData* m_chartData;
  std::mutex* m_frameLock;
  float m_panX = -0.4f;
  float m_panY = -0.45f;
  float m_distance = 1.75f;
  float m_rotX = 0.0f;
  float m_rotY = 0.0f;
  float m_lastMouseX = 0.0f;
  float m_lastMouseY = 0.0f;
  int m_viewWidth = 0;
  int m_viewHeight = 0;

 protected:
  void initializeGL() override;
  void resizeGL(int width, int height) override;
  void paintGL() override;
  void timerEvent(QTimerEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  struct CameraKey {
    float panX, panY, distance, rotX, rotY;
    int width, height;
    bool operator==(const CameraKey&) const = default;
  };
  CameraKey cameraKey() const;
  void rebuildScene();
  void setUpFrame();
  void reduceClouds();

  OpenGLBackend m_gl;
  ChartScene m_scene;
  ChartDataSnapshot m_snapshot;
  PointReducer m_reducer;
  std::vector<PointCloud> m_reduced;
  ViewTransform m_reducedView{};
  std::uint64_t m_reducedVersion = 0;
  bool m_straightforward = false;
  int m_timerId = 0;
  int m_subpixelBits = 4;
  std::uint64_t m_sceneVersion = 0;
  std::uint64_t m_paintedVersion = 0;
  CameraKey m_paintedCamera{};
  std::uint64_t m_paintCount = 0;
  std::size_t m_pointsDrawn = 0;
};

}  // namespace korvane
