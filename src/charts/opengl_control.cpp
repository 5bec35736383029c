/*
 * Shows the chart by recording it into a scene when its data changes and replaying that scene on
 * each normal paint. A timer tick compares the data with the snapshot, rebuilds the scene if they
 * differ, and asks for a repaint when the scene version or camera key is not the one last painted.
 * The paint reloads the OpenGL state, thins the point clouds for the current view, replays the
 * scene and lets QPainter add the labels. Mouse moves and resetView only change the camera fields,
 * and the next tick notices. The straightforward mode bypasses the scene and draws from the data
 * under the frame lock.
 */
#include "charts/opengl_control.h"

#include <GL/gl.h>

#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QTimerEvent>
#include <cmath>
#include <cstring>

#include "charts/chart_drawing.h"

namespace korvane {

OpenGLControl::OpenGLControl(QWidget* parent, ChartData* chartData, std::mutex* frameLock)
    : QOpenGLWidget(parent), m_parent(parent), m_chartData(chartData), m_frameLock(frameLock) {
  setObjectName(QStringLiteral("OpenGL"));
  setWindowTitle(QStringLiteral("OpenGL"));
  // A paint that finds nothing new keeps the last picture.
  setUpdateBehavior(QOpenGLWidget::PartialUpdate);
  // The camera follows every mouse move, pressed or not, so a drag starts from where the
  // mouse was last seen.
  setMouseTracking(true);
}

OpenGLControl::~OpenGLControl() { stopChartTimer(); }

void OpenGLControl::createChartWindow(const QRect& rect) {
  m_createRect = rect;
  setGeometry(rect);
  show();
}

// Each call multiplies from the right, so a point is rotated about y first, then about x, then
// panned, then moved back; another order would make the pan turn with the chart. The model-view
// matrix must already be selected.
void OpenGLControl::applyView(DrawingBackend& gl) const {
  gl.loadIdentity();
  gl.translatef(0.0f, 0.0f, -m_distance);
  gl.translatef(m_panX, m_panY, 0.0f);
  gl.rotatef(m_rotX, 1.0f, 0.0f, 0.0f);
  gl.rotatef(m_rotY, 0.0f, 1.0f, 0.0f);
}

// Ends with no context current, so it is meant for use outside a paint; setUpFrame calls the other
// overload, which leaves the context alone.
void OpenGLControl::applyView() {
  if (!isValid()) return;  // no context yet: the first paint loads the camera
  makeCurrent();
  m_gl.matrixMode(MatrixMode::ModelView);
  applyView(m_gl);
  doneCurrent();
}

// Schedules no repaint itself: the changed camera key makes the next chartTick do so.
void OpenGLControl::resetView(int mode) {
  struct Camera {
    float panX, panY, distance, rotX, rotY;
  };
  Camera c{-0.4f, -0.45f, 1.75f, 0.0f, 0.0f};
  switch (mode) {
    case 0:
    case 2:
      c = {-0.4f, -0.45f, 2.0f, 0.0f, 0.0f};
      break;
    case 1:
      c = {-0.3f, -0.35f, 3.5f, 0.0f, 0.0f};
      break;
    case 3:
      c = {-0.3f, -0.3f, 2.5f, 20.0f, -40.0f};
      break;
    default:
      break;
  }
  m_panX = c.panX;
  m_panY = c.panY;
  m_distance = c.distance;
  m_rotX = c.rotX;
  m_rotY = c.rotY;
  m_lastMouseX = 0.0f;
  m_lastMouseY = 0.0f;
  applyView();
}

void OpenGLControl::rebuildScene() {
  m_scene.clear();
  drawChartMode(m_scene, *m_chartData);
  // Taken after the recording, so that whatever drawChartMode itself changes in the data is
  // already part of the snapshot and does not cause another rebuild.
  m_snapshot.take(*m_chartData);
  ++m_sceneVersion;
}

// Records even when the data matches the snapshot, which is what makes the masks current on
// return. The paint itself comes later, from the event loop.
void OpenGLControl::drawChart() {
  if (m_chartData == nullptr) return;
  rebuildScene();
  update();
}

// Stopping first keeps at most one timer running. startTimer returns 0 on failure, the same value
// that stands for no timer here.
void OpenGLControl::startChartTimer(int ms) {
  stopChartTimer();
  m_timerId = startTimer(ms);
}

void OpenGLControl::stopChartTimer() {
  if (m_timerId != 0) killTimer(m_timerId);
  m_timerId = 0;
}

void OpenGLControl::setStraightforwardDrawing(bool on) {
  m_straightforward = on;
  m_snapshot.invalidate();
}

// Everything besides the scene version that chartTick compares to decide on a repaint; a new
// camera setting that alters the picture has to be added here.
OpenGLControl::CameraKey OpenGLControl::cameraKey() const {
  return {m_panX, m_panY, m_distance, m_rotX, m_rotY, m_viewWidth, m_viewHeight};
}

void OpenGLControl::chartTick() {
  if (m_chartData == nullptr) return;
  if (m_straightforward) {
    update();
    return;
  }
  {
    std::unique_lock<std::mutex> lock;
    if (m_frameLock != nullptr) lock = std::unique_lock<std::mutex>(*m_frameLock, std::try_to_lock);
    // The order of the tests matters: the data is compared only once the lock is held or no lock
    // exists. If a worker holds it, the rebuild waits for a later tick, but a camera move is still
    // repainted from the recorded scene.
    if ((m_frameLock == nullptr || lock.owns_lock()) && !m_snapshot.matches(*m_chartData)) rebuildScene();
  }
  // Both versions start at 0, so the paint count is what forces the first paint.
  if (m_paintCount == 0 || m_paintedVersion != m_sceneVersion || !(m_paintedCamera == cameraKey())) update();
}

void OpenGLControl::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timerId && m_timerId != 0) {
    chartTick();
    return;
  }
  QOpenGLWidget::timerEvent(event);
}

