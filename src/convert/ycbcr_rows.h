#pragma once
// The Y'CbCr driver's linear-light rows for the one-pass conversion: from its coded
// frame (the codes as floats, in the reader's chroma format), row by row, chroma
// upsampled to 4:4:4 (ConvertChromaUp::upsampleRow), R'G'B' by the matrix
// (ColorTransformGeneric::transformFloats) and the source transfer function to linear
// light (for PQ its vector form, pq_linear_rows.h; otherwise toLinearValue): the very
// samples the stages give m_linearFrame, without the trips of the intermediate frames
// through memory. Scratch rows for a team of up to the thread count at prepare() or the
// last fitTeam(); a thread beyond it makes rows() refuse.

#include <cstdint>
#include <vector>

#include "convert/chroma_upsample.h"
#include "convert/color_transform.h"
#include "convert/full_size_pass.h"
#include "convert/transfer_function.h"

namespace korvane {

class YCbCrLinearRows final : public LinearRows {
 public:
  // `coded` 4:4:4, or the source of `chromaUp` (null for 4:4:4); all must outlive the rows.
  void prepare(const Frame& coded, const ConvertChromaUp* chromaUp, const ColorTransformGeneric& toRgb,
               const TransferFunction& curve);
  // Scratch for the team of threadCount(), from now on; allocates only when the team has grown.
  void fitTeam();
  bool rows(std::int64_t first, std::int64_t last, const RowTarget& dst) const override;

 private:
  const Frame* m_coded = nullptr;
  const ConvertChromaUp* m_chromaUp = nullptr;
  const ColorTransformGeneric* m_toRgb = nullptr;
  const TransferFunction* m_curve = nullptr;
  const TransferFunctionPQ* m_pq = nullptr;  // the curve, when it is PQ
  std::int64_t m_threads = 0;
  std::int64_t m_scratchStride = 0;  // per thread: two chroma rows and a chroma line
  mutable std::vector<float> m_scratch;
};

}  // namespace korvane
