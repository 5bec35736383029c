#include "convert/chroma_upsample.h"

#include <algorithm>
#include <cstring>

#include "core/parallel.h"

namespace korvane {

namespace {

// Taps on samples k-1, k, k+1, k+2 for the point half way between k and k+1, and on
// k-2, k-1, k, k+1 for the point a quarter before k (mirrored: a quarter after k).
struct Taps {
  double half[4];
  double quarter[4];
};

constexpr Taps kLinear{{0.0, 0.5, 0.5, 0.0}, {0.0, 0.25, 0.75, 0.0}};
// The weights of each set sum to 1 (-4 + 36 + 36 - 4 and -2 + 16 + 54 - 4 are both 64), so flat
// chroma keeps its level.
constexpr Taps kFourTap{{-4.0 / 64, 36.0 / 64, 36.0 / 64, -4.0 / 64}, {-2.0 / 64, 16.0 / 64, 54.0 / 64, -4.0 / 64}};

// Sample i of a line of n samples spaced `stride` apart, the edge repeated beyond it.
inline double at(const float* line, std::int64_t n, std::int64_t stride, std::int64_t i) {
  // Needs n >= 1, or the clamp's bounds would cross; convert turns away empty chroma planes before
  // coming here.
  i = std::clamp<std::int64_t>(i, 0, n - 1);
  return static_cast<double>(line[i * stride]);
}

// Output sample o (of the doubled line) from a chroma line of n samples.
inline float upsampled(const float* line, std::int64_t n, std::int64_t stride, std::int64_t o, bool cosited,
                       const Taps& t) {
  // For o = 5, k is 2: co-sited, the point lies half way between samples 2 and 3; midway, a
  // quarter after sample 2, so the quarter taps run backwards over samples 1 to 4.
  const std::int64_t k = o >> 1;
  double v;
  if (cosited) {
    if ((o & 1) == 0) return line[std::min(k, n - 1) * stride];
    v = ((t.half[0] * at(line, n, stride, k - 1) + t.half[1] * at(line, n, stride, k)) +
         t.half[2] * at(line, n, stride, k + 1)) +
        t.half[3] * at(line, n, stride, k + 2);
  } else if ((o & 1) == 0) {
    v = ((t.quarter[0] * at(line, n, stride, k - 2) + t.quarter[1] * at(line, n, stride, k - 1)) +
         t.quarter[2] * at(line, n, stride, k)) +
        t.quarter[3] * at(line, n, stride, k + 1);
  } else {
    v = ((t.quarter[3] * at(line, n, stride, k - 1) + t.quarter[2] * at(line, n, stride, k)) +
         t.quarter[1] * at(line, n, stride, k + 1)) +
        t.quarter[0] * at(line, n, stride, k + 2);
  }
  return static_cast<float>(v);
}

// ((t0 a + t1 b) + t2 c) + t3 d, as upsampled() sums the taps.
inline float filtered(const double (&t)[4], double a, double b, double c, double d) {
  return static_cast<float>(((t[0] * a + t[1] * b) + t[2] * c) + t[3] * d);
}

// Output row y of the vertical doubling, for every column of a plane of n rows of cw
// samples: upsampled() down each column, with the four rows it reads found once.
void verticalLine(const float* plane, std::int64_t cw, std::int64_t n, std::int64_t y, bool cosited, const Taps& t,
                  float* line) {
  const std::int64_t k = y >> 1;
  const auto rowAt = [&](std::int64_t i) { return plane + std::clamp<std::int64_t>(i, 0, n - 1) * cw; };
  if (cosited && (y & 1) == 0) {
    std::memcpy(line, rowAt(k), sizeof(float) * static_cast<std::size_t>(cw));
    return;
  }
  // The rows and taps in the order upsampled() sums them.
  const float* r[4];
  double taps[4];
  if (cosited) {
    for (int j = 0; j < 4; ++j) r[j] = rowAt(k - 1 + j), taps[j] = t.half[j];
  } else if ((y & 1) == 0) {
    for (int j = 0; j < 4; ++j) r[j] = rowAt(k - 2 + j), taps[j] = t.quarter[j];
  } else {
    for (int j = 0; j < 4; ++j) r[j] = rowAt(k - 1 + j), taps[j] = t.quarter[3 - j];
  }
  for (std::int64_t x = 0; x < cw; ++x) line[x] = filtered(taps, r[0][x], r[1][x], r[2][x], r[3][x]);
}

// The horizontal doubling of a line of cw samples into w: upsampled() at every output
// sample, the pairs whose taps all lie inside the line in one loop without the edge rule.
void horizontalLine(const float* line, std::int64_t cw, std::int64_t w, bool cosited, const Taps& t, float* out) {
  // Pairs 2k, 2k + 1 read samples k - 2 to k + 2 at most.
  const std::int64_t first = 2;
  const std::int64_t last = std::min(cw - 3, (w - 2) / 2);  // inclusive
  for (std::int64_t x = 0; x < std::min(w, 2 * first); ++x) out[x] = upsampled(line, cw, 1, x, cosited, t);
  if (cosited) {
    for (std::int64_t k = first; k <= last; ++k) {
      out[2 * k] = line[k];
      out[2 * k + 1] = filtered(t.half, line[k - 1], line[k], line[k + 1], line[k + 2]);
    }
  } else {
    for (std::int64_t k = first; k <= last; ++k) {
      out[2 * k] = filtered(t.quarter, line[k - 2], line[k - 1], line[k], line[k + 1]);
      const double mirrored[4] = {t.quarter[3], t.quarter[2], t.quarter[1], t.quarter[0]};
      out[2 * k + 1] = filtered(mirrored, line[k - 1], line[k], line[k + 1], line[k + 2]);
    }
  }
  for (std::int64_t x = std::max(2 * first, 2 * (last + 1)); x < w; ++x) out[x] = upsampled(line, cw, 1, x, cosited, t);
}

}  // namespace

ConvertChromaUp::ConvertChromaUp(const Frame& source, int filter, ChromaSiting siting)
    : m_filter(filter == kChromaUpsampleLinear ? kChromaUpsampleLinear : kChromaUpsampleFourTap),
      m_siting(siting),
      m_columns(static_cast<std::size_t>(
          std::max<std::int64_t>(0, static_cast<std::int64_t>(source.m_planeWidth[1]) * source.m_planeHeight[0]))) {}

void ConvertChromaUp::convert(Frame& out, const Frame& inp) const {
  if (!inp.m_holdsFloat || !out.m_holdsFloat || inp.m_floatData == nullptr || out.m_floatData == nullptr) return;
  if (inp.m_chroma != CF_420 && inp.m_chroma != CF_422 && inp.m_chroma != CF_400) return;
  const std::int64_t w = inp.m_planeWidth[0];
  const std::int64_t h = inp.m_planeHeight[0];
  const std::int64_t cw = inp.m_planeWidth[1];
  const std::int64_t ch = inp.m_planeHeight[1];
  for (int c = 0; c < 3; ++c) {
    if (out.m_planeWidth[c] != w || out.m_planeHeight[c] != h) return;
  }
  const bool luma = inp.m_chroma == CF_400;
  if (!luma && (cw <= 0 || ch <= 0 || static_cast<std::int64_t>(m_columns.size()) != cw * h)) return;
  out.m_frameIndex = inp.m_frameIndex;
  out.m_holdsFrame = 1;
  const auto plane = static_cast<std::size_t>(w * h);
  std::memcpy(out.m_floatPlane[0], inp.m_floatPlane[0], plane * sizeof(float));
  float* columns = m_columns.data();
  for (int c = 1; c < 3; ++c) {
    parallelRows(h, [&](std::int64_t y) { upsampleRow(inp, c, y, columns + y * cw, out.m_floatPlane[c] + y * w); });
  }
}

void ConvertChromaUp::upsampleRow(const Frame& inp, int c, std::int64_t y, float* line, float* out) const {
  const std::int64_t w = inp.m_planeWidth[0];
  if (inp.m_chroma == CF_400) {
    std::fill(out, out + w, 0.0f);
    return;
  }
  const std::int64_t cw = inp.m_planeWidth[1];
  const std::int64_t ch = inp.m_planeHeight[1];
  const Taps& taps = m_filter == kChromaUpsampleLinear ? kLinear : kFourTap;
  const float* src = inp.m_floatPlane[c];
  const float* row = src + y * cw;
  if (inp.m_chroma == CF_420) {
    verticalLine(src, cw, ch, y, m_siting.verticalCosited, taps, line);
    row = line;
  }
  horizontalLine(row, cw, w, m_siting.horizontalCosited, taps, out);
}

}  // namespace korvane
