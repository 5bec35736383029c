#pragma once
// Fixtures of the files only the library-backed readers read, written and decoded by
// the reference libraries: OpenEXR files of any compression, tiled (with mip or rip
// levels), multi-part, deep, with any data window, luminance/chroma; TIFF files of any
// compression, tiled, planar, greyscale, floating point. Writers throw
// std::runtime_error when the library refuses the file.

#include <string>
#include <vector>

#include "support/image_fixtures.h"

namespace korvane::fixtures {

// ---- OpenEXR ----------------------------------------------------------------

struct ExrPart {
  std::string name;                  // the part's name; empty in a single-part file
  std::string view;                  // the part's view (a stereo file's "left", "right"), or none
  std::vector<ExrChannel> channels;  // samples over the data window, row after row
  ExrPixel pixel = ExrPixel::Half;
  int compression = 0;               // Imf::Compression code
  int dataWindow[4] = {0, 0, 0, 0};  // xMin, yMin, xMax, yMax
  int displayWindow[4] = {0, 0, 0, 0};
  int tileSize = 0;   // 0: scan lines; else square tiles of this size
  int levelMode = 0;  // tiles: 0 one level, 1 mip map, 2 rip map (other levels hold 7.0)
  bool deep = false;  // a deep scan-line part, one sample per pixel of each channel
  std::vector<float> chromaticities;  // 8 values (xy of R, G, B, white), or none
};

// A part whose data window and display window are both 0, 0 .. width-1, height-1.
ExrPart exrPart(int width, int height, std::vector<ExrChannel> channels, ExrPixel pixel, int compression = 0);

// One part: a single-part file; more: a multi-part file.
void writeExrParts(const std::string& path, const std::vector<ExrPart>& parts);

// Y, RY and BY (chroma at half resolution) from R, G, B, by Imf::RgbaOutputFile.
void writeExrLuminanceChroma(const std::string& path, int width, int height, const std::vector<float>& r,
                             const std::vector<float>& g, const std::vector<float>& b, int compression);

// The channels `names` of part `part` as the library decodes them into floats, over
// the data window.
std::vector<std::vector<float>> readExrPartReference(const std::string& path, int part,
                                                     const std::vector<std::string>& names);

// R, G and B as Imf::RgbaInputFile decodes the file, over the data window.
std::vector<std::vector<float>> readExrRgbaReference(const std::string& path);

// ---- TIFF -------------------------------------------------------------------

struct TiffLayout {
  int compression = 1;  // 1 none, 5 LZW, 8 Deflate, 32773 PackBits, 50000 ZSTD
  int predictor = 1;    // 1 none, 2 horizontal, 3 floating point
  int tileSize = 0;     // 0: strips of rowsPerStrip rows; else square tiles
  int rowsPerStrip = 0;  // 0: one strip
  int planar = 1;       // 1 chunky, 2 one plane per sample
  int sampleFormat = 1;  // 1 unsigned, 2 signed, 3 floating point
  int bits = 8;
  int samplesPerPixel = 3;
  int photometric = 2;  // 2 RGB, 1 black is zero
  Endian endian = Endian::Little;
};

// `samples`: width * height * samplesPerPixel values, interleaved, row after row;
// codes for integer files, values for floating-point ones (16-bit: rounded to half).
void writeTiffLayout(const std::string& path, int width, int height, const std::vector<double>& samples,
                     const TiffLayout& layout);

// The samples as libtiff decodes them (scan lines or tiles), interleaved, halves widened.
std::vector<double> readTiffLayoutReference(const std::string& path);

}  // namespace korvane::fixtures
