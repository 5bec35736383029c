/*
 * Writes small EXR and TIFF pictures through OpenEXR and libtiff, and decodes such files again
 * with the same libraries to give reference values. Sample vectors made by the pattern generators
 * or the caller go into a writer, which checks their size, lays them out for the library and
 * stores them; the readers return planar floats for EXR and interleaved samples for TIFF. The TIFF
 * writers share createTiff, which sets the tags before the first scan line, and the TIFF readers
 * share readTiffLines. Failures leave through fail as std::runtime_error, and a TIFF handle is
 * closed by its unique_ptr even then.
 */
#include "support/image_fixtures.h"

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace korvane::fixtures {

namespace {

// Throws on each call, so the statements after a guarded call run only when the check passed.
void fail(const std::string& what) { throw std::runtime_error(what); }

}  // namespace

// Builds the header and a frame buffer of pointers into the sample storage, then lets OpenEXR read
// through those pointers in writePixels. The sample counts are checked before the output file is
// created, so a channel of the wrong size leaves no file behind.
void writeExr(const std::string& path, int width, int height, const std::vector<ExrChannel>& channels,
              ExrPixel pixel, const ExrVariation& variation) {
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // Box2i corners are inclusive, hence the -1: an origin of -3 with width 10 spans x = -3 to 6.
  // The same box serves as display and data window, so both move together.
  const Imath::Box2i window(Imath::V2i(variation.dataWindowX, variation.dataWindowY),
                            Imath::V2i(variation.dataWindowX + width - 1, variation.dataWindowY + height - 1));
  Imf::Header header(window, window, 1.0f, Imath::V2f(0, 0), 1.0f,
                     static_cast<Imf::LineOrder>(variation.lineOrder),
                     static_cast<Imf::Compression>(variation.compression));
  for (const auto& [name, value] : variation.stringAttributes) header.insert(name, Imf::StringAttribute(value));
  for (const auto& [name, value] : variation.floatAttributes) header.insert(name, Imf::FloatAttribute(value));

  // Four x, y pairs are needed; with any other number of values, none included, the attribute is
  // left out without an error.
  if (variation.chromaticities.size() == 8) {
    const std::vector<float>& c = variation.chromaticities;
    Imf::addChromaticities(header, Imf::Chromaticities(Imath::V2f(c[0], c[1]), Imath::V2f(c[2], c[3]),
                                                       Imath::V2f(c[4], c[5]), Imath::V2f(c[6], c[7])));
  }

  // Sized for all channels up front because the frame buffer keeps raw pointers into the inner
  // vectors. They have to stay in place, and alive, until writePixels has returned.
  std::vector<std::vector<Imath::half>> halves(channels.size());
  std::vector<std::vector<unsigned int>> integers(channels.size());
  Imf::FrameBuffer buffer;
  for (std::size_t c = 0; c < channels.size(); ++c) {
    const ExrChannel& ch = channels[c];
    // A channel's own pixelType wins over the type given for the whole file, so one file can mix
    // HALF, FLOAT and UINT channels.
    const Imf::PixelType type = ch.pixelType >= 0 ? static_cast<Imf::PixelType>(ch.pixelType)
                                : pixel == ExrPixel::Half ? Imf::HALF
                                                          : Imf::FLOAT;
    if (ch.samples.size() != count) fail("writeExr: channel " + ch.name + " has the wrong number of samples");
    // The type in the header and the type of the slice below come from the same variable. They
    // have to agree, because OpenEXR does not convert pixel types when writing.
    header.channels().insert(ch.name, Imf::Channel(type));
    char* base = nullptr;
    std::size_t stride = 0;
    if (type == Imf::HALF) {
      halves[c].assign(ch.samples.begin(), ch.samples.end());
      base = reinterpret_cast<char*>(halves[c].data());
      stride = sizeof(Imath::half);
    } else if (type == Imf::UINT) {
      // UINT channels drop the sign and the fraction: -1.75 is stored as 1. The data pointer is
      // taken only after the loop, since push_back may move the storage while it grows.
      for (float v : ch.samples) integers[c].push_back(static_cast<unsigned int>(std::fabs(v)));
      base = reinterpret_cast<char*>(integers[c].data());
      stride = sizeof(unsigned int);
    } else {
      // Float samples are handed over without a copy. Slice wants a mutable pointer, but an output
      // file only reads through it, so the caller's data stays unchanged.
      base = reinterpret_cast<char*>(const_cast<float*>(ch.samples.data()));
      stride = sizeof(float);
    }
    // Slice::Make shifts the base so that the window's minimum corner falls on the first sample,
    // which lets the arrays start at index 0 for any data window origin. The strides are in bytes:
    // a HALF channel 10 pixels wide uses 2 and 20.
    buffer.insert(ch.name, Imf::Slice::Make(type, base, window, stride, stride * static_cast<std::size_t>(width)));
  }
  try {
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(buffer);
    // Writes height scan lines in the header's line order; with decreasing Y the library starts at
    // the bottom line and fetches it from the same buffer, so the samples need no reordering here.
    file.writePixels(height);
  } catch (const std::exception& e) {
    fail(std::string("writeExr: ") + e.what());
  }
}

void writeExrRgb(const std::string& path, int width, int height, const std::vector<float>& r,
                 const std::vector<float>& g, const std::vector<float>& b, const std::vector<float>& a,
                 ExrPixel pixel, const ExrVariation& variation) {
  // These channels leave pixelType at -1, so `pixel` decides their storage. The plane sizes are
  // checked by writeExr, which also rejects an alpha plane that is neither empty nor complete.
  std::vector<ExrChannel> channels = {{"R", r}, {"G", g}, {"B", b}};
  if (!a.empty()) channels.push_back({"A", a});
  writeExr(path, width, height, channels, pixel, variation);
}

// Runs a 32-bit linear congruential generator whose unsigned arithmetic wraps by definition, so
// the same arguments give the same plane on each run. Positions 3, 7 and 11 of each group of 16
// are overwritten with fixed values.
std::vector<float> exrPattern(int width, int height, int seed) {
  std::vector<float> v(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  std::uint32_t state = 0x9E3779B9u * static_cast<std::uint32_t>(seed + 1);
  for (std::size_t i = 0; i < v.size(); ++i) {
    // Advanced for fixed positions too, so the value at an index depends only on the seed and the
    // index.
    state = state * 1664525u + 1013904223u;
    switch (i % 16) {
      case 3:
        v[i] = 0.0f;
        break;
      case 7:
        v[i] = 1.0f;
        break;
      case 11:
        v[i] = std::ldexp(1.0f, -24);  // smallest half subnormal
        break;
      default:
        // The top 24 bits fit a float exactly and give a fraction in [0, 1), which is scaled to
        // [-2, 70). For example 2^23 gives 0.5, and 0.5 * 72 - 2 = 34.
        v[i] = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 72.0f - 2.0f;
    }
  }
  return v;
}

// Takes size and channel names from the header, then has OpenEXR convert the stored pixel types to
// float while reading.
ExrPicture readExrReference(const std::string& path) {
  ExrPicture picture;
  try {
    Imf::InputFile file(path.c_str());
    const Imath::Box2i dw = file.header().dataWindow();
    // The window is inclusive, so x from 5 to 14 is a width of 10. Its origin is used for reading
    // but not returned in the picture.
    picture.width = dw.max.x - dw.min.x + 1;
    picture.height = dw.max.y - dw.min.y + 1;
    const std::size_t count = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    Imf::FrameBuffer buffer;
    const Imf::ChannelList& list = file.header().channels();
    for (auto it = list.begin(); it != list.end(); ++it) picture.names.emplace_back(it.name());
    // All planes exist before the first slice is made, because the frame buffer points into them
    // and a later growth of the outer vector must not disturb that.
    picture.samples.resize(picture.names.size());
    for (std::size_t c = 0; c < picture.names.size(); ++c) {
      picture.samples[c].assign(count, 0.0f);
      buffer.insert(picture.names[c],
                    Imf::Slice::Make(Imf::FLOAT, picture.samples[c].data(), dw, sizeof(float),
                                     sizeof(float) * static_cast<std::size_t>(picture.width)));
    }
    file.setFrameBuffer(buffer);
    // The range is given in data window coordinates, not as 0 to height - 1, so files with a
    // shifted window are read completely.
    file.readPixels(dw.min.y, dw.max.y);
  } catch (const std::exception& e) {
    fail(std::string("readExrReference: ") + e.what());
  }
  return picture;
}

namespace {

// Deleter for unique_ptr, which does not call it for a null handle. For a file being written,
// TIFFClose also flushes pending data and writes the directory, so the file is complete only once
// the handle is gone.
struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

// Private tags of the types libtiff has no standard tag of, three values each.
constexpr ttag_t kPrivateTag = 65000;
// The position in this array sets the tag number: BYTE gets 65000 and IFD, the ninth, gets 65008.
// Reordering the entries changes which type each private tag has.
const TIFFDataType kPrivateTypes[] = {TIFF_BYTE,  TIFF_SBYTE,     TIFF_UNDEFINED, TIFF_SSHORT, TIFF_SLONG,
                                      TIFF_SRATIONAL, TIFF_FLOAT, TIFF_DOUBLE,    TIFF_IFD};

// Defines the private tags on this handle first, since libtiff refuses to set a tag it has no
// definition for, and then sets standard and private entries. It has to run before the handle is
// closed, when the directory is written.
void writeDescriptiveTags(TIFF* t) {
  // Static because the field definitions hold pointers to these names while the handle is still in
  // use after this function returns. Each call writes the same text into them.
  static char names[std::size(kPrivateTypes)][16];
  TIFFFieldInfo info[std::size(kPrivateTypes)];
  for (std::size_t i = 0; i < std::size(kPrivateTypes); ++i) {
    std::snprintf(names[i], sizeof names[i], "Private%zu", i);
    // TIFF_VARIABLE2 together with the pass-count flag (the second 1) means that TIFFSetField
    // expects a 32-bit count followed by a pointer, which is how the values are passed below.
    info[i] = {static_cast<ttag_t>(kPrivateTag + i), TIFF_VARIABLE2, TIFF_VARIABLE2, kPrivateTypes[i], FIELD_CUSTOM, 1, 1,
               names[i]};
  }
  if (TIFFMergeFieldInfo(t, info, static_cast<std::uint32_t>(std::size(info))) != 0) fail("writeTiff: private tags refused");
  TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, "A picture with every kind of descriptive entry");
  TIFFSetField(t, TIFFTAG_SOFTWARE, "korvane test fixtures");
  TIFFSetField(t, TIFFTAG_DATETIME, "2026:01:02 03:04:05");
  std::vector<std::uint8_t> icc(560);
  // A ramp that wraps at 256, so entry 20 is 260 - 256 = 4. It gives the entry recognisable bytes
  // but is no usable colour profile.
  for (std::size_t i = 0; i < icc.size(); ++i) icc[i] = static_cast<std::uint8_t>(i * 13);
  TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(icc.size()), icc.data());
  const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
  TIFFSetField(t, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(xmp.size()), xmp.data());
  TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(0), static_cast<std::uint16_t>(1));
  TIFFSetField(t, TIFFTAG_XPOSITION, 1.5f);
  float white[2] = {0.3127f, 0.329f};
  TIFFSetField(t, TIFFTAG_WHITEPOINT, white);
  float primaries[6] = {0.708f, 0.292f, 0.170f, 0.797f, 0.131f, 0.046f};
  TIFFSetField(t, TIFFTAG_PRIMARYCHROMATICITIES, primaries);
  // Three values of any of the types, taken from a buffer big enough for the widest and
  // meaningful as each (1.0f as a float, small and finite as a double).
  const std::uint32_t values[6] = {0x3F800000u, 0x3F800000u, 0x3F800000u, 0x3F800000u, 0x3F800000u, 0x3F800000u};
  // The 24 bytes of `values` are exactly three doubles, the widest type here; narrower types use
  // only the beginning of the buffer. Unlike the standard tags above, a refusal is reported with
  // the number of the type.
  for (std::size_t i = 0; i < std::size(kPrivateTypes); ++i) {
    if (TIFFSetField(t, static_cast<ttag_t>(kPrivateTag + i), std::uint32_t{3}, values) != 1) {
      fail("writeTiff: private tag of type " + std::to_string(kPrivateTypes[i]) + " refused");
    }
  }
}

