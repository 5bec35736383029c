#pragma once
// A recorded chart: every drawing call of one full redraw, kept so the view can paint
// the same picture again (after an expose, a resize or a camera move) without reading
// ChartData. Point arrays stay arrays. Recording a new chart reuses the storage of the
// last one, so a redraw after a data change allocates nothing once the sizes settle.

#include <cstdint>
#include <string>
#include <vector>

#include "charts/drawing_backend.h"

namespace korvane {

class ChartScene : public DrawingBackend {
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
  PointCloud& pointStorage() override;
  void drawPoints(const PointCloud& points) override;
  void matrixMode(MatrixMode mode) override;
  void loadIdentity() override;
  void translatef(float x, float y, float z) override;
  void rotatef(float degrees, float x, float y, float z) override;
  void perspective(double fovY, double aspect, double zNear, double zFar) override;
  void viewport(int x, int y, int width, int height) override;

  // Forgets the recorded calls, keeps the storage.
  void clear();
  bool empty() const { return m_commands.empty(); }

  std::size_t cloudCount() const { return m_cloudCount; }
  const PointCloud& cloud(std::size_t i) const { return m_clouds[i]; }

  // Issues the recorded calls on `out` in order. Where `clouds` is given, its entry i
  // stands in for point array i (a reduced copy drawing the same picture).
  void replay(DrawingBackend& out, const std::vector<PointCloud>* clouds = nullptr) const;

 private:
  enum class Op : std::uint8_t {
    Begin,
    End,
    Vertex2,
    Vertex3,
    Color,
    LineWidth,
    Text2D,
    Text3D,
    Points,
    MatrixMode,
    Identity,
    Translate,
    Rotate,
    Perspective,
    Viewport
  };
  struct Command {
    Op op;
    std::uint8_t mode;    // primitive or matrix mode
    std::uint32_t index;  // text, point array or perspective entry
    float v[4];
  };
  struct Text {
    std::string bytes;
    float r, g, b;
    int size;
    int weight;
  };
  struct Perspective {
    double fovY, aspect, zNear, zFar;
  };

  std::vector<Command> m_commands;
  std::vector<Text> m_texts;
  std::size_t m_textCount = 0;
  std::vector<PointCloud> m_clouds;
  std::size_t m_cloudCount = 0;
  std::vector<Perspective> m_perspectives;
};

}  // namespace korvane
