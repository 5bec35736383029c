/*
 * Turns the stream of drawing calls into plain lists a test can inspect. A primitive is opened by
 * begin, filled by the vertex calls and closed by end, with m_inside tracking that state so that a
 * misplaced begin, end, vertex, line width or text call throws std::logic_error. Colour and line
 * width persist from call to call, as in OpenGL's immediate mode. Texts and matrix calls go to
 * separate lists, so their order relative to the primitives is not kept.
 */
#include "support/recording_backend.h"

#include <sstream>
#include <stdexcept>

namespace korvane {

namespace {

// Default stream formatting applies, so 1.0f is recorded as "1" and 0.5f as "0.5"; expected
// strings in tests must be written that way.
template <class... Args>
std::string call(const char* name, Args... args) {
  std::ostringstream out;
  out << name;
  ((out << ' ' << args), ...);
  return out.str();
}

}  // namespace

void RecordingBackend::begin(Primitive primitive) {
  if (m_inside) throw std::logic_error("begin inside begin/end");
  m_inside = true;
  // The width is copied here, so a later lineWidth affects only primitives begun after it.
  m_primitives.push_back({primitive, m_lineWidth, {}});
}

void RecordingBackend::end() {
  if (!m_inside) throw std::logic_error("end without begin");
  m_inside = false;
}

void RecordingBackend::vertex2f(float x, float y) { vertex3f(x, y, 0.0f); }

void RecordingBackend::vertex3f(float x, float y, float z) {
  if (!m_inside) throw std::logic_error("vertex outside begin/end");
  m_current.x = x;
  m_current.y = y;
  m_current.z = z;
  m_primitives.back().vertices.push_back(m_current);
}

void RecordingBackend::color3f(float r, float g, float b) {
  m_current.r = r;
  m_current.g = g;
  m_current.b = b;
}

void RecordingBackend::lineWidth(float width) {
  if (m_inside) throw std::logic_error("line width inside begin/end");
  m_lineWidth = width;
}

void RecordingBackend::text(const char* text, int length, float x, float y, float z, bool threeD, float r, float g,
                            float b, int size, int weight) {
  if (m_inside) throw std::logic_error("text inside begin/end");
  // The length decides where the text ends, not a terminating null.
  RecordedText t{std::string(text, static_cast<std::size_t>(length)), {}, x, y, z, threeD, r, g, b, size, weight};
  for (char c : t.bytes) {
    const auto code = static_cast<unsigned char>(c);
    // "A\n" gives "A"; the bytes of a non-ASCII UTF-8 character are all above 127 and drop out.
    if (code >= 32 && code <= 127) t.visible.push_back(c);
  }
  m_texts.push_back(std::move(t));
}

void RecordingBackend::drawText2D(const char* text, int length, float x, float y, float r, float g, float b, int size,
                                  int weight) {
  // The parameter hides the member function of the same name, hence this->.
  this->text(text, length, x, y, 0.0f, false, r, g, b, size, weight);
}

void RecordingBackend::drawText3D(const char* text, int length, float x, float y, float z, float r, float g, float b,
                                  int size, int weight) {
  this->text(text, length, x, y, z, true, r, g, b, size, weight);
}

void RecordingBackend::drawPoints(const PointCloud& points) {
  begin(Primitive::Points);
  for (std::size_t i = 0; i < points.m_count; ++i) {
    const float* c = points.colour(i);
    const float* p = points.position(i);
    color3f(c[0], c[1], c[2]);
    // A two-dimensional cloud has its points placed at z = 0 without reading a third coordinate.
    // An empty cloud still records a primitive, with no vertices.
    vertex3f(p[0], p[1], points.m_dims == 3 ? p[2] : 0.0f);
  }
  end();
}

void RecordingBackend::matrixMode(MatrixMode mode) {
  m_matrixCalls.push_back(mode == MatrixMode::Projection ? "projection" : "modelview");
}
void RecordingBackend::loadIdentity() { m_matrixCalls.push_back("identity"); }
void RecordingBackend::translatef(float x, float y, float z) { m_matrixCalls.push_back(call("translate", x, y, z)); }
void RecordingBackend::rotatef(float degrees, float x, float y, float z) {
  m_matrixCalls.push_back(call("rotate", degrees, x, y, z));
}
void RecordingBackend::perspective(double fovY, double aspect, double zNear, double zFar) {
  m_matrixCalls.push_back(call("perspective", fovY, aspect, zNear, zFar));
}
void RecordingBackend::viewport(int x, int y, int width, int height) {
  m_matrixCalls.push_back(call("viewport", x, y, width, height));
}

// The current colour, line width and point storage survive, so they carry over into the next
// recording.
void RecordingBackend::clear() {
  m_primitives.clear();
  m_texts.clear();
  m_matrixCalls.clear();
  m_inside = false;
}

std::vector<RecordedVertex> RecordingBackend::points() const {
  std::vector<RecordedVertex> out;
  for (const RecordedPrimitive& p : m_primitives) {
    if (p.type == Primitive::Points) out.insert(out.end(), p.vertices.begin(), p.vertices.end());
  }
  return out;
}

// The pointers refer into m_primitives, so a later begin or clear invalidates them.
std::vector<const RecordedPrimitive*> RecordingBackend::primitives(Primitive type) const {
  std::vector<const RecordedPrimitive*> out;
  for (const RecordedPrimitive& p : m_primitives) {
    if (p.type == type) out.push_back(&p);
  }
  return out;
}

std::vector<const RecordedPrimitive*> RecordingBackend::primitives(Primitive type, float lineWidth) const {
  std::vector<const RecordedPrimitive*> out;
  for (const RecordedPrimitive* p : primitives(type)) {
    // Exact comparison: pass the same float value that was given to lineWidth.
    if (p->lineWidth == lineWidth) out.push_back(p);
  }
  return out;
}

// The pointers hold until the next recorded text or clear.
std::vector<const RecordedText*> RecordingBackend::texts(const std::string& visible) const {
  std::vector<const RecordedText*> out;
  for (const RecordedText& t : m_texts) {
    if (t.visible == visible) out.push_back(&t);
  }
  return out;
}

}  // namespace korvane
