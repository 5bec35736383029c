/*
 * Loads a numbered picture file into memory, has libtiff decode it from there, and spreads the
 * samples over three full-size planes of bytes, words or floats. readOneFrame opens and closes the
 * file; readOpenFile in between checks the tags, prepares the buffers and then decodes one strip
 * or tile at a time into a scratch block, which placeBlock copies to its place in the planes.
 * State owns the buffers and keeps them from frame to frame, while the inherited plane pointers
 * only point into them. libtiff reaches the bytes and reports errors through a MemoryFile, which
 * must outlive the TIFF handle.
 */
#include "input/input_tiff_lib.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/frame_file_name.h"
#include "core/picture_limits.h"
#include "input/file_bytes.h"
#include "input/half_float.h"
#include "input/reader_messages.h"

namespace korvane {

namespace {

constexpr ReaderMessages kReader{ReaderStream::kErr, "InputTIFFLib"};

// The largest block (strip or tile) libtiff may decode at once, and the largest single
// allocation it may make: a 65536-wide 16-bit RGBA strip of 2048 rows fits.
constexpr tmsize_t kMaxAllocation = tmsize_t{1} << 30;

// The client handle passed to libtiff's callbacks. It borrows the bytes that State's FileBytes
// loaded and also collects the error text that refusals quote.
struct MemoryFile {
  const std::uint8_t* data;
  toff_t size;
  toff_t at;
  std::string firstError;
};

// Gives fewer bytes than asked for at the end of the data: with size 100 and at 90, a request for
// 20 returns 10. The test for at >= size must come before the subtraction, which is unsigned and
// would wrap.
tmsize_t readProc(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  if (n <= 0 || f->at >= f->size) return 0;
  const toff_t count = std::min<toff_t>(static_cast<toff_t>(n), f->size - f->at);
  std::memcpy(buf, f->data + f->at, static_cast<std::size_t>(count));
  f->at += count;
  return static_cast<tmsize_t>(count);
}
tmsize_t writeProc(thandle_t, void*, tmsize_t) { return 0; }
// The offset is unsigned, so a backward seek arrives wrapped and the addition wraps it back: from
// 100, an offset of -20 gives 80. A position past the end is accepted here; readProc then returns
// 0.
toff_t seekProc(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  const toff_t base = whence == SEEK_CUR ? f->at : whence == SEEK_END ? f->size : 0;
  f->at = base + off;
  return f->at;
}
// Nothing to release: the bytes stay with State.
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<MemoryFile*>(h)->size; }
// Returning 0 declines memory mapping, so libtiff fetches its data through readProc.
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

// Keeps the first message, since later ones tend to be consequences of it. Returning 1 tells
// libtiff the error is dealt with, so its global handler does not print it as well.
int keepFirstError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* f = static_cast<MemoryFile*>(user);
  if (f->firstError.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    f->firstError = std::string(module != nullptr ? module : "libtiff") + ": " + text;
    // Cut at the first line break, so that the refusal quoting this text stays on one line.
    const std::size_t end = f->firstError.find_first_of("\r\n");
    if (end != std::string::npos) f->firstError.resize(end);
  }
  return 1;
}
// Returning 1 keeps libtiff's default handler from printing the warning.
int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The result is followed by " compression" in m_fileInfo, hence "no" for uncompressed files.
const char* compressionName(std::uint16_t c) {
  switch (c) {
    case COMPRESSION_NONE:
      return "no";
    case COMPRESSION_LZW:
      return "LZW";
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      return "Deflate";
    case COMPRESSION_PACKBITS:
      return "PackBits";
    case COMPRESSION_ZSTD:
      return "ZSTD";
    case COMPRESSION_LZMA:
      return "LZMA";
    default:
      return "other";
  }
}

// How the file stores its samples. Halves are widened on reading, so Halves and Floats share the
// float buffer.
enum class Kind { Bytes, Words, Halves, Floats };

// Where one decoded block goes: `pick[k]` is the sample of a block pixel that becomes
// plane k (-1: none), `step` the samples of one block pixel.
struct Block {
  const std::uint8_t* bytes;
  std::int64_t x, y, width, rows;  // block origin and extent in the picture
  std::int64_t blockWidth;         // pixels of one block row in the buffer
  int step;
  int pick[3];
};

