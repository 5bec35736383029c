#pragma once
// The pixel inspector: what one frame pixel holds, read from the analysis planes of the
// converted frame (never from the 8-bit preview): its linear R, G, B in the source's own
// primaries (from X, Y, Z through the primaries' XYZ-to-RGB matrix; BT.709, BT.2020 and
// P3D65 sources), Y in cd/m2 (the unit of the linear source), CIE 1931 x, y as the
// masks compute them (x = X / s, y = Y / s, s = (Y + X) + Z in single precision), u', v'
// of the Y u'v' planes, and whether it lies outside BT.709 and DCI-P3 by the masks' test
// in the chart mode's coordinates (u'v' in modes 2 and 3, xy otherwise). The caller holds
// the frame lock while reading.

#include <string>

#include "analysis/chart_data.h"
#include "core/formats.h"

namespace korvane {

struct PixelReading {
  int x = 0;
  int y = 0;
  bool hasRgb = false;
  double r = 0.0, g = 0.0, b = 0.0;
  float X = 0.0f, Y = 0.0f, Z = 0.0f;
  float cx = 0.0f, cy = 0.0f;  // CIE 1931 x, y
  float u = 0.0f, v = 0.0f;    // CIE 1976 u', v'
  bool outside709 = false;
  bool outsideP3 = false;
};

// False, `out` unchanged, for a pixel outside the frame or a record without planes.
bool readPixel(const ChartData& data, ColorPrimaries primaries, int x, int y, PixelReading& out);

// One status line: "(x, y)  R 0.1800 G 0.1800 B 0.1800  Y 18.00 cd/m2  x 0.3127 y 0.3290
// u' 0.1978 v' 0.4683  inside BT.709, inside DCI-P3".
std::string formatReading(const PixelReading& reading);

}  // namespace korvane
