#include "charts/point_reducer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "charts/parallel_blocks.h"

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

enum Kind : std::uint8_t { kInvisible, kUndecided, kCertain, kSpan };

inline std::uint32_t bitsOf(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}
inline float floatOf(std::uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

// A non-negative double bound rounded outwards to single precision (depths lie in [0, 1]).
inline float floatAbove(double v) {
  const float f = static_cast<float>(v);
  return static_cast<double>(f) < v ? floatOf(bitsOf(f) + 1) : f;
}
inline float floatBelow(double v) {
  const float f = static_cast<float>(v);
  return static_cast<double>(f) > v ? floatOf(bitsOf(f) - 1) : f;
}

constexpr std::uint64_t kNoPoint = ~std::uint64_t{0};

// The constants of the landing test.
struct Constants {
  double m[16];
  double bound[16];
  double clipError, snap, halfW, halfH, originX, originY, width, height;
  std::uint32_t rowLength;
  int dims;
};

using Landing = PointLanding;

// Where a point may land; for a certain point also the key of its pixel.
[[gnu::always_inline]] inline Landing land(const Constants& k, const float* p, std::uint32_t index,
                                           std::uint64_t& key) {
  Landing l{0, 0.0f, 0, 0, kInvisible};
  const double x = p[0];
  const double y = p[1];
  const double z = k.dims == 3 ? p[2] : 0.0;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return l;
  const double* t = k.m;
  const double* b = k.bound;
  const double ax = std::fabs(x);
  const double ay = std::fabs(y);
  const double az = std::fabs(z);
  const double cw = t[3] * x + t[7] * y + t[11] * z + t[15];
  const double errW = k.clipError * (b[3] * ax + b[7] * ay + b[11] * az + b[15]);
  if (cw + errW < 0.0) return l;  // behind the eye: clipped
  if (cw - errW <= 0.0) {         // too close to the eye plane to tell
    l.kind = kUndecided;
    return l;
  }
  const double inverse = 1.0 / cw;
  const double inverseLow = 1.0 / (cw - errW);
  const double nx = (t[0] * x + t[4] * y + t[8] * z + t[12]) * inverse;
  const double ny = (t[1] * x + t[5] * y + t[9] * z + t[13]) * inverse;
  const double nz = (t[2] * x + t[6] * y + t[10] * z + t[14]) * inverse;
  const double ex = (k.clipError * (b[0] * ax + b[4] * ay + b[8] * az + b[12]) + std::fabs(nx) * errW) * inverseLow;
  const double ey = (k.clipError * (b[1] * ax + b[5] * ay + b[9] * az + b[13]) + std::fabs(ny) * errW) * inverseLow;
  const double ez = (k.clipError * (b[2] * ax + b[6] * ay + b[10] * az + b[14]) + std::fabs(nz) * errW) * inverseLow;
  const double wx = (nx + 1.0) * k.halfW;
  const double wy = (ny + 1.0) * k.halfH;
  const double pixelX =
      (ex + 4.0 * kFloatEpsilon) * k.halfW + 4.0 * kFloatEpsilon * (std::fabs(wx) + k.originX + k.width) + k.snap;
  const double pixelY =
      (ey + 4.0 * kFloatEpsilon) * k.halfH + 4.0 * kFloatEpsilon * (std::fabs(wy) + k.originY + k.height) + k.snap;
  const double depth = 0.5 * (nz + 1.0);
  // The division and the depth-range step round twice more at magnitude 1.
  const double depthError = 0.5 * ez + 4.0 * kFloatEpsilon;
  if (depth - depthError > 1.0 || depth + depthError < 0.0) return l;  // beyond the near or far plane
  const double left = wx - pixelX;
  const double right = wx + pixelX;
  const double bottom = wy - pixelY;
  const double top = wy + pixelY;
  if (right < 0.0 || left > k.width || top < 0.0 || bottom > k.height) return l;  // beside the view
  if (!(left >= 0.0 && right < k.width && bottom >= 0.0 && top < k.height && depth - depthError >= 0.0 &&
        depth + depthError <= 1.0)) {
    l.kind = kUndecided;  // at an edge of the view volume
    return l;
  }
  const auto cx = static_cast<std::uint32_t>(left);
  const auto cy = static_cast<std::uint32_t>(bottom);
  l.cell = cy * k.rowLength + cx;
  l.spanX = static_cast<std::uint8_t>(static_cast<std::uint32_t>(right) - cx);
  l.spanY = static_cast<std::uint8_t>(static_cast<std::uint32_t>(top) - cy);
  l.depthLow = floatBelow(depth - depthError);
  if (l.spanX != 0 || l.spanY != 0) {
    l.kind = kSpan;
    return l;
  }
  l.kind = kCertain;
  key = (static_cast<std::uint64_t>(bitsOf(floatAbove(depth + depthError))) << 32) | (~index);
  return l;
}

// The flat case (one depth, w the same for every point): window x and y are affine in
// the model x and y, so a point needs no division.
struct FlatConstants {
  double sx[3];  // window x = sx[0] x + sx[1] y + sx[2]
  double sy[3];
  double ex[3];  // pixel error bound = ex[0] |x| + ex[1] |y| + ex[2] + ndcX * |ndc x|
  double ey[3];
  double ndcX, ndcY;  // per unit of |ndc|
  double fourEps, halfW, halfH, inverseHalfW, inverseHalfH, width, height;
  std::uint32_t rowLength;
};

[[gnu::always_inline]] inline Landing landFlat(const FlatConstants& k, const float* p, std::uint32_t index,
                                               std::uint64_t& key) {
  Landing l{0, 0.0f, 0, 0, kInvisible};
  const double x = p[0];
  const double y = p[1];
  if (!std::isfinite(x) || !std::isfinite(y)) return l;
  const double ax = std::fabs(x);
  const double ay = std::fabs(y);
  const double wx = k.sx[0] * x + k.sx[1] * y + k.sx[2];
  const double wy = k.sy[0] * x + k.sy[1] * y + k.sy[2];
  const double pixelX =
      k.ex[0] * ax + k.ex[1] * ay + k.ex[2] + k.ndcX * std::fabs(wx * k.inverseHalfW - 1.0) + k.fourEps * std::fabs(wx);
  const double pixelY =
      k.ey[0] * ax + k.ey[1] * ay + k.ey[2] + k.ndcY * std::fabs(wy * k.inverseHalfH - 1.0) + k.fourEps * std::fabs(wy);
  const double left = wx - pixelX;
  const double right = wx + pixelX;
  const double bottom = wy - pixelY;
  const double top = wy + pixelY;
  if (right < 0.0 || left > k.width || top < 0.0 || bottom > k.height) return l;
  if (!(left >= 0.0 && right < k.width && bottom >= 0.0 && top < k.height)) {
    l.kind = kUndecided;
    return l;
  }
  const auto cx = static_cast<std::uint32_t>(left);
  const auto cy = static_cast<std::uint32_t>(bottom);
  l.cell = cy * k.rowLength + cx;
  l.spanX = static_cast<std::uint8_t>(static_cast<std::uint32_t>(right) - cx);
  l.spanY = static_cast<std::uint8_t>(static_cast<std::uint32_t>(top) - cy);
  if (l.spanX != 0 || l.spanY != 0) {
    l.kind = kSpan;
    return l;
  }
  l.kind = kCertain;
  key = ~index;
  return l;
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
  if (m_nearest.size() < cells) m_nearest.resize(cells);
  if (m_keep.size() < n) m_keep.resize(n);
  std::uint64_t* nearest = m_nearest.data();
  constexpr std::int64_t kFillBlock = 1 << 16;
  parallelBlocks((static_cast<std::int64_t>(cells) + kFillBlock - 1) / kFillBlock, [&](std::int64_t b) {
    std::fill(nearest + b * kFillBlock,
              nearest + std::min<std::int64_t>(static_cast<std::int64_t>(cells), (b + 1) * kFillBlock), kNoPoint);
  });

  double mv[16];
  double proj[16];
  double absMv[16];
  double absProj[16];
  double m[16];      // projection * model-view
  double bound[16];  // |projection| * |model-view|
  for (int i = 0; i < 16; ++i) {
    mv[i] = view.m_modelView[i];
    proj[i] = view.m_projection[i];
    absMv[i] = std::fabs(mv[i]);
    absProj[i] = std::fabs(proj[i]);
  }
  multiply(proj, mv, m);
  multiply(absProj, absMv, bound);

  // z and w independent of x and y, and every z 0: one depth for the whole array,
  // whichever order OpenGL evaluates the products in (they are exact zeros).
  const bool oneDepth = dims == 2 && mv[2] == 0.0 && mv[6] == 0.0 && mv[3] == 0.0 && mv[7] == 0.0 && proj[2] == 0.0 &&
                        proj[6] == 0.0 && proj[3] == 0.0 && proj[7] == 0.0;

  // OpenGL evaluates model-view and projection (or their product) in single precision:
  // two four-term sums, each off by at most 4 roundings of the sum of the magnitudes of
  // its terms (less with fused multiply-adds). 10 roundings of |projection| |model-view|
  // |v| bound both stages with a margin.
  const double clipError = 10.0 * kFloatEpsilon;
  const double snap = std::ldexp(1.0, -std::max(1, view.m_subpixelBits));
  const double halfW = 0.5 * static_cast<double>(width);
  const double halfH = 0.5 * static_cast<double>(height);
  const double originX = std::fabs(static_cast<double>(view.m_viewport[0]));
  const double originY = std::fabs(static_cast<double>(view.m_viewport[1]));
  const double w64 = static_cast<double>(width);
  const double h64 = static_cast<double>(height);

  Constants constants{};
  std::copy_n(m, 16, constants.m);
  std::copy_n(bound, 16, constants.bound);
  constants.clipError = clipError;
  constants.snap = snap;
  constants.halfW = halfW;
  constants.halfH = halfH;
  constants.originX = originX;
  constants.originY = originY;
  constants.width = w64;
  constants.height = h64;
  constants.rowLength = static_cast<std::uint32_t>(width);
  constants.dims = dims;

  if (!oneDepth && m_landings.size() < n) m_landings.resize(n);

  // In the flat case the one depth decides for all points whether they can show.
  FlatConstants flat{};
  Kind flatKind = kCertain;
  if (oneDepth) {
    const double cw = m[15];
    const double errW = clipError * bound[15];
    const double depth = 0.5 * (m[14] / cw + 1.0);
    const double depthError =
        0.5 * (clipError * bound[14] + std::fabs(m[14] / cw) * errW) / (cw - errW) + 4.0 * kFloatEpsilon;
    if (cw + errW < 0.0 || depth - depthError > 1.0 || depth + depthError < 0.0) {
      flatKind = kInvisible;
    } else if (cw - errW <= 0.0 || depth - depthError < 0.0 || depth + depthError > 1.0) {
      flatKind = kUndecided;
    } else {
      const double inverse = 1.0 / cw;
      const double inverseLow = 1.0 / (cw - errW);
      flat.sx[0] = m[0] * inverse * halfW;
      flat.sx[1] = m[4] * inverse * halfW;
      flat.sx[2] = (m[12] * inverse + 1.0) * halfW;
      flat.sy[0] = m[1] * inverse * halfH;
      flat.sy[1] = m[5] * inverse * halfH;
      flat.sy[2] = (m[13] * inverse + 1.0) * halfH;
      const double cx = clipError * inverseLow * halfW;
      const double cy = clipError * inverseLow * halfH;
      flat.ex[0] = cx * bound[0];
      flat.ex[1] = cx * bound[4];
      flat.ex[2] = cx * bound[12] + 4.0 * kFloatEpsilon * (2.0 * halfW + originX + w64) + snap;
      flat.ey[0] = cy * bound[1];
      flat.ey[1] = cy * bound[5];
      flat.ey[2] = cy * bound[13] + 4.0 * kFloatEpsilon * (2.0 * halfH + originY + h64) + snap;
      flat.ndcX = errW * inverseLow * halfW;
      flat.ndcY = errW * inverseLow * halfH;
      flat.fourEps = 4.0 * kFloatEpsilon;
      flat.halfW = halfW;
      flat.halfH = halfH;
      flat.inverseHalfW = 1.0 / halfW;
      flat.inverseHalfH = 1.0 / halfH;
      flat.width = w64;
      flat.height = h64;
      flat.rowLength = static_cast<std::uint32_t>(width);
    }
  }

  const std::int64_t blocks = (static_cast<std::int64_t>(n) + kBlock - 1) / kBlock;
  const auto blockRange = [&](std::int64_t b) {
    return std::pair<std::size_t, std::size_t>(static_cast<std::size_t>(b * kBlock),
                                               std::min(n, static_cast<std::size_t>((b + 1) * kBlock)));
  };
  Landing* landings = m_landings.data();
  // The landing of point i; the flat case is cheap enough to work out twice, which saves
  // storing it.
  const auto landing = [&](const Constants& k, const FlatConstants& f, std::size_t i, std::uint64_t& key) {
    if (!oneDepth) return land(k, in.position(i), static_cast<std::uint32_t>(i), key);
    if (flatKind == kCertain) return landFlat(f, in.position(i), static_cast<std::uint32_t>(i), key);
    const float* p = in.position(i);
    return Landing{0, 0.0f, 0, 0, std::isfinite(p[0]) && std::isfinite(p[1]) ? flatKind : kInvisible};
  };
  const auto enter = [&](const Landing& l, std::uint64_t key) {
    // Least key wins; min is order-free, so the result does not depend on the split.
    std::atomic_ref<std::uint64_t> slot(nearest[l.cell]);
    std::uint64_t current = slot.load(std::memory_order_relaxed);
    while (key < current && !slot.compare_exchange_weak(current, key, std::memory_order_relaxed)) {
    }
  };
  // Each block runs backwards, and the blocks are dealt out last first: in the flat case
  // (the later point wins) a pixel's key is then mostly written once.
  parallelBlocks(blocks, [&](std::int64_t reversed) {
    const Constants k = constants;
    const FlatConstants f = flat;
    const auto [begin, end] = blockRange(blocks - 1 - reversed);
    const float* positions = in.m_positions.data();
    if (oneDepth && flatKind == kCertain) {
      for (std::size_t i = end; i-- > begin;) {
        std::uint64_t key = kNoPoint;
        const Landing l = landFlat(f, positions + 2 * i, static_cast<std::uint32_t>(i), key);
        if (l.kind == kCertain) enter(l, key);
      }
      return;
    }
    for (std::size_t i = end; i-- > begin;) {
      std::uint64_t key = kNoPoint;
      const Landing l = landing(k, f, i, key);
      if (!oneDepth) landings[i] = l;
      if (l.kind == kCertain) enter(l, key);
    }
  });

  // Whether the nearest certain point of a pixel hides point i of lower depth bound low.
  const auto hides = [&](std::uint64_t key, std::size_t i, float low) {
    if (key == kNoPoint) return false;
    const std::size_t at = ~static_cast<std::uint32_t>(key);
    if (oneDepth) return at > i;
    const float high = floatOf(static_cast<std::uint32_t>(key >> 32));
    return high < low || (at > i && high <= low);
  };
  if (m_blockKept.size() < static_cast<std::size_t>(blocks) + 1)
    m_blockKept.resize(static_cast<std::size_t>(blocks) + 1);
  std::uint8_t* keep = m_keep.data();
  parallelBlocks(blocks, [&](std::int64_t block) {
    const Constants k = constants;
    const FlatConstants f = flat;
    const auto [begin, end] = blockRange(block);
    std::size_t kept = 0;
    const float* positions = in.m_positions.data();
    for (std::size_t i = begin; i < end; ++i) {
      std::uint64_t unused;
      const Landing l =
          oneDepth ? (flatKind == kCertain ? landFlat(f, positions + 2 * i, 0, unused) : landing(k, f, i, unused))
                   : landings[i];
      bool hidden = false;
      if (l.kind == kInvisible) {
        hidden = true;
      } else if (l.kind == kCertain) {
        const std::uint64_t key = nearest[l.cell];
        const std::size_t at = ~static_cast<std::uint32_t>(key);
        hidden = at != i && hides(key, i, l.depthLow);
        // At the very position of the nearest point drawn later: the same depth, and later.
        if (!hidden && at > i) hidden = std::memcmp(in.position(at), in.position(i), sizeof(float) * dims) == 0;
      } else if (l.kind == kSpan) {
        hidden = true;
        for (std::uint32_t dy = 0; dy <= l.spanY && hidden; ++dy) {
          for (std::uint32_t dx = 0; dx <= l.spanX && hidden; ++dx) {
            hidden = hides(nearest[l.cell + dy * static_cast<std::uint32_t>(width) + dx], i, l.depthLow);
          }
        }
      }
      keep[i] = hidden ? 0 : 1;
      kept += hidden ? 0 : 1;
    }
    m_blockKept[static_cast<std::size_t>(block) + 1] = kept;
  });

  // Compaction in order: each block copies its kept points to its offset.
  m_blockKept[0] = 0;
  for (std::int64_t b = 0; b < blocks; ++b) m_blockKept[b + 1] += m_blockKept[b];
  out.resize(m_blockKept[static_cast<std::size_t>(blocks)], dims);
  parallelBlocks(blocks, [&](std::int64_t block) {
    const auto [begin, end] = blockRange(block);
    std::size_t o = m_blockKept[static_cast<std::size_t>(block)];
    for (std::size_t i = begin; i < end; ++i) {
      if (!keep[i]) continue;
      std::copy_n(in.position(i), dims, out.m_positions.data() + o * dims);
      std::copy_n(in.colour(i), 3, out.m_colours.data() + o * 3);
      ++o;
    }
  });
}

}  // namespace korvane