// A file open for writing with the entries of a chunky picture set.
std::unique_ptr<TIFF, TiffCloser> createTiff(const std::string& path, int width, int height, int bits, Endian endian,
                                             int rowsPerStrip, const TiffVariation& variation) {
  // The mode letter fixes the byte order of the file: b for big-endian, l for little-endian.
  // Callers still supply samples in host order.
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(path.c_str(), endian == Endian::Big ? "wb" : "wl"));
  if (!tif) fail("writeTiff: cannot create " + path);
  TIFF* t = tif.get();
  // TIFFSetField is variadic, so nothing converts an argument to the type the tag expects. The
  // casts here and below have to match what libtiff fetches for each tag.
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(bits));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(variation.samplesPerPixel));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, static_cast<std::uint16_t>(variation.photometric));
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, static_cast<std::uint16_t>(PLANARCONFIG_CONTIG));
  TIFFSetField(t, TIFFTAG_COMPRESSION, static_cast<std::uint16_t>(variation.compression));
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(rowsPerStrip > 0 ? rowsPerStrip : height));
  // With 0 the tag is left out of the file, and readers fall back on the TIFF default, unsigned
  // integer.
  if (variation.sampleFormat != 0) TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, static_cast<std::uint16_t>(variation.sampleFormat));
  if (variation.descriptiveTags) writeDescriptiveTags(t);
  return tif;
}

}  // namespace