// Copies one decoded block into the planes, clipped to the picture. With a width of 100 and
// 64-pixel tiles, the tile at x = 64 gives 36 columns, yet its source rows still advance by the
// full 64 pixels. In is the type stored in the block, Out that of the planes.
template <class In, class Out, class Widen>
void placeBlock(const Block& b, Out* const planes[3], std::int64_t width, std::int64_t height, Widen widen) {
  const std::int64_t rows = std::min(b.rows, height - b.y);
  const std::int64_t cols = std::min(b.width, width - b.x);
  for (std::int64_t r = 0; r < rows; ++r) {
    const std::uint8_t* row = b.bytes + r * b.blockWidth * b.step * static_cast<std::int64_t>(sizeof(In));
    for (int k = 0; k < 3; ++k) {
      if (b.pick[k] < 0) continue;
      Out* dst = planes[k] + (b.y + r) * width + b.x;
      for (std::int64_t x = 0; x < cols; ++x) {
        In v;
        // memcpy, because the block is a plain byte buffer that must not be read through a pointer
        // to another type.
        std::memcpy(&v, row + (x * b.step + b.pick[k]) * static_cast<std::int64_t>(sizeof(In)), sizeof v);
        dst[x] = widen(v);
      }
    }
  }
}

}  // namespace

// Owns the sample buffers. At most one of bytes, words and floats is allocated at a time, holding
// the three planes one after another.
struct InputTIFFLib::State {
  FileBytes file;
  std::vector<std::uint8_t> block;
  std::unique_ptr<std::uint8_t[]> bytes;
  std::unique_ptr<std::uint16_t[]> words;
  std::unique_ptr<float[]> floats;
  std::int64_t count = 0;  // samples of the buffer that is allocated
  Kind kind = Kind::Bytes;
};

InputTIFFLib::InputTIFFLib(VideoFileSpec& file, FrameDescriptor& sourceFormat) : m_state(std::make_unique<State>()) {
  m_holdsFloat = false;
  sourceFormat.m_floatSamples = false;
  file.m_format.m_floatSamples = false;
  copySourceFormat(sourceFormat);
}

// Defined here because unique_ptr needs the complete State to destroy it.
InputTIFFLib::~InputTIFFLib() = default;

// Reads file number n + startFrame (n = 3 with startFrame = 100 is file 103). Returns 1 on success
// and 0 on failure; once opened, the file is closed either way.
int InputTIFFLib::readOneFrame(VideoFileSpec& file, int n, int /*headerSize*/, int startFrame) {
  m_samplesDeferred = false;
  if (!openFrameFile(file, n + startFrame)) return 0;
  std::string name;
  frameFileName(file, n + startFrame, name);
  const int result = readOpenFile(file, name);
  closeFrameFile(file);
  return result;
}

