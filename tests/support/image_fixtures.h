#pragma once
// Picture fixtures written and decoded by the reference libraries (OpenEXR, libtiff),
// so that our readers are compared with an independent decoding of the same file.
// Every writer throws std::runtime_error when the library refuses the file.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace korvane::fixtures {

// ---- OpenEXR ----------------------------------------------------------------

enum class ExrPixel { Half, Float };

struct ExrChannel {
  std::string name;
  std::vector<float> samples;  // width * height, row after row
  int pixelType = -1;          // Imf::PixelType code (0 UINT, 1 HALF, 2 FLOAT); -1: the file's
};

// What may differ from the plain file (scan lines, no compression, increasing Y,
// data window and display window at 0,0).
struct ExrVariation {
  int compression = 0;  // Imf::Compression code: 0 none, 3 ZIP, ...
  int lineOrder = 0;    // Imf::LineOrder code: 0 increasing Y, 1 decreasing Y
  int dataWindowX = 0;  // origin of the data window
  int dataWindowY = 0;
  std::vector<std::pair<std::string, std::string>> stringAttributes;
  std::vector<std::pair<std::string, float>> floatAttributes;
  // Red, green, blue and white x, y of a chromaticities attribute, when not empty.
  std::vector<float> chromaticities;
};

// Channels may be given in any order; OpenEXR stores them sorted by name.
void writeExr(const std::string& path, int width, int height, const std::vector<ExrChannel>& channels,
              ExrPixel pixel, const ExrVariation& variation = {});

// R, G, B and, when `a` is not empty, A planes.
void writeExrRgb(const std::string& path, int width, int height, const std::vector<float>& r,
                 const std::vector<float>& g, const std::vector<float>& b, const std::vector<float>& a,
                 ExrPixel pixel, const ExrVariation& variation = {});

// A deterministic plane of width * height values in about [-2, 70): signed, fractional
// and a few exact half codes (0, 1, the smallest subnormal), distinct per seed.
std::vector<float> exrPattern(int width, int height, int seed);

struct ExrPicture {
  int width = 0;
  int height = 0;
  std::vector<std::string> names;           // file order
  std::vector<std::vector<float>> samples;  // per channel, as decoded by OpenEXR into float
};

// Decodes every channel of the file with Imf::InputFile into float planes.
ExrPicture readExrReference(const std::string& path);

// ---- TIFF -------------------------------------------------------------------

enum class Endian { Little, Big };

struct TiffVariation {
  int compression = 1;      // 1 none, 5 LZW, ...
  int samplesPerPixel = 3;  // interleaved samples of one pixel
  int photometric = 2;      // 2 RGB
  int sampleFormat = 0;     // SampleFormat written when not 0: 1 unsigned, 2 signed, 3 IEEE floating point
  // Descriptive entries as picture tools write them: ImageDescription, Software, DateTime
  // (ASCII), an ICC profile (UNDEFINED), XMP (BYTE), PageNumber (SHORT pair), XPosition,
  // WhitePoint, PrimaryChromaticities (RATIONAL) and private tags of the types BYTE,
  // SBYTE, UNDEFINED, SSHORT, SLONG, SRATIONAL, FLOAT, DOUBLE and IFD.
  bool descriptiveTags = false;
};

// `samples` holds width * height * samplesPerPixel values, interleaved, row after row;
// 8-bit files keep the low 8 bits of each. rowsPerStrip <= 0 means one strip.
void writeTiff(const std::string& path, int width, int height, int bits, Endian endian, int rowsPerStrip,
               const std::vector<std::uint16_t>& samples, const TiffVariation& variation = {});

// width * height * samplesPerPixel deterministic codes that use the full range of `bits`.
std::vector<std::uint16_t> tiffPattern(int width, int height, int bits, int seed, int samplesPerPixel = 3);

struct TiffPicture {
  int width = 0;
  int height = 0;
  int bits = 0;
  int samplesPerPixel = 0;
  std::vector<std::uint16_t> samples;  // interleaved, as decoded by libtiff
};

TiffPicture readTiffReference(const std::string& path);

// A floating-point picture: `samples` holds width * height * 3 values, interleaved R G B,
// stored as binary16 (bits 16) or binary32 (bits 32) with SampleFormat 3.
void writeTiffFloat(const std::string& path, int width, int height, int bits, Endian endian, int rowsPerStrip,
                    const std::vector<float>& samples, const TiffVariation& variation = {});

// The interleaved samples of a floating-point file as libtiff decodes them (binary16
// widened exactly by Imath).
std::vector<float> readTiffFloatReference(const std::string& path);

// ---- bytes ------------------------------------------------------------------

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> readBytes(const std::string& path);

}  // namespace korvane::fixtures
