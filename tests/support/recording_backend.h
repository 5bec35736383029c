#pragma once
// A drawing backend that records what the charts draw, for tests without a display:
// primitives with their line width and vertices (each with the colour current at the
// vertex), texts with their raster position, size and weight, and the matrix calls.

#include <string>
#include <vector>

#include "charts/drawing_backend.h"

namespace korvane {

struct RecordedVertex {
  float x;
  float y;
  float z;
  float r;
  float g;
  float b;
};

struct RecordedPrimitive {
  Primitive type;
  float lineWidth;
  std::vector<RecordedVertex> vertices;
};

struct RecordedText {
  std::string bytes;    // the `length` bytes passed
  std::string visible;  // the bytes that draw a glyph (32..127)
  float x;
  float y;
  float z;
  bool threeD;
  float r;
  float g;
  float b;
  int size;
  int weight;
};

class RecordingBackend : public DrawingBackend {
 public:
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

  void clear();

  // Every vertex of every Points primitive, in drawing order.
  std::vector<RecordedVertex> points() const;
  // The primitives of a type, optionally only those of one line width.
  std::vector<const RecordedPrimitive*> primitives(Primitive type) const;
  std::vector<const RecordedPrimitive*> primitives(Primitive type, float lineWidth) const;
  // Texts whose visible characters are `visible`.
  std::vector<const RecordedText*> texts(const std::string& visible) const;

  std::vector<RecordedPrimitive> m_primitives;
  std::vector<RecordedText> m_texts;
  std::vector<std::string> m_matrixCalls;  // e.g. "translate 0 0 -2"
  bool m_inside = false;
  RecordedVertex m_current{0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
  float m_lineWidth = 1.0f;

 private:
  void text(const char* text, int length, float x, float y, float z, bool threeD, float r, float g, float b, int size,
            int weight);
  PointCloud m_storage;
};

}  // namespace korvane
