/*
 * Turns the drawing interface's calls into fixed-function OpenGL calls, which act on whatever
 * context is current, and keeps text apart from them. A text call projects its anchor at once with
 * the matrices in force and stores a label; paintText later draws the stored labels with QPainter.
 * A frame therefore runs beginFrame, then the drawing calls, then paintText, and the label list
 * and point count last until the next beginFrame. Painting and measuring labels share one font
 * cache, so the measured boxes belong to the fonts that are drawn.
 */
#include "charts/opengl_backend.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QSurfaceFormat>
#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

GLenum glPrimitive(Primitive primitive) {
  switch (primitive) {
    case Primitive::Lines:
      return GL_LINES;
    case Primitive::LineLoop:
      return GL_LINE_LOOP;
    case Primitive::Points:
      return GL_POINTS;
  }
  // Reached only by a value outside the three enumerators, which then draws as points.
  return GL_POINTS;
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

int glyphHeight(int size, float distance, double viewScale) {
  const int height = static_cast<int>(static_cast<double>(static_cast<float>(size) - 2.0f * distance) * viewScale);
  return std::max(height, 1);
}

void OpenGLBackend::beginFrame(float cameraDistance, int framebufferHeight, double devicePixelRatio) {
  m_distance = cameraDistance;
  m_framebufferHeight = framebufferHeight;
  m_devicePixelRatio = devicePixelRatio > 0.0 ? devicePixelRatio : 1.0;
  // A framebuffer 1080 pixels high at ratio 2 is 540 units high, so the scale is 1. The ratio has
  // to be settled first, since it is the divisor here and in the label positions.
  m_viewScale = framebufferHeight > 0 ? framebufferHeight / m_devicePixelRatio / kLabelReferenceHeight : 1.0;
  m_labels.clear();
  m_pointsDrawn = 0;
}

void OpenGLBackend::begin(Primitive primitive) { glBegin(glPrimitive(primitive)); }
void OpenGLBackend::end() { glEnd(); }
void OpenGLBackend::vertex2f(float x, float y) { glVertex2f(x, y); }
void OpenGLBackend::vertex3f(float x, float y, float z) { glVertex3f(x, y, z); }
void OpenGLBackend::color3f(float r, float g, float b) { glColor3f(r, g, b); }
void OpenGLBackend::lineWidth(float width) { glLineWidth(width); }

void OpenGLBackend::drawPoints(const PointCloud& points) {
  const auto count = static_cast<GLsizei>(points.m_count);
  m_pointsDrawn += points.m_count;
  if (count == 0) return;
  if (m_immediatePoints) {
    glBegin(GL_POINTS);
    for (GLsizei i = 0; i < count; ++i) {
      glColor3fv(points.colour(static_cast<std::size_t>(i)));
      // The immediate and the array path must read the same layout: 3 floats per position when
      // m_dims is 3, otherwise 2, and 3 floats per colour.
      if (points.m_dims == 3) {
        glVertex3fv(points.position(static_cast<std::size_t>(i)));
      } else {
        glVertex2fv(points.position(static_cast<std::size_t>(i)));
      }
    }
    glEnd();
    return;
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  // These are addresses in client memory only while no GL_ARRAY_BUFFER is bound; with one bound
  // they would be read as offsets into it. Stride 0 means tightly packed. The data is read during
  // glDrawArrays, so the cloud need not outlive this call.
  glVertexPointer(points.m_dims, GL_FLOAT, 0, points.m_positions.data());
  glColorPointer(3, GL_FLOAT, 0, points.m_colours.data());
  glDrawArrays(GL_POINTS, 0, count);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

void OpenGLBackend::matrixMode(MatrixMode mode) {
  glMatrixMode(mode == MatrixMode::Projection ? GL_PROJECTION : GL_MODELVIEW);
}
void OpenGLBackend::loadIdentity() { glLoadIdentity(); }
void OpenGLBackend::translatef(float x, float y, float z) { glTranslatef(x, y, z); }
void OpenGLBackend::rotatef(float degrees, float x, float y, float z) { glRotatef(degrees, x, y, z); }
void OpenGLBackend::perspective(double fovY, double aspect, double zNear, double zFar) {
  gluPerspective(fovY, aspect, zNear, zFar);
}
void OpenGLBackend::viewport(int x, int y, int width, int height) { glViewport(x, y, width, height); }

void OpenGLBackend::drawText2D(const char* text, int length, float x, float y, float r, float g, float b, int size,
                               int weight) {
  this->text(text, length, x, y, 0.0f, r, g, b, size, weight);
}

void OpenGLBackend::drawText3D(const char* text, int length, float x, float y, float z, float r, float g, float b,
                               int size, int weight) {
  this->text(text, length, x, y, z, r, g, b, size, weight);
}

// Fixes the label's place at the time of the call, so later matrix or viewport changes do not move
// it.
void OpenGLBackend::text(const char* text, int length, float x, float y, float z, float r, float g, float b, int size,
                         int weight) {
  GLdouble modelView[16];
  GLdouble projection[16];
  GLint view[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  glGetIntegerv(GL_VIEWPORT, view);
  const double v[4] = {x, y, z, 1.0};
  double eye[4];
  double clip[4];
  // OpenGL matrices are column-major: element (row, col) is at 4 * col + row. The last column is
  // added as it is because the point's w is 1.
  for (int row = 0; row < 4; ++row) {
    eye[row] = modelView[row] * v[0] + modelView[4 + row] * v[1] + modelView[8 + row] * v[2] + modelView[12 + row];
  }
  for (int row = 0; row < 4; ++row) {
    clip[row] = projection[row] * eye[0] + projection[4 + row] * eye[1] + projection[8 + row] * eye[2] +
                projection[12 + row] * eye[3];
  }
  const double w = clip[3];
  // The raster position is valid only inside the view volume.
  if (!(w > 0.0) || std::fabs(clip[0]) > w || std::fabs(clip[1]) > w || std::fabs(clip[2]) > w) return;

  QString visible;
  for (int i = 0; i < length; ++i) {
    // Where char is signed, bytes above 127 would be negative; the unsigned value lets the range
    // test drop them along with the control codes.
    const auto code = static_cast<unsigned char>(text[i]);
    if (code >= 32 && code <= 127) visible.append(QLatin1Char(static_cast<char>(code)));
  }
  if (visible.isEmpty()) return;
  // Maps -1..1 onto the viewport: 0 in a viewport 800 wide starting at 0 gives 400.
  const double windowX = view[0] + (clip[0] / w + 1.0) * 0.5 * view[2];
  const double windowY = view[1] + (clip[1] / w + 1.0) * 0.5 * view[3];
  // Window rows count from the bottom and QPainter's from the top: with 1080 rows, row 270 and
  // ratio 2 the label's y is (1080 - 270) / 2 = 405.
  m_labels.push_back({visible,
                      QPointF(windowX / m_devicePixelRatio, (m_framebufferHeight - windowY) / m_devicePixelRatio),
                      QColor::fromRgbF(clamp01(r), clamp01(g), clamp01(b)), glyphHeight(size, m_distance, m_viewScale), weight});
}

// Builds each font once per pixel height and weight. The returned reference stays valid while more
// fonts are added, because std::map does not move its elements.
const QFont& OpenGLBackend::font(int pixelHeight, int weight) {
  const auto key = std::make_pair(pixelHeight, weight);
  auto it = m_fonts.find(key);
  if (it == m_fonts.end()) {
    QFont f;
    f.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif")});
    f.setStyleHint(QFont::SansSerif, QFont::PreferAntialias);
    f.setPixelSize(pixelHeight);
    f.setWeight(weight >= kFontBold ? QFont::Bold : QFont::Normal);
    f.setItalic(false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    it = m_fonts.emplace(key, f).first;
  }
  return it->second;
}

std::vector<OpenGLBackend::LabelBox> OpenGLBackend::labelBoxes() {
  std::vector<LabelBox> boxes;
  for (const Label& label : m_labels) {
    const QFontMetricsF metrics(font(label.pixelHeight, label.weight));
    // The metrics give a rectangle relative to the text's baseline origin, so it is shifted to the
    // label's position, the point drawText starts from.
    boxes.push_back({label.text, metrics.boundingRect(label.text).translated(label.position)});
  }
  return boxes;
}

// Labels are drawn in the order they were issued, so a later one covers an earlier one. The list
// is kept, which lets labelBoxes answer after the paint.
void OpenGLBackend::paintText(QPainter& painter) {
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  for (const Label& label : m_labels) {
    painter.setFont(font(label.pixelHeight, label.weight));
    painter.setPen(label.colour);
    painter.drawText(label.position, label.text);
  }
}

void setChartSurfaceFormat() {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  // A 2.1 context has glBegin, the matrix stacks and client-side arrays, which the backend relies
  // on and a core profile lacks.
  format.setVersion(2, 1);
  format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  format.setRedBufferSize(8);
  format.setGreenBufferSize(8);
  format.setBlueBufferSize(8);
  format.setAlphaBufferSize(0);
  format.setDepthBufferSize(16);
  format.setStencilBufferSize(0);
  QSurfaceFormat::setDefaultFormat(format);
}

}  // namespace korvane
