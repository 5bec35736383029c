/*
 * Gathers the values of one pixel from the analysis planes and formats them as a line of text.
 * readPixel() checks position and planes, fills a local reading and copies it out last, so a
 * failed call leaves the caller's reading as it was; formatReading() needs nothing but that
 * reading.
 */
#include "ui/pixel_inspector.h"

#include <cstdio>

#include "analysis/gamut_masks.h"
#include "convert/color_matrices.h"

namespace korvane {

namespace {

// Null for other primaries, which leaves hasRgb false and the R, G, B part out of the line.
const ColorMatrix* xyzToRgbOf(ColorPrimaries primaries) {
  switch (primaries) {
    case CP_709:
      return &kXyzToRgbMatrices[0];
    case CP_2020:
      return &kXyzToRgbMatrices[1];
    case CP_P3D65:
      return &kXyzToRgbMatrices[2];
    default:
      return nullptr;
  }
}

}  // namespace

bool readPixel(const ChartData& data, ColorPrimaries primaries, int x, int y, PixelReading& out) {
  if (x < 0 || y < 0 || x >= data.m_frameWidth || y >= data.m_frameHeight) return false;
  for (int c = 0; c < 3; ++c) {
    if (data.m_xyzPlane[c] == nullptr || data.m_yupvpPlane[c] == nullptr) return false;
  }
  // Planes are stored row by row: in a frame 1920 wide, pixel (10, 2) is at 10 + 2 * 1920 = 3850.
  const std::int64_t i = x + static_cast<std::int64_t>(y) * data.m_frameWidth;
  PixelReading r;
  r.x = x;
  r.y = y;
  r.X = data.m_xyzPlane[0][i];
  r.Y = data.m_xyzPlane[1][i];
  r.Z = data.m_xyzPlane[2][i];
  if (const ColorMatrix* m = xyzToRgbOf(primaries)) {
    const double s[3] = {r.X, r.Y, r.Z};
    double* d[3] = {&r.r, &r.g, &r.b};
    for (int row = 0; row < 3; ++row) *d[row] = (*m)[row][0] * s[0] + (*m)[row][1] * s[1] + (*m)[row][2] * s[2];
    r.hasRgb = true;
  }
  // Keep this order and single precision: another rounding could put a pixel on a triangle's edge
  // on the other side than the masks do.
  const float sum = (r.Y + r.X) + r.Z;
  r.cx = r.X / sum;
  r.cy = r.Y / sum;
  r.u = data.m_yupvpPlane[1][i];
  r.v = data.m_yupvpPlane[2][i];
  // Both tests follow the chart mode, so the verdict for a pixel can change with the mode although
  // its values do not.
  const bool upvp = data.m_chartMode == 2 || data.m_chartMode == 3;
  r.outside709 = upvp ? !insideGamut(kBt709Upvp, r.u, r.v) : !insideGamut(kBt709Xy, r.cx, r.cy);
  r.outsideP3 = upvp ? !insideGamut(kP3Upvp, r.u, r.v) : !insideGamut(kP3Xy, r.cx, r.cy);
  out = r;
  return true;
}

std::string formatReading(const PixelReading& p) {
  char rgb[96] = "";
  if (p.hasRgb) std::snprintf(rgb, sizeof rgb, "  R %.4f G %.4f B %.4f", p.r, p.g, p.b);
  char line[256];
  std::snprintf(line, sizeof line, "(%d, %d)%s  Y %.2f cd/m2  x %.4f y %.4f  u' %.4f v' %.4f  %s BT.709, %s DCI-P3", p.x,
                p.y, rgb, static_cast<double>(p.Y), static_cast<double>(p.cx), static_cast<double>(p.cy),
                static_cast<double>(p.u), static_cast<double>(p.v), p.outside709 ? "outside" : "inside",
                p.outsideP3 ? "outside" : "inside");
  return line;
}

}  // namespace korvane