// Checks the arguments before createTiff opens the path, so a wrong bit depth or sample count does
// not overwrite an existing file. The rows then go out top to bottom through one reused buffer.
void writeTiff(const std::string& path, int width, int height, int bits, Endian endian, int rowsPerStrip,
               const std::vector<std::uint16_t>& samples, const TiffVariation& variation) {
  const int spp = variation.samplesPerPixel;
  const std::size_t rowSamples = static_cast<std::size_t>(width) * static_cast<std::size_t>(spp);
  if (bits != 8 && bits != 16) fail("writeTiff: bits must be 8 or 16");
  if (samples.size() != rowSamples * static_cast<std::size_t>(height)) fail("writeTiff: wrong number of samples");
  const auto tif = createTiff(path, width, height, bits, endian, rowsPerStrip, variation);
  // Rows are copied here because libtiff may swap bytes in the buffer it is given, and the
  // caller's samples are const.
  std::vector<std::uint8_t> row(rowSamples * static_cast<std::size_t>(bits / 8));
  for (int y = 0; y < height; ++y) {
    const std::uint16_t* src = samples.data() + rowSamples * static_cast<std::size_t>(y);
    if (bits == 8) {
      for (std::size_t i = 0; i < rowSamples; ++i) row[i] = static_cast<std::uint8_t>(src[i] & 0xFF);
    } else {
      std::memcpy(row.data(), src, rowSamples * 2);  // host order; libtiff swaps for the file
    }
    if (TIFFWriteScanline(tif.get(), row.data(), static_cast<std::uint32_t>(y), 0) < 0) fail("writeTiff: write failed");
  }
}

