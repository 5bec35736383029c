#pragma once
// The sample scene: 1920 x 1080 linear BT.2020 RGB in cd/m2, every value already
// rounded to half precision so that the OpenEXR and the TIFF copies carry the same
// picture. Top to bottom: a neutral ramp 0..4000, a black band with the moving
// highlight, the primaries and secondaries of BT.2020, DCI-P3 and BT.709 (each
// patch framed in black), skin tones, a D65 grey scale, and a hue sweep beside a
// black block.

#include <vector>

namespace korvane::samples {

inline constexpr int kWidth = 1920;
inline constexpr int kHeight = 1080;
inline constexpr int kFrames = 3;

struct ScenePlanes {
  std::vector<float> r, g, b;  // kWidth * kHeight, row-major
};

// Highlight of frame f: a neutral kHighlightSize square whose value is the largest of
// the whole sequence and differs per frame (4010, 4020, 4030).
inline constexpr int kHighlightSize = 24;
float highlightValue(int frame);
int highlightX(int frame);
int highlightY(int frame);

ScenePlanes renderScene(int frame);

// ST 2084 coding of a linear value in cd/m2 (10000 = 1.0) as a full-range 16-bit code.
unsigned pqCode16(float candela);

}  // namespace korvane::samples