// Expects file.m_fileHandle to be open and leaves closing it to the caller. The tag checks all
// come before the planes are touched; a decoding failure comes after, when the planes may already
// hold part of the new picture.
int InputTIFFLib::readOpenFile(VideoFileSpec& file, const std::string& name) {
  m_samplesDeferred = false;
  State& s = *m_state;
  const auto refuse = [&](const std::string& why) {
    kReader.sayf("%s cannot be read: %s\n", name.c_str(), why.c_str());
    return 0;
  };
  const std::string failure = loadFailure(s.file.load(file.m_fileHandle), s.file);
  if (!failure.empty()) return refuse(failure);

  MemoryFile mem{s.file.data(), static_cast<toff_t>(s.file.size()), 0, {}};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options, keepFirstError, &mem);
  TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreWarning, &mem);
  TIFF* tif = TIFFClientOpenExt(name.c_str(), "rm", &mem, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                                unmapProc, options);
  // libtiff has copied what it needs from the options, so they can go whether or not the open
  // succeeded.
  TIFFOpenOptionsFree(options);
  if (tif == nullptr) return refuse(mem.firstError.empty() ? "libtiff cannot open it" : mem.firstError);
  // Closes the TIFF on every return below. Being declared after mem, it runs while mem still
  // exists.
  struct Closer {
    TIFF* t;
    ~Closer() { TIFFClose(t); }
  } closer{tif};

  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 1, spp = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG, photometric = 0;
  std::uint16_t compression = COMPRESSION_NONE, orientation = ORIENTATION_TOPLEFT;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  // This tag has no default, so its absence shows only in the return value.
  if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 1) {
    return refuse("it has no PhotometricInterpretation");
  }

  const bool grey = photometric == PHOTOMETRIC_MINISBLACK;
  if (!grey && photometric != PHOTOMETRIC_RGB) {
    return refuse("PhotometricInterpretation " + std::to_string(photometric) +
                  " is not read (only RGB and black-is-zero greyscale)");
  }
  // Extra samples such as alpha are accepted and skipped: chunky RGBA has a step of 4 and picks 0,
  // 1 and 2.
  if (spp < (grey ? 1 : 3)) return refuse(std::to_string(spp) + " samples per pixel are too few for its colours");
  if (format == SAMPLEFORMAT_INT) return refuse("its samples are signed; Korvane reads unsigned or floating-point samples");
  Kind kind;
  if (format == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16)) {
    kind = bits == 8 ? Kind::Bytes : Kind::Words;
  } else if (format == SAMPLEFORMAT_IEEEFP && (bits == 16 || bits == 32)) {
    kind = bits == 16 ? Kind::Halves : Kind::Floats;
  } else {
    return refuse("SampleFormat " + std::to_string(format) + " with " + std::to_string(bits) +
                  " bits per sample is not read (8 or 16 bits unsigned, 16 or 32 bits floating point)");
  }
  if (orientation != ORIENTATION_TOPLEFT) return refuse("Orientation " + std::to_string(orientation) + " is not read (only 1)");
  if (planar != PLANARCONFIG_CONTIG && planar != PLANARCONFIG_SEPARATE) {
    return refuse("PlanarConfiguration " + std::to_string(planar) + " is not read");
  }
  const std::string breach = pictureLimitBreach(width, height);
  if (!breach.empty()) return refuse(breach);

  // Blocks: tiles or strips, one set per sample plane with planar configuration 2.
  const bool tiled = TIFFIsTiled(tif) != 0;
  std::uint32_t blockWidth = width, blockRows = height;
  if (tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &blockWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &blockRows);
  } else {
    // Without the tag the default is the largest 32-bit value, meaning one strip for the whole
    // picture; the clamp turns that into height.
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &blockRows);
    blockRows = std::min(blockRows, height);
  }
  // Tiles may reach past the picture, but by no more than 1024: a picture 100 wide takes tiles up
  // to 1124 wide.
  if (blockWidth == 0 || blockRows == 0 || blockWidth > width + 1024u || blockRows > height + 1024u) {
    return refuse("its tiles or strips do not fit the picture");
  }
  const tmsize_t blockBytes = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
  const int stepBytes = bits / 8;
  const std::int64_t planeSpp = planar == PLANARCONFIG_SEPARATE ? 1 : spp;
  // The bytes placeBlock may address in a full block, computed in 64 bits. A 256x256 tile of
  // chunky 16-bit RGB needs 256 * 256 * 3 * 2 = 393216, and a third of that per plane when planar.
  const std::int64_t needed = std::int64_t{blockWidth} * blockRows * planeSpp * stepBytes;
  if (blockBytes <= 0 || blockBytes > kMaxAllocation || blockBytes < needed) {
    return refuse(mem.firstError.empty() ? "its tiles or strips do not fit the picture" : mem.firstError);
  }

  // Buffers: the picture's kind and size.
  const std::int64_t samples = std::int64_t{width} * height;
  const bool floats = kind == Kind::Halves || kind == Kind::Floats;
  // Only the total count and the element type matter for reuse: 1920x1080 and 1080x1920 can share
  // a buffer, because the plane pointers are worked out again below for every picture.
  const bool again = s.count == 3 * samples && (s.kind == kind || (floats && (s.kind == Kind::Halves || s.kind == Kind::Floats)));
  if (!again) {
    s.bytes.reset();
    s.words.reset();
    s.floats.reset();
    // Cleared so that no pointer to a freed buffer survives and the planes of the unused kinds
    // come out null below.
    m_data = nullptr;
    m_ui16Data = nullptr;
    m_floatData = nullptr;
    if (kind == Kind::Bytes) s.bytes.reset(m_data = kReader.allocateOrEnd<std::uint8_t>(3 * samples, "m_data"));
    if (kind == Kind::Words) s.words.reset(m_ui16Data = kReader.allocateOrEnd<std::uint16_t>(3 * samples, "m_ui16Data"));
    if (floats) s.floats.reset(m_floatData = kReader.allocateOrEnd<float>(3 * samples, "m_floatData"));
    s.count = 3 * samples;
  }
  s.kind = kind;
  m_holdsFloat = floats;
  FrameDescriptor& fmt = file.m_format;
  fmt.m_floatSamples = floats;
  for (int c = 0; c < 4; ++c) {
    const bool used = c < 3;
    m_planeWidth[c] = fmt.m_width[c] = used ? static_cast<std::int32_t>(width) : 0;
    m_planeHeight[c] = fmt.m_height[c] = used ? static_cast<std::int32_t>(height) : 0;
    m_planeSamples[c] = fmt.m_componentSamples[c] = used ? static_cast<std::int32_t>(samples) : 0;
    // Floating-point pictures report a depth of 16 even when stored in 32 bits; the sample type
    // tells the two apart. The unused fourth component also gets 16.
    m_planeDepth[c] = fmt.m_bitDepth[c] = used && !floats ? bits : 16;
    m_planeType[c] = fmt.m_sampleType[c] = kind == Kind::Halves ? ST_HALF : kind == Kind::Floats ? ST_SINGLE : ST_UINT;
    m_dataPlane[c] = used && m_data != nullptr ? m_data + c * samples : nullptr;
    m_ui16Plane[c] = used && m_ui16Data != nullptr ? m_ui16Data + c * samples : nullptr;
    m_floatPlane[c] = used && m_floatData != nullptr ? m_floatData + c * samples : nullptr;
  }
  m_sampleTotal = fmt.m_totalSamples = 3 * samples;
  m_chroma = fmt.m_chromaFormat = CF_444;

  s.block.resize(static_cast<std::size_t>(blockBytes));
  // With separate planes just the colour planes are decoded, so an alpha plane is never read.
  const int planes = planar == PLANARCONFIG_SEPARATE ? std::min<int>(spp, grey ? 1 : 3) : 1;
  for (int p = 0; p < planes; ++p) {
    for (std::uint32_t y = 0; y < height; y += blockRows) {
      // A strip is as wide as the picture, so this loop runs once per strip.
      for (std::uint32_t x = 0; x < width; x += blockWidth) {
        const tmsize_t got =
            tiled ? TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x, y, 0, static_cast<std::uint16_t>(p)),
                                        s.block.data(), blockBytes)
                  : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, static_cast<std::uint16_t>(p)), s.block.data(),
                                         blockBytes);
        if (got < 0) return refuse(mem.firstError.empty() ? "a strip or tile cannot be decoded" : mem.firstError);
        // A short last strip holds only the rows the picture has left.
        const std::int64_t rows = std::min<std::int64_t>(blockRows, height - y);
        // With 1080 lines and 64 rows per strip, the last strip starts at 1024 and must hold 56
        // rows. Without this test a shorter one would leave samples of an earlier strip in the
        // block to be copied. Tiles are stored at full size, padding included.
        if (!tiled && got < std::int64_t{width} * rows * planeSpp * stepBytes) {
          return refuse(mem.firstError.empty() ? "a strip holds fewer samples than its rows need" : mem.firstError);
        }
        Block b{s.block.data(), x, y, blockWidth, rows, blockWidth, static_cast<int>(planeSpp), {0, 1, 2}};
        if (planar == PLANARCONFIG_SEPARATE) {
          // A planar block has one sample per pixel and feeds one plane: p = 1 gives picks -1, 0,
          // -1. Grey feeds all three planes from its single one.
          for (int k = 0; k < 3; ++k) b.pick[k] = grey || k == p ? 0 : -1;
        } else if (grey) {
          b.pick[1] = b.pick[2] = 0;
        }
        // libtiff has already put the samples into the machine's byte order, so no swapping is
        // needed here.
        switch (kind) {
          case Kind::Bytes:
            placeBlock<std::uint8_t>(b, m_dataPlane, width, height, [](std::uint8_t v) { return v; });
            break;
          case Kind::Words:
            placeBlock<std::uint16_t>(b, m_ui16Plane, width, height, [](std::uint16_t v) { return v; });
            break;
          case Kind::Halves:
            placeBlock<std::uint16_t>(b, m_floatPlane, width, height, [](std::uint16_t v) { return halfToFloat(v); });
            break;
          case Kind::Floats:
            placeBlock<float>(b, m_floatPlane, width, height, [](float v) { return v; });
            break;
        }
      }
    }
  }

  // Builds, for example, "Reader: libtiff, LZW compression, tiled, greyscale". It is set only
  // after the whole picture has been decoded.
  m_fileInfo = "Reader: libtiff, ";
  m_fileInfo += compressionName(compression);
  m_fileInfo += " compression";
  if (tiled) m_fileInfo += ", tiled";
  if (planar == PLANARCONFIG_SEPARATE) m_fileInfo += ", planar";
  if (grey) m_fileInfo += ", greyscale";
  if (floats) m_fileInfo += bits == 16 ? ", 16-bit float" : ", 32-bit float";
  m_fileInfo += "\n";
  return 1;
}

}  // namespace korvane