// Follows writeTiff but converts from float and sizes its rows for three samples a pixel, which
// matches the default samplesPerPixel that createTiff puts in the file.
void writeTiffFloat(const std::string& path, int width, int height, int bits, Endian endian, int rowsPerStrip,
                    const std::vector<float>& samples, const TiffVariation& variation) {
  const std::size_t rowSamples = static_cast<std::size_t>(width) * 3;
  if (bits != 16 && bits != 32) fail("writeTiffFloat: bits must be 16 or 32");
  if (samples.size() != rowSamples * static_cast<std::size_t>(height)) fail("writeTiffFloat: wrong number of samples");
  // Works on a copy so that the floating-point format replaces whatever sampleFormat the caller
  // set.
  TiffVariation floating = variation;
  floating.sampleFormat = SAMPLEFORMAT_IEEEFP;
  const auto tif = createTiff(path, width, height, bits, endian, rowsPerStrip, floating);
  std::vector<std::uint8_t> row(rowSamples * static_cast<std::size_t>(bits / 8));
  for (int y = 0; y < height; ++y) {
    const float* src = samples.data() + rowSamples * static_cast<std::size_t>(y);
    for (std::size_t i = 0; i < rowSamples; ++i) {
      if (bits == 16) {
        // The conversion rounds to the nearest binary16 value, and magnitudes too large for it
        // become infinity. 1.0f becomes the code 0x3C00.
        const std::uint16_t h = Imath::half(src[i]).bits();
        std::memcpy(row.data() + 2 * i, &h, 2);
      } else {
        std::memcpy(row.data() + 4 * i, src + i, 4);
      }
    }
    if (TIFFWriteScanline(tif.get(), row.data(), static_cast<std::uint32_t>(y), 0) < 0) {
      fail("writeTiffFloat: write failed");
    }
  }
}

std::vector<std::uint16_t> tiffPattern(int width, int height, int bits, int seed, int samplesPerPixel) {
  std::vector<std::uint16_t> v(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                               static_cast<std::size_t>(samplesPerPixel));
  // 8 bits give 255. Depths of 16 and more take the fixed mask, which also keeps the shift below
  // the width of the type.
  const std::uint32_t mask = bits >= 16 ? 0xFFFFu : (1u << bits) - 1u;
  std::uint32_t state = 0x85EBCA6Bu * static_cast<std::uint32_t>(seed + 1);
  for (std::size_t i = 0; i < v.size(); ++i) {
    // The code is cut from bit 12 upwards because the lowest bits of such a generator repeat after
    // short periods. The test for 29 comes first, so index 0 gets the maximum although it is also
    // a multiple of 31; index 31 gets 0.
    state = state * 1664525u + 1013904223u;
    // The extremes appear regularly so that a lost top bit or a wrong byte order shows.
    v[i] = static_cast<std::uint16_t>(i % 29 == 0 ? mask : i % 31 == 0 ? 0 : (state >> 12) & mask);
  }
  return v;
}

