#pragma once
// The benchmark scene shared by the conversion and report benchmarks: graded BT.2020
// light in cd/m2 (hue around the frame, saturation across it, luminance from black to
// 4000 down it, so that the gamut and level tests see every outcome), written once per
// run as a 1920 x 1080 half-float OpenEXR picture and as a 16-bit PQ TIFF picture.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace korvane::bench {

inline constexpr int kWidth = 1920;
inline constexpr int kHeight = 1080;

struct Sequences {
  Sequences() {
    const std::size_t n = static_cast<std::size_t>(kWidth) * kHeight;
    std::vector<float> rgb[3];
    for (auto& p : rgb) p.resize(n);
    std::vector<std::uint16_t> codes(n * 3);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const double hue = 6.283185307179586 * x / kWidth;
        const double sat = 0.2 + 0.8 * ((y * 7 + x) % 97) / 96.0;
        const double lum = 4000.0 * std::pow(static_cast<double>(y) / (kHeight - 1), 3.0);
        const double v[3] = {lum * (1.0 + sat * std::cos(hue)) / 2, lum * (1.0 + sat * std::cos(hue - 2.094)) / 2,
                             lum * (1.0 + sat * std::cos(hue + 2.094)) / 2};
        const std::size_t i = static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x);
        for (int c = 0; c < 3; ++c) {
          rgb[c][i] = static_cast<float>(v[c]);
          const double p = std::pow(std::min(v[c] / 10000.0, 1.0), 0.1593017578125);
          const double e = std::pow((0.8359375 + 18.8515625 * p) / (1.0 + 18.6875 * p), 78.84375);
          codes[i * 3 + static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(std::lround(e * 65535.0));
        }
      }
    }
    exrPattern = dir.path() + "/bench_%05d.exr";
    exrFile = dir.path() + "/bench_00000.exr";
    tiffPattern = dir.path() + "/bench_%05d.tif";
    fixtures::writeExrRgb(exrFile, kWidth, kHeight, rgb[0], rgb[1], rgb[2], {}, fixtures::ExrPixel::Half);
    fixtures::writeTiff(dir.path() + "/bench_00000.tif", kWidth, kHeight, 16, fixtures::Endian::Little, 16, codes);
  }
  testing::TempDir dir;
  std::string exrPattern, exrFile, tiffPattern;
};

inline Sequences& sequences() {
  static Sequences s;
  return s;
}

}  // namespace korvane::bench
