/*
 * Records drawing calls as a flat command list and plays them back, in the same order, on another
 * backend. Small arguments sit in the command itself; texts, point clouds and perspectives go to
 * side arrays, and the command keeps an index. Text and cloud entries outlive clear() for reuse,
 * so m_textCount and m_cloudCount, not the array sizes, say how many belong to the current
 * recording.
 */
#include "charts/chart_scene.h"

#include <algorithm>

namespace korvane {

void ChartScene::begin(Primitive primitive) {
  m_commands.push_back({Op::Begin, static_cast<std::uint8_t>(primitive), 0, {}});
}
void ChartScene::end() { m_commands.push_back({Op::End, 0, 0, {}}); }
void ChartScene::vertex2f(float x, float y) { m_commands.push_back({Op::Vertex2, 0, 0, {x, y}}); }
void ChartScene::vertex3f(float x, float y, float z) { m_commands.push_back({Op::Vertex3, 0, 0, {x, y, z}}); }
void ChartScene::color3f(float r, float g, float b) { m_commands.push_back({Op::Color, 0, 0, {r, g, b}}); }
void ChartScene::lineWidth(float width) { m_commands.push_back({Op::LineWidth, 0, 0, {width}}); }

void ChartScene::drawText2D(const char* text, int length, float x, float y, float r, float g, float b, int size,
                            int weight) {
  drawText3D(text, length, x, y, 0.0f, r, g, b, size, weight);
  // Relabels the command just pushed, which works only while drawText3D pushes its command last
  // and pushes exactly one.
  m_commands.back().op = Op::Text2D;
}

void ChartScene::drawText3D(const char* text, int length, float x, float y, float z, float r, float g, float b,
                            int size, int weight) {
  // Grows only when every entry is in use: after a recording of 5 labels and a clear(), the next 5
  // overwrite entries 0 to 4.
  if (m_textCount == m_texts.size()) m_texts.emplace_back();
  Text& t = m_texts[m_textCount];
  // Copies exactly length bytes, zeros included, so the caller's buffer may go away afterwards but
  // must be readable for that length.
  t.bytes.assign(text, static_cast<std::size_t>(length));
  t.r = r;
  t.g = g;
  t.b = b;
  t.size = size;
  t.weight = weight;
  m_commands.push_back({Op::Text3D, 0, static_cast<std::uint32_t>(m_textCount), {x, y, z}});
  ++m_textCount;
}

// Hands out the slot the next drawPoints will take, without claiming it; repeated calls return the
// same one. A reused slot still holds its earlier points, so set its size before filling it.
PointCloud& ChartScene::pointStorage() {
  if (m_cloudCount == m_clouds.size()) m_clouds.emplace_back();
  return m_clouds[m_cloudCount];
}

void ChartScene::drawPoints(const PointCloud& points) {
  PointCloud& slot = pointStorage();
  // A cloud built in place through pointStorage() is already where it belongs and is not copied.
  if (&slot != &points) {
    slot.resize(points.m_count, points.m_dims);
    // The slot is resized first because copy_n writes over existing elements: 1000 points of 2
    // dimensions take 2000 positions and 3000 colours.
    std::copy_n(points.m_positions.begin(), points.m_count * points.m_dims, slot.m_positions.begin());
    std::copy_n(points.m_colours.begin(), points.m_count * 3, slot.m_colours.begin());
  }
  m_commands.push_back({Op::Points, 0, static_cast<std::uint32_t>(m_cloudCount), {}});
  ++m_cloudCount;
}

void ChartScene::matrixMode(MatrixMode mode) {
  m_commands.push_back({Op::MatrixMode, static_cast<std::uint8_t>(mode), 0, {}});
}
void ChartScene::loadIdentity() { m_commands.push_back({Op::Identity, 0, 0, {}}); }
void ChartScene::translatef(float x, float y, float z) { m_commands.push_back({Op::Translate, 0, 0, {x, y, z}}); }
void ChartScene::rotatef(float degrees, float x, float y, float z) {
  m_commands.push_back({Op::Rotate, 0, 0, {degrees, x, y, z}});
}
void ChartScene::perspective(double fovY, double aspect, double zNear, double zFar) {
  // Kept apart as doubles, since the command's own values are single precision.
  m_perspectives.push_back({fovY, aspect, zNear, zFar});
  m_commands.push_back({Op::Perspective, 0, static_cast<std::uint32_t>(m_perspectives.size() - 1), {}});
}
void ChartScene::viewport(int x, int y, int width, int height) {
  m_commands.push_back(
      {Op::Viewport,
       0,
       0,
       {static_cast<float>(x), static_cast<float>(y), static_cast<float>(width), static_cast<float>(height)}});
}

// The perspectives must really be emptied, because their index is taken from the array's size.
void ChartScene::clear() {
  m_commands.clear();
  m_textCount = 0;
  m_cloudCount = 0;
  m_perspectives.clear();
}

// Changes nothing in the recording, so it can be repeated. A non-null clouds replaces the recorded
// ones and needs an entry for each recorded index.
void ChartScene::replay(DrawingBackend& out, const std::vector<PointCloud>* clouds) const {
  for (const Command& c : m_commands) {
    switch (c.op) {
      case Op::Begin:
        out.begin(static_cast<Primitive>(c.mode));
        break;
      case Op::End:
        out.end();
        break;
      case Op::Vertex2:
        out.vertex2f(c.v[0], c.v[1]);
        break;
      case Op::Vertex3:
        out.vertex3f(c.v[0], c.v[1], c.v[2]);
        break;
      case Op::Color:
        out.color3f(c.v[0], c.v[1], c.v[2]);
        break;
      case Op::LineWidth:
        out.lineWidth(c.v[0]);
        break;
      case Op::Text2D: {
        const Text& t = m_texts[c.index];
        out.drawText2D(t.bytes.data(), static_cast<int>(t.bytes.size()), c.v[0], c.v[1], t.r, t.g, t.b, t.size,
                       t.weight);
        break;
      }
      case Op::Text3D: {
        const Text& t = m_texts[c.index];
        out.drawText3D(t.bytes.data(), static_cast<int>(t.bytes.size()), c.v[0], c.v[1], c.v[2], t.r, t.g, t.b, t.size,
                       t.weight);
        break;
      }
      case Op::Points:
        out.drawPoints(clouds != nullptr ? (*clouds)[c.index] : m_clouds[c.index]);
        break;
      case Op::MatrixMode:
        out.matrixMode(static_cast<MatrixMode>(c.mode));
        break;
      case Op::Identity:
        out.loadIdentity();
        break;
      case Op::Translate:
        out.translatef(c.v[0], c.v[1], c.v[2]);
        break;
      case Op::Rotate:
        out.rotatef(c.v[0], c.v[1], c.v[2], c.v[3]);
        break;
      case Op::Perspective: {
        const Perspective& p = m_perspectives[c.index];
        out.perspective(p.fovY, p.aspect, p.zNear, p.zFar);
        break;
      }
      case Op::Viewport:
        out.viewport(static_cast<int>(c.v[0]), static_cast<int>(c.v[1]), static_cast<int>(c.v[2]),
                     static_cast<int>(c.v[3]));
        break;
    }
  }
}

}  // namespace korvane
