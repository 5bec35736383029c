/*
 * Turns rows of a coded Y'CbCr frame into linear light: chroma is upsampled where needed, the
 * matrix writes R'G'B' into the caller's rows, and the curve then runs there in place. prepare
 * comes first and keeps only pointers. Each thread works in its own slice of one scratch vector,
 * so fitTeam, which may move that vector, must not run beside rows.
 */
#include "convert/ycbcr_rows.h"

#include <omp.h>

#include "convert/pq_linear_rows.h"
#include "core/parallel.h"

namespace korvane {

void YCbCrLinearRows::prepare(const Frame& coded, const ConvertChromaUp* chromaUp, const ColorTransformGeneric& toRgb,
                              const TransferFunction& curve) {
  m_coded = &coded;
  m_chromaUp = chromaUp;
  m_toRgb = &toRgb;
  m_curve = &curve;
  m_pq = dynamic_cast<const TransferFunctionPQ*>(&curve);
  // Zero makes fitTeam size the scratch again, as the stride may have changed while the team has
  // not.
  m_threads = 0;
  m_scratchStride = chromaUp != nullptr ? 2 * std::int64_t{coded.m_planeWidth[0]} + coded.m_planeWidth[1] : 0;
  fitTeam();
}

void YCbCrLinearRows::fitTeam() {
  const std::int64_t team = threadCount();
  if (team <= m_threads) return;
  m_threads = team;
  m_scratch.resize(static_cast<std::size_t>(m_threads * m_scratchStride));
}

bool YCbCrLinearRows::rows(std::int64_t first, std::int64_t last, const RowTarget& dst) const {
  const std::int64_t thread = omp_get_thread_num();
  if (m_coded == nullptr || thread >= m_threads) return false;
  const Frame& coded = *m_coded;
  const std::int64_t width = coded.m_planeWidth[0];
  float* const scratch = m_scratch.data() + thread * m_scratchStride;
  for (std::int64_t y = first; y < last; ++y) {
    const std::int64_t o = y * width;
    const float* s[3] = {coded.m_floatPlane[0] + o, scratch, scratch + width};
    if (m_chromaUp != nullptr) {
      for (int c = 1; c < 3; ++c) m_chromaUp->upsampleRow(coded, c, y, scratch + 2 * width, scratch + (c - 1) * width);
    } else {
      s[1] = coded.m_floatPlane[1] + o;
      s[2] = coded.m_floatPlane[2] + o;
    }
    // Target rows count from first, so row first lands at offset 0.
    float* const d[3] = {dst.f[0] + (y - first) * dst.stride, dst.f[1] + (y - first) * dst.stride,
                         dst.f[2] + (y - first) * dst.stride};
    m_toRgb->transformFloats(s, d, 0, width);
    for (int c = 0; c < 3; ++c) {
      if (m_pq != nullptr) {
        pqToLinearRun(*m_pq, d[c], d[c], width);
      } else {
        for (std::int64_t x = 0; x < width; ++x) d[c][x] = m_curve->toLinearValue(d[c][x]);
      }
    }
  }
  return true;
}

}  // namespace korvane
