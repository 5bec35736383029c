#pragma once
// Drops the points of a point array that cannot show, so that a redraw sends the
// renderer a fraction of one point per region pixel and still gives the same picture.
//
// A one-pixel point lands in the pixel floor(window x), floor(window y). The reducer
// finds that pixel in double precision from the very matrices OpenGL holds, with a
// bound on OpenGL's single-precision error and the sub-pixel snapping: a point farther
// than that from every pixel edge surely hits its pixel ("certain"), any other may hit
// one of up to four. With the depth test passing on less-or-equal, what a pixel finally
// shows is the last fragment at the least depth. So a point is dropped when in every
// pixel it may hit some certain point is surely nearer, or is later and surely not
// farther, or is later at the very same position; when the whole array shares one depth
// exactly (a flat chart seen without rotation: z and w do not depend on x and y), any
// later certain point in the pixel hides it. Points surely outside the view volume, or
// with a coordinate that is not finite, are dropped too. Kept points keep their order.
// Parallel over blocks of points; the result does not depend on the split.

#include <cstdint>
#include <vector>

#include "charts/drawing_backend.h"

namespace korvane {

struct ViewTransform {
  float m_modelView[16];  // OpenGL's column-major matrices
  float m_projection[16];
  int m_viewport[4];       // x, y, width, height in pixels
  int m_subpixelBits = 4;  // of the renderer's rasteriser (the OpenGL minimum is 4)
};

// Where a point may land: pixel `cell` (span 0 x 0) or the 2 x 1, 1 x 2 or 2 x 2 block
// from it, with the lower bound of its window depth.
struct PointLanding {
  std::uint32_t cell;
  float depthLow;
  std::uint8_t spanX;
  std::uint8_t spanY;
  std::uint8_t kind;
};

class PointReducer {
 public:
  // Writes into `out` the points of `in` that can change the picture, in their order.
  void reduce(const PointCloud& in, const ViewTransform& view, PointCloud& out);

 private:
  // Landings of the last call; the flat case works them out again instead.
  std::vector<PointLanding> m_landings;
  // Per pixel, the nearest certain point as (upper depth bound bits << 32) | ~index, so
  // that the least key is the nearest point and, among equals, the last one (in the flat
  // case the depth bits are 0: the last point).
  std::vector<std::uint64_t> m_nearest;
  std::vector<std::uint8_t> m_keep;
  std::vector<std::size_t> m_blockKept;  // kept points per block of points, then offsets
};

}  // namespace korvane
