/*
 * Doubles chroma in one or two passes that share one interpolator. For 4:2:0 a vertical pass first
 * fills m_columns with the chroma at luma height, and the horizontal pass then reads from there;
 * for 4:2:2 the horizontal pass reads the source plane directly. The two chroma planes take turns
 * in m_columns, so two convert calls on one object must not overlap.
 */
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

}  // namespace

ConvertChromaUp::ConvertChromaUp(const Frame& source, int filter, ChromaSiting siting)
    : m_filter(filter == kChromaUpsampleLinear ? kChromaUpsampleLinear : kChromaUpsampleFourTap),
      m_siting(siting),
      m_columns(static_cast<std::size_t>(std::max<std::int64_t>(
          0, static_cast<std::int64_t>(source.m_planeWidth[1]) * source.m_planeHeight[0]))) {}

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
  // The vertical pass writes cw * h floats into m_columns, so its size must match exactly. 4:2:2
  // frames are held to the same size although they skip that pass.
  if (!luma && (cw <= 0 || ch <= 0 || static_cast<std::int64_t>(m_columns.size()) != cw * h)) return;
  out.m_frameIndex = inp.m_frameIndex;
  out.m_holdsFrame = 1;
  const auto plane = static_cast<std::size_t>(w * h);
  std::memcpy(out.m_floatPlane[0], inp.m_floatPlane[0], plane * sizeof(float));
  if (luma) {
    // One fill clears both chroma planes, which relies on plane 2 following plane 1 directly in
    // memory.
    std::fill(out.m_floatPlane[1], out.m_floatPlane[1] + 2 * plane, 0.0f);
    return;
  }

  const Taps& taps = m_filter == kChromaUpsampleLinear ? kLinear : kFourTap;
  const bool vertical = inp.m_chroma == CF_420;
  float* columns = m_columns.data();
  for (int c = 1; c < 3; ++c) {
    const float* src = inp.m_floatPlane[c];
    float* dst = out.m_floatPlane[c];
    const float* rows = src;
    if (vertical) {
      parallelRows(h, [&](std::int64_t y) {
        // Column x starts at src + x and steps by cw. Rows of m_columns are disjoint between
        // tasks, but all must be finished before the horizontal pass reads them.
        float* line = columns + y * cw;
        for (std::int64_t x = 0; x < cw; ++x) line[x] = upsampled(src + x, ch, cw, y, m_siting.verticalCosited, taps);
      });
      rows = columns;
    }
    parallelRows(h, [&](std::int64_t y) {
      const float* line = rows + y * cw;
      float* o = dst + y * w;
      for (std::int64_t x = 0; x < w; ++x) o[x] = upsampled(line, cw, 1, x, m_siting.horizontalCosited, taps);
    });
  }
}

}  // namespace korvane
