/*
 * Fills three byte masks over the whole picture: two mark with 1 the pixels outside a gamut
 * triangle, the third marks with 1 those whose luminance lies within two limits. Both update
 * functions first check the frame size and the mask, pick source planes by chart mode, then let
 * parallelRows run a row kernel through VectorClones. A row writes only its own stretch of a mask,
 * so rows need no locking.
 */
#include "analysis/gamut_masks.h"

#include <cstdint>

#include "analysis/vector_clones.h"
#include "core/parallel.h"

namespace korvane {

namespace {

// One row of both gamut masks from u', v'.
KORVANE_VECTOR_CLONES void gamutRowUpvp(const float* u, const float* v, std::int64_t width, std::uint8_t* m709,
                                        std::uint8_t* mP3) {
#pragma omp simd
  for (std::int64_t c = 0; c < width; ++c) {
    m709[c] = insideGamut(kBt709Upvp, u[c], v[c]) ? 0 : 1;
    mP3[c] = insideGamut(kP3Upvp, u[c], v[c]) ? 0 : 1;
  }
}

// One row of both gamut masks from CIE 1931 x, y formed from X, Y, Z.
KORVANE_VECTOR_CLONES void gamutRowXyz(const float* xs, const float* ys, const float* zs, std::int64_t width,
                                       std::uint8_t* m709, std::uint8_t* mP3) {
#pragma omp simd
  for (std::int64_t c = 0; c < width; ++c) {
    // A black pixel has s = 0, so x and y become 0 / 0 = NaN, the comparisons in insideGamut all
    // fail, and both masks get 1: black counts as outside here.
    const float s = (ys[c] + xs[c]) + zs[c];
    const float x = xs[c] / s;
    const float y = ys[c] / s;
    m709[c] = insideGamut(kBt709Xy, x, y) ? 0 : 1;
    mP3[c] = insideGamut(kP3Xy, x, y) ? 0 : 1;
  }
}

KORVANE_VECTOR_CLONES void rangeRow(const float* y, std::int64_t width, float lo, float hi, std::uint8_t* m) {
#pragma omp simd
  // Plain & evaluates both comparisons, so the vector loop has no branch. NaN gives 0, and so does
  // every pixel when lo is above hi.
  for (std::int64_t c = 0; c < width; ++c) m[c] = (lo <= y[c]) & (y[c] <= hi);
}

bool hasFrame(const ChartData& data) { return data.m_frameWidth > 0 && data.m_frameHeight > 0; }

}  // namespace

bool insideTriangle(Vec2 a, Vec2 b, Vec2 c, Vec2 p) {
  const Vec2 t[3] = {a, b, c};
  return insideGamut(t, p.x, p.y);
}

void updateGamutMasks(ChartData& data, int mode) {
  if (!hasFrame(data) || data.m_outside709Mask == nullptr || data.m_outsideP3Mask == nullptr) return;
  switch (mode) {
    case 0:
      if (data.m_analysisDone) return;
      if (data.m_xyzPlane[0] == nullptr || data.m_xyzPlane[1] == nullptr || data.m_xyzPlane[2] == nullptr) return;
      parallelRows(data.m_frameHeight, [&data](std::int64_t r) {
        // Planes and masks are packed without padding between rows, so one offset serves them all.
        const std::int64_t at = r * data.m_frameWidth;
        VectorClones<gamutRowXyz>::run(data.m_xyzPlane[0] + at, data.m_xyzPlane[1] + at, data.m_xyzPlane[2] + at,
                                       data.m_frameWidth, data.m_outside709Mask + at, data.m_outsideP3Mask + at);
      });
      return;
    case 2:
    case 3:
      if (mode == 2 && data.m_analysisDone) return;
      if (data.m_yupvpPlane[1] == nullptr || data.m_yupvpPlane[2] == nullptr) return;
      parallelRows(data.m_frameHeight, [&data](std::int64_t r) {
        const std::int64_t at = r * data.m_frameWidth;
        VectorClones<gamutRowUpvp>::run(data.m_yupvpPlane[1] + at, data.m_yupvpPlane[2] + at, data.m_frameWidth,
                                        data.m_outside709Mask + at, data.m_outsideP3Mask + at);
      });
      return;
    default:
      return;
  }
}

void updateRangeMask(ChartData& data, int mode) {
  if (!hasFrame(data) || data.m_rangeMask == nullptr) return;
  const float* yPlane = nullptr;
  switch (mode) {
    case 0:
      if (data.m_analysisDone) return;
      yPlane = data.m_xyzPlane[1];
      break;
    case 2:
      if (data.m_analysisDone) return;
      yPlane = data.m_yupvpPlane[0];
      break;
    case 1:
    case 3:
      yPlane = data.m_yupvpPlane[0];
      break;
    default:
      return;
  }
  if (yPlane == nullptr) return;
  // Limits are narrowed to the precision of the pixels: 0.1f equals a limit of 0.1 once both are
  // floats, but is slightly above 0.1 in double and would miss an upper limit.
  const float lo = static_cast<float>(data.m_rangeMin);
  const float hi = static_cast<float>(data.m_rangeMax);
  const std::int64_t width = data.m_frameWidth;
  std::uint8_t* mask = data.m_rangeMask;
  parallelRows(data.m_frameHeight, [=](std::int64_t r) {
    VectorClones<rangeRow>::run(yPlane + r * width, width, lo, hi, mask + r * width);
  });
}

}  // namespace korvane
