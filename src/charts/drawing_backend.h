#pragma once
// The drawing operations the charts use: the OpenGL 1.x immediate-mode layer (begin/end
// of lines, line loops and points, vertices, colours, line widths, bitmap text at a
// raster position, matrices). The charts are written against this interface only, so
// they run on the OpenGL implementation, on the chart view's recorded scene and on the
// test recorder alike.
//
// Colours are passed as computed; the OpenGL layer clamps each channel to [0, 1].
// Vertices with a NaN coordinate produce nothing visible.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvane {

enum class Primitive : std::uint8_t { Lines, LineLoop, Points };
enum class MatrixMode : std::uint8_t { Projection, ModelView };

inline constexpr int kFontNormal = 400;
inline constexpr int kFontBold = 700;

// One pixel-sized point per entry, drawn in order: the same as begin(Points), then
// colour and vertex per entry, then end. Positions hold m_dims floats per point (2: z is
// 0), colours 3. Storage only grows, so refilling it every frame allocates nothing once
// the sizes have settled.
struct PointCloud {
  int m_dims = 2;
  std::size_t m_count = 0;
  std::vector<float> m_positions;
  std::vector<float> m_colours;

  // Makes room for count points of dims coordinates and sets m_count.
  void resize(std::size_t count, int dims);
  const float* position(std::size_t i) const { return m_positions.data() + i * m_dims; }
  const float* colour(std::size_t i) const { return m_colours.data() + i * 3; }
};

class DrawingBackend {
 public:
  virtual ~DrawingBackend() = default;

  virtual void begin(Primitive primitive) = 0;
  virtual void end() = 0;
  virtual void vertex2f(float x, float y) = 0;
  virtual void vertex3f(float x, float y, float z) = 0;
  virtual void color3f(float r, float g, float b) = 0;
  virtual void lineWidth(float width) = 0;

  // Draws `length` bytes of text as bitmap glyphs with the baseline at the raster
  // position (model space, projected with the current matrices). Bytes outside 32..127
  // draw nothing. text must hold at least `length` bytes. size is the nominal size the
  // charts pass (20 or 25); the glyph height follows the camera distance. weight is
  // kFontNormal or kFontBold.
  virtual void drawText2D(const char* text, int length, float x, float y, float r, float g, float b, int size,
                          int weight) = 0;
  virtual void drawText3D(const char* text, int length, float x, float y, float z, float r, float g, float b, int size,
                          int weight) = 0;

  // Storage for the next drawPoints call of the caller; valid until drawPoints.
  virtual PointCloud& pointStorage() = 0;
  virtual void drawPoints(const PointCloud& points) = 0;

  virtual void matrixMode(MatrixMode mode) = 0;
  virtual void loadIdentity() = 0;
  virtual void translatef(float x, float y, float z) = 0;
  virtual void rotatef(float degrees, float x, float y, float z) = 0;
  // GLU perspective: vertical field of view in degrees, aspect width / height.
  virtual void perspective(double fovY, double aspect, double zNear, double zFar) = 0;
  virtual void viewport(int x, int y, int width, int height) = 0;
};

}  // namespace korvane