void OpenGLControl::initializeGL() {
  GLint bits = 0;
  glGetIntegerv(GL_SUBPIXEL_BITS, &bits);
  // OpenGL guarantees at least 4 subpixel bits, so 4 also serves when the query leaves 0. The
  // reducer allows for a snapping error of 2^-bits pixels, 1/16 for 4 bits.
  m_subpixelBits = bits >= 4 ? bits : 4;
  setUpFrame();
}

void OpenGLControl::resizeGL(int width, int height) {
  // Keeps the last usable size, and with it an aspect ratio that does not divide by zero.
  if (width <= 0 || height <= 0 || window()->isMinimized()) return;
  const double ratio = devicePixelRatioF();
  m_viewWidth = static_cast<int>(std::lround(width * ratio));
  m_viewHeight = static_cast<int>(std::lround(height * ratio));
  m_gl.viewport(0, 0, m_viewWidth, m_viewHeight);
  m_gl.matrixMode(MatrixMode::Projection);
  m_gl.loadIdentity();
  m_gl.perspective(35.0, static_cast<float>(m_viewWidth) / static_cast<float>(m_viewHeight), 0.01, 2000.0);
  m_gl.matrixMode(MatrixMode::ModelView);
}

// The state of the creation event, the projection of the last resize and the camera.
// Loaded on every paint because the QPainter pass of the labels leaves its own state.
void OpenGLControl::setUpFrame() {
  QOpenGLFunctions* f = context()->functions();
  f->glUseProgram(0);
  // With a buffer still bound, the point array addresses given by the backend would be taken as
  // offsets into it.
  f->glBindBuffer(GL_ARRAY_BUFFER, 0);
  f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  for (GLuint i = 0; i < 8; ++i) f->glDisableVertexAttribArray(i);
  f->glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  // A scissor left on would confine glClear to its rectangle; the depth and colour masks set below
  // matter for the same reason, as glClear obeys them too.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_TRUE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // The reducer counts each point as covering a single pixel, so a larger size would make it drop
  // points that show.
  glPointSize(1.0f);

  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClearDepth(1.0);
  glFrontFace(GL_CCW);
  glCullFace(GL_BACK);
  glEnable(GL_DEPTH_TEST);
  // With less-or-equal, the later of two points at the same depth wins. The reducer drops the
  // earlier one on that basis, so the two must change together.
  glDepthFunc(GL_LEQUAL);

  // Skipped when initializeGL runs before the first resize, while the size is still 0.
  if (m_viewWidth > 0 && m_viewHeight > 0) {
    m_gl.viewport(0, 0, m_viewWidth, m_viewHeight);
    m_gl.matrixMode(MatrixMode::Projection);
    m_gl.loadIdentity();
    m_gl.perspective(35.0, static_cast<float>(m_viewWidth) / static_cast<float>(m_viewHeight), 0.01, 2000.0);
  }
  m_gl.matrixMode(MatrixMode::ModelView);
  applyView(m_gl);
}

// Needs setUpFrame to have run in this paint, since it reads the matrices and viewport back from
// OpenGL, in the precision the drawing uses.
void OpenGLControl::reduceClouds() {
  ViewTransform view{};
  glGetFloatv(GL_MODELVIEW_MATRIX, view.m_modelView);
  glGetFloatv(GL_PROJECTION_MATRIX, view.m_projection);
  glGetIntegerv(GL_VIEWPORT, view.m_viewport);
  view.m_subpixelBits = m_subpixelBits;
  // Only grows, so the clouds' storage is reused; entries past the current cloud count are
  // leftovers of a larger scene.
  if (m_reduced.size() < m_scene.cloudCount()) m_reduced.resize(m_scene.cloudCount());
  // A byte comparison is enough: a view that differs only in form, such as -0 against 0, merely
  // costs one more reduction.
  if (m_reducedVersion == m_sceneVersion && std::memcmp(&view, &m_reducedView, sizeof view) == 0) return;
  for (std::size_t i = 0; i < m_scene.cloudCount(); ++i) m_reducer.reduce(m_scene.cloud(i), view, m_reduced[i]);
  m_reducedView = view;
  m_reducedVersion = m_sceneVersion;
}

