#pragma once
// The drawing interface on OpenGL 1.x, for the context current on the calling thread.
// Point arrays are drawn as client-side vertex arrays, or point by point in immediate
// mode (the straightforward drawing, kept as the reference the benchmarks and the
// picture tests compare with). Text is not drawn by OpenGL: each label's raster position
// is projected with the current matrices and viewport when it is issued (a position
// outside the view volume draws nothing, as an invalid raster position would), and
// paintText draws the labels with QPainter after the OpenGL pass, glyph height
// trunc((size - 2 x camera distance) x view scale) but at least 1 pixel, face "Times New
// Roman" (Liberation Serif, its metric twin, where it is missing). The view scale is the
// view's height over kLabelReferenceHeight, the chart view's height in the 1920 x 1080
// window: labels grow and shrink with the view as the lines do, so that a label covers
// the same part of the chart at any size and the places chosen for the labels keep them
// apart everywhere.

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <map>
#include <utility>
#include <vector>

#include "charts/drawing_backend.h"

class QPainter;

namespace korvane {

inline constexpr double kLabelReferenceHeight = 540.0;

// The pixel height of a label of nominal size `size` seen from `distance` in a view
// `viewScale` times the reference height.
int glyphHeight(int size, float distance, double viewScale = 1.0);

class OpenGLBackend : public DrawingBackend {
 public:
  // Starts a frame: forgets the labels of the last one. framebufferHeight (pixels) turns
  // OpenGL's bottom-up window rows into QPainter's, devicePixelRatio pixels into
  // QPainter's units.
  void beginFrame(float cameraDistance, int framebufferHeight, double devicePixelRatio);
  void setImmediatePoints(bool immediate) { m_immediatePoints = immediate; }
  // Draws the labels collected since beginFrame.
  void paintText(QPainter& painter);
  // Points handed to OpenGL since beginFrame.
  std::size_t pointsDrawn() const { return m_pointsDrawn; }
  // The labels collected since beginFrame with the rectangle each covers (QPainter
  // units: the font's bounding box of the text at its position).
  struct LabelBox {
    QString text;
    QRectF rect;
  };
  std::vector<LabelBox> labelBoxes();

  void begin(Primitive primitive) override;
  void end() override;
  void vertex2f(float x, float y) override;
  void vertex3f(float x, float y, float z) override;
  void color3f(float r, float g, float b) override;
  void lineWidth(float width) override;
  void drawText2D(const char* text, int length, float x, float y, float r, float g, float b, int size,
                  int weight) override;
  void drawText3D(const char* text, int length, float x, float y, float z, float r, float g, float b, int size,
                  int weight) override;
  PointCloud& pointStorage() override { return m_storage; }
  void drawPoints(const PointCloud& points) override;
  void matrixMode(MatrixMode mode) override;
  void loadIdentity() override;
  void translatef(float x, float y, float z) override;
  void rotatef(float degrees, float x, float y, float z) override;
  void perspective(double fovY, double aspect, double zNear, double zFar) override;
  void viewport(int x, int y, int width, int height) override;

 private:
  struct Label {
    QString text;
    QPointF position;
    QColor colour;
    int pixelHeight;
    int weight;
  };
  void text(const char* text, int length, float x, float y, float z, float r, float g, float b, int size, int weight);
  const QFont& font(int pixelHeight, int weight);

  bool m_immediatePoints = false;
  float m_distance = 0.0f;
  double m_viewScale = 1.0;
  int m_framebufferHeight = 0;
  double m_devicePixelRatio = 1.0;
  std::size_t m_pointsDrawn = 0;
  std::vector<Label> m_labels;
  std::map<std::pair<int, int>, QFont> m_fonts;
  PointCloud m_storage;
};

// Sets the default surface format of every OpenGL window to a compatibility profile
// (OpenGL 1.x entry points, immediate mode) with double buffering, 8-bit RGB, no alpha,
// 16 depth bits. Call before the QApplication exists.
void setChartSurfaceFormat();

}  // namespace korvane
