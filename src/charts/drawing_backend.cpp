#include "charts/drawing_backend.h"

namespace korvane {

void PointCloud::resize(std::size_t count, int dims) {
  m_dims = dims;
  m_count = count;
  // Grow only: shrinking and regrowing would refill the storage on every frame.
  if (m_positions.size() < count * dims) m_positions.resize(count * dims);
  if (m_colours.size() < count * 3) m_colours.resize(count * 3);
}

}  // namespace korvane