void OpenGLControl::paintGL() {
  if (m_viewWidth <= 0 || m_viewHeight <= 0) return;
  std::unique_lock<std::mutex> lock;
  // Only this mode reads ChartData while painting. A normal paint uses the recorded scene and
  // needs no lock.
  if (m_straightforward && m_frameLock != nullptr) {
    lock = std::unique_lock<std::mutex>(*m_frameLock, std::try_to_lock);
    if (!lock.owns_lock()) return;  // keep the last picture
  }
  setUpFrame();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  m_gl.beginFrame(m_distance, m_viewHeight, devicePixelRatioF());
  if (m_straightforward) {
    m_gl.setImmediatePoints(true);
    if (m_chartData != nullptr) drawChartMode(m_gl, *m_chartData);
    // Assigning an empty lock releases the mutex as soon as the data has been read, before the
    // labels are painted.
    lock = std::unique_lock<std::mutex>();
  } else {
    m_gl.setImmediatePoints(false);
    reduceClouds();
    m_scene.replay(m_gl, &m_reduced);
  }
  m_pointsDrawn = m_gl.pointsDrawn();
  {
    QPainter painter(this);
    m_gl.paintText(painter);
  }
  // Recorded only after a full paint; the early returns above leave the old values.
  m_paintedVersion = m_sceneVersion;
  m_paintedCamera = cameraKey();
  ++m_paintCount;
}

// Repeats on the CPU the transforms of applyView and the projection of resizeGL, so a change to
// either must be made here too.
std::optional<QPointF> OpenGLControl::projectToView(float x, float y, float z) const {
  if (m_viewWidth <= 0 || m_viewHeight <= 0) return std::nullopt;
  constexpr double kPi = 3.14159265358979323846;
  // Model-view applied right to left: rotate about y, about x, pan, then step back.
  double p[3] = {x, y, z};
  const double ay = m_rotY * kPi / 180.0;
  const double ax = m_rotX * kPi / 180.0;
  double q[3] = {std::cos(ay) * p[0] + std::sin(ay) * p[2], p[1], -std::sin(ay) * p[0] + std::cos(ay) * p[2]};
  p[0] = q[0];
  p[1] = std::cos(ax) * q[1] - std::sin(ax) * q[2];
  p[2] = std::sin(ax) * q[1] + std::cos(ax) * q[2];
  p[0] += m_panX;
  p[1] += m_panY;
  p[2] -= m_distance;
  // Divided in float, like the aspect handed to perspective, so both use the same value.
  const double aspect = static_cast<float>(m_viewWidth) / static_cast<float>(m_viewHeight);
  // Half of the 35 degree field is 17.5 degrees, which makes f about 3.17.
  const double f = 1.0 / std::tan(35.0 * kPi / 360.0);
  const double zNear = 0.01;
  const double zFar = 2000.0;
  const double w = -p[2];
  const double cx = f / aspect * p[0];
  const double cy = f * p[1];
  const double cz = (zFar + zNear) / (zNear - zFar) * p[2] + 2.0 * zFar * zNear / (zNear - zFar);
  // Written as a negated test so that a NaN w is rejected as well.
  if (!(w > 0.0) || std::fabs(cx) > w || std::fabs(cy) > w || std::fabs(cz) > w) return std::nullopt;
  const double ratio = devicePixelRatioF();
  return QPointF((cx / w + 1.0) * 0.5 * m_viewWidth / ratio, (1.0 - (cy / w + 1.0) * 0.5) * m_viewHeight / ratio);
}

// The left button takes precedence over the right, and the right over the middle. A left drag
// rotates in chart mode 3 and does nothing in the others.
void OpenGLControl::mouseMoveEvent(QMouseEvent* event) {
  const float x = static_cast<float>(event->position().x());
  const float y = static_cast<float>(event->position().y());
  const int dx = static_cast<int>(x - m_lastMouseX);
  const int dy = static_cast<int>(y - m_lastMouseY);
  m_lastMouseX = x;
  m_lastMouseY = y;
  const Qt::MouseButtons buttons = event->buttons();
  if (!(buttons & Qt::LeftButton)) {
    if (buttons & Qt::RightButton) {
      m_distance = static_cast<float>(m_distance - dy * 0.1);  // dragging down moves closer
    } else if (buttons & Qt::MiddleButton) {
      m_panX = static_cast<float>(m_panX + dx * 0.025);
      // Widget y grows downwards and model y upwards, hence the minus: dragging 10 units down
      // lowers the chart by 0.25.
      m_panY = static_cast<float>(m_panY - dy * 0.025);
    }
  } else if (m_chartData != nullptr && m_chartData->m_chartMode == 3) {
    m_rotX = static_cast<float>(m_rotX + dy * 0.5);
    m_rotY = static_cast<float>(m_rotY + dx * 0.5);
    if (m_rotX < -360.0f || m_rotX > 360.0f) m_rotX = 0.0f;
    if (m_rotY < -360.0f || m_rotY > 360.0f) m_rotY = 0.0f;
  }
  applyView();
  QOpenGLWidget::mouseMoveEvent(event);
}

}  // namespace korvane
