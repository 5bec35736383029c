#include "charts/point_reducer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/parallel.h"

namespace korvane {

namespace {

constexpr double kFloatEpsilon = 1.0 / (1 << 24);  // unit roundoff of single precision
constexpr std::int64_t kBlock = 4096;              // points per parallel work item

// c = a * b for 4 x 4 column-major matrices, in double.
void multiply(const double* a, const double* b, double* c) {
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) {
      double s = 0.0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[col * 4 + k];
      c[col * 4 + row] = s;
    }
  }
}

inline void transform(const double* m, const double* v, double* out) {
  for (int row = 0; row < 4; ++row) {
    out[row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2] + m[12 + row] * v[3];
  }
}

}  // namespace

void PointReducer::reduce(const PointCloud& in, const ViewTransform& view, PointCloud& out) {
  const int dims = in.m_dims;
  const std::int64_t width = view.m_viewport[2];
  const std::int64_t height = view.m_viewport[3];
  const std::size_t n = in.m_count;
  out.resize(0, dims);
  if (width <= 0 || height <= 0 || n == 0) return;

  const std::size_t cells = static_cast<std::size_t>(width * height);
  if (m_pass.size() < cells) {
    m_pass.assign(cells, 0);
    m_nearest.resize(cells);
    m_nearestAt.resize(cells);
  }
  if (++m_passCount == 0) {
    std::fill(m_pass.begin(), m_pass.end(), 0);
    m_passCount = 1;
  }
  if (m_landings.size() < n) {
    m_landings.resize(n);
    m_keep.resize(n);
  }
  const std::uint32_t pass = m_passCount;

  double mv[16];
  double proj[16];
  double absMv[16];
  double absProj[16];
  double bound[16];
  for (int i = 0; i < 16; ++i) {
    mv[i] = view.m_modelView[i];
    proj[i] = view.m_projection[i];
    absMv[i] = std::fabs(mv[i]);
    absProj[i] = std::fabs(proj[i]);
  }
  multiply(absProj, absMv, bound);

  // z and w independent of x and y, and every z 0: one depth for the whole array,
  // whichever order OpenGL evaluates the products in (they are exact zeros).
  const bool oneDepth = dims == 2 && mv[2] == 0.0 && mv[6] == 0.0 && mv[3] == 0.0 && mv[7] == 0.0 && proj[2] == 0.0 &&
                        proj[6] == 0.0 && proj[3] == 0.0 && proj[7] == 0.0;

  // OpenGL evaluates model-view and projection (or their product) in single precision:
  // each clip coordinate is off by at most a few roundings of the sum of the magnitudes
  // of its terms. 16 roundings leave a wide margin.
  const double clipError = 16.0 * kFloatEpsilon;
  const double snap = std::ldexp(1.0, -std::max(1, view.m_subpixelBits));
  const double x0 = view.m_viewport[0];
  const double y0 = view.m_viewport[1];
  const double halfW = 0.5 * static_cast<double>(width);
  const double halfH = 0.5 * static_cast<double>(height);

  const auto land = [&](std::size_t i) -> Landing {
    Landing l{0, kInvisible, 0, 0, 0.0, 0.0};
    const float* p = in.position(i);
    const double v[4] = {p[0], p[1], dims == 3 ? p[2] : 0.0, 1.0};
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return l;
    double eye[4];
    double clip[4];
    transform(mv, v, eye);
    transform(proj, eye, clip);
    const double absV[4] = {std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2]), 1.0};
    double magnitude[4];
    transform(bound, absV, magnitude);
    const double errW = clipError * magnitude[3];
    const double w = clip[3];
    if (w + errW < 0.0) return l;  // behind the eye: clipped
    if (w - errW <= 0.0) {         // too close to the eye plane to tell
      l.y = kUndecided;
      return l;
    }
    const double wLow = w - errW;
    const auto ndcError = [&](int c, double ndc) {
      return (clipError * magnitude[c] + std::fabs(ndc) * errW) / wLow + 4.0 * kFloatEpsilon;
    };
    const double nx = clip[0] / w;
    const double ny = clip[1] / w;
    const double nz = clip[2] / w;
    const double wx = (nx + 1.0) * halfW;
    const double wy = (ny + 1.0) * halfH;
    const double ex = ndcError(0, nx) * halfW + 4.0 * kFloatEpsilon * (std::fabs(wx + x0) + 2.0 * halfW) + snap;
    const double ey = ndcError(1, ny) * halfH + 4.0 * kFloatEpsilon * (std::fabs(wy + y0) + 2.0 * halfH) + snap;
    const double z = 0.5 * (nz + 1.0);
    const double ez = 0.5 * ndcError(2, nz) + 4.0 * kFloatEpsilon;
    if (z - ez > 1.0 || z + ez < 0.0) return l;  // beyond the near or far plane
    const double left = wx - ex;
    const double right = wx + ex;
    const double bottom = wy - ey;
    const double top = wy + ey;
    const double w64 = static_cast<double>(width);
    const double h64 = static_cast<double>(height);
    if (right < 0.0 || left > w64 || top < 0.0 || bottom > h64) return l;  // beside the view
    if (!(left >= 0.0 && right < w64 && bottom >= 0.0 && top < h64 && z - ez >= 0.0 && z + ez <= 1.0)) {
      l.y = kUndecided;  // at an edge of the view volume
      return l;
    }
    l.x = static_cast<std::int32_t>(left);
    l.y = static_cast<std::int32_t>(bottom);
    l.spanX = static_cast<std::uint8_t>(static_cast<std::int32_t>(right) - l.x);
    l.spanY = static_cast<std::uint8_t>(static_cast<std::int32_t>(top) - l.y);
    l.depthLow = z - ez;
    l.depthHigh = z + ez;
    return l;
  };

  const std::int64_t blocks = (static_cast<std::int64_t>(n) + kBlock - 1) / kBlock;
  const auto forEachBlock = [&](auto body) {
    parallelRows(blocks, [&](std::int64_t b) {
      const std::size_t end = std::min(n, static_cast<std::size_t>((b + 1) * kBlock));
      for (std::size_t i = static_cast<std::size_t>(b * kBlock); i < end; ++i) body(i);
    });
  };
  forEachBlock([&](std::size_t i) { m_landings[i] = land(i); });

  // Per pixel, in drawing order: the nearest certain point (the last of equals), or
  // with one depth the last certain point.
  for (std::size_t i = 0; i < n; ++i) {
    const Landing& l = m_landings[i];
    if (l.y < 0 || l.spanX != 0 || l.spanY != 0) continue;
    const std::size_t cell = static_cast<std::size_t>(l.y * width + l.x);
    if (m_pass[cell] != pass || oneDepth || l.depthHigh <= m_nearest[cell]) {
      m_pass[cell] = pass;
      m_nearest[cell] = l.depthHigh;
      m_nearestAt[cell] = static_cast<std::uint32_t>(i);
    }
  }

  // Whether the pixel holds a certain point that hides point i of lower depth bound low.
  const auto hides = [&](std::size_t cell, std::size_t i, double low) {
    if (m_pass[cell] != pass) return false;
    const std::size_t at = m_nearestAt[cell];
    if (oneDepth) return at > i;
    return m_nearest[cell] < low || (at > i && m_nearest[cell] <= low);
  };
  forEachBlock([&](std::size_t i) {
    const Landing& l = m_landings[i];
    if (l.y == kInvisible) {
      m_keep[i] = 0;
      return;
    }
    if (l.y == kUndecided) {
      m_keep[i] = 1;
      return;
    }
    if (l.spanX == 0 && l.spanY == 0) {
      const std::size_t cell = static_cast<std::size_t>(l.y * width + l.x);
      const std::size_t at = m_nearestAt[cell];
      bool hidden = at != i && hides(cell, i, l.depthLow);
      // The same position as the nearest point drawn later: the same depth, and later.
      if (!hidden && at > i) hidden = std::memcmp(in.position(at), in.position(i), sizeof(float) * dims) == 0;
      m_keep[i] = hidden ? 0 : 1;
      return;
    }
    bool hidden = true;
    for (std::int64_t cy = l.y; cy <= l.y + l.spanY && hidden; ++cy) {
      for (std::int64_t cx = l.x; cx <= l.x + l.spanX && hidden; ++cx) {
        hidden = hides(static_cast<std::size_t>(cy * width + cx), i, l.depthLow);
      }
    }
    m_keep[i] = hidden ? 0 : 1;
  });

  // Compaction in order: kept counts per chunk, then each chunk copies to its offset.
  const int chunks = threadCount();
  m_chunkKept.assign(static_cast<std::size_t>(chunks) + 1, 0);
  parallelChunks(static_cast<std::int64_t>(n), [&](int chunk, std::int64_t begin, std::int64_t end) {
    std::size_t kept = 0;
    for (std::int64_t i = begin; i < end; ++i) kept += m_keep[static_cast<std::size_t>(i)];
    m_chunkKept[static_cast<std::size_t>(chunk) + 1] = kept;
  });
  for (int c = 0; c < chunks; ++c) m_chunkKept[c + 1] += m_chunkKept[c];
  out.resize(m_chunkKept[static_cast<std::size_t>(chunks)], dims);
  parallelChunks(static_cast<std::int64_t>(n), [&](int chunk, std::int64_t begin, std::int64_t end) {
    std::size_t o = m_chunkKept[static_cast<std::size_t>(chunk)];
    for (std::int64_t i = begin; i < end; ++i) {
      const auto k = static_cast<std::size_t>(i);
      if (!m_keep[k]) continue;
      std::copy_n(in.position(k), dims, out.m_positions.data() + o * dims);
      std::copy_n(in.colour(k), 3, out.m_colours.data() + o * 3);
      ++o;
    }
  });
}

}  // namespace korvane