namespace {

// The scan lines of a file as libtiff decodes them, one after another, with the entries
// that say how to take them.
struct TiffLines {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 0, samplesPerPixel = 0, format = 0;
  // Distance in bytes between the starts of two lines in `bytes`; line y begins at lineBytes * y.
  std::size_t lineBytes = 0;
  std::vector<std::uint8_t> bytes;
};

// Shared by both TIFF readers; `what` names the calling reader in error messages. It reads plane 0
// only, which in a chunky file holds all samples of a pixel, and it needs a file in strips, since
// libtiff refuses scan lines of a tiled one.
TiffLines readTiffLines(const std::string& path, const std::string& what) {
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(path.c_str(), "r"));
  if (!tif) fail(what + ": cannot open " + path);
  TIFF* t = tif.get();
  TiffLines lines;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &lines.width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &lines.height);
  // The defaulted getter supplies the standard's value for an absent tag, so a file written
  // without SampleFormat reports 1, unsigned integer.
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &lines.bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &lines.samplesPerPixel);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &lines.format);
  lines.lineBytes = static_cast<std::size_t>(TIFFScanlineSize64(t));
  lines.bytes.resize(lines.lineBytes * lines.height);
  for (std::uint32_t y = 0; y < lines.height; ++y) {
    if (TIFFReadScanline(t, lines.bytes.data() + lines.lineBytes * y, y, 0) < 0) fail(what + ": read failed");
  }
  return lines;
}

}  // namespace

// Widens 8-bit samples and copies 16-bit ones, which libtiff has already put in host order. The
// sample format is not consulted, so the results are raw codes: a signed 8-bit -1 comes out as
// 255.
TiffPicture readTiffReference(const std::string& path) {
  const TiffLines lines = readTiffLines(path, "readTiffReference");
  if (lines.bits != 8 && lines.bits != 16) fail("readTiffReference: only 8 and 16 bits are decoded");
  TiffPicture picture;
  picture.width = static_cast<int>(lines.width);
  picture.height = static_cast<int>(lines.height);
  picture.bits = lines.bits;
  picture.samplesPerPixel = lines.samplesPerPixel;
  const std::size_t rowSamples = static_cast<std::size_t>(lines.width) * lines.samplesPerPixel;
  picture.samples.resize(rowSamples * lines.height);
  for (std::uint32_t y = 0; y < lines.height; ++y) {
    const std::uint8_t* row = lines.bytes.data() + lines.lineBytes * y;
    std::uint16_t* dst = picture.samples.data() + rowSamples * y;
    if (lines.bits == 8) {
      for (std::size_t i = 0; i < rowSamples; ++i) dst[i] = row[i];
    } else {
      std::memcpy(dst, row, rowSamples * 2);
    }
  }
  return picture;
}

// Accepts only files whose SampleFormat says IEEE floating point, so integer codes are not
// mistaken for binary16. Rows are taken as three samples per pixel, as writeTiffFloat lays them
// out.
std::vector<float> readTiffFloatReference(const std::string& path) {
  const TiffLines lines = readTiffLines(path, "readTiffFloatReference");
  if (lines.format != SAMPLEFORMAT_IEEEFP || (lines.bits != 16 && lines.bits != 32)) {
    fail("readTiffFloatReference: not a float file");
  }
  const std::size_t rowSamples = static_cast<std::size_t>(lines.width) * 3;
  std::vector<float> samples(rowSamples * lines.height);
  for (std::uint32_t y = 0; y < lines.height; ++y) {
    const std::uint8_t* row = lines.bytes.data() + lines.lineBytes * y;
    float* dst = samples.data() + rowSamples * y;
    for (std::size_t i = 0; i < rowSamples; ++i) {
      if (lines.bits == 16) {
        std::uint16_t code;
        std::memcpy(&code, row + 2 * i, 2);
        Imath::half half;
        half.setBits(code);
        dst[i] = static_cast<float>(half);
      } else {
        std::memcpy(dst + i, row + 4 * i, 4);
      }
    }
  }
  return samples;
}

// Replaces an existing file; an empty vector gives an empty file. A stream that could not be
// opened stays in its failed state through write, so the one test afterwards covers that case too.
void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("writeBytes: cannot write " + path);
}

std::vector<std::uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("readBytes: cannot open " + path);
  // Stream buffer iterators take the bytes unformatted, so whitespace and zero bytes are kept. An
  // empty file yields an empty vector.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace korvane::fixtures
