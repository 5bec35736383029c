/*
 * Walks the attribute list of each header in a file image held in memory and compares every
 * claimed size with the bytes that remain. One offset, `at`, moves only forward, and only past
 * bytes already found to be there. The few attributes that decide the size of the chunk offset
 * table are gathered in a Part, from which offsetEntries works out the number of entries once the
 * header ends. An empty result means no objection, which includes headers that stop making sense
 * part way.
 */
#include "input/exr_header_check.h"

#include <cstring>

#include "core/picture_limits.h"

namespace korvane {

namespace {

constexpr std::uint32_t kMultiPartFlag = 0x1000;
constexpr int kMaxNameBytes = 256;  // with its terminating zero

// Builds the value byte by byte, so neither the alignment of p nor the machine's byte order
// matters; the copy then keeps the bit pattern, so FF FF FF FF gives -1.
std::int32_t le32(const std::uint8_t* p) {
  const std::uint32_t v = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                          std::uint32_t{p[3]} << 24;
  std::int32_t s;
  std::memcpy(&s, &v, sizeof s);
  return s;
}

// What one header says about its size.
struct Part {
  // The two has... flags tell an absent attribute from one whose value is 0.
  bool hasChunkCount = false;
  std::int64_t chunkCount = 0;
  bool hasDataWindow = false;
  std::int64_t window[4] = {};  // the data window's xMin, yMin, xMax, yMax
  int compression = 0;
  bool tiled = false;
  std::int64_t tileWidth = 0;
  std::int64_t tileHeight = 0;
};

// The sums are done in 64 bits because the corners may be any 32-bit values: xMin -2147483648 with
// xMax 2147483647 gives a width of 4294967296, which would wrap in 32 bits.
std::string windowBreach(const char* what, const std::uint8_t* v) {
  const std::int64_t width = std::int64_t{le32(v + 8)} - le32(v) + 1;
  const std::int64_t height = std::int64_t{le32(v + 12)} - le32(v + 4) + 1;
  const std::string breach = pictureLimitBreach(width, height);
  return breach.empty() ? breach : std::string("its ") + what + ": " + breach;
}

// The entries of the part's table of chunk offsets.
std::int64_t offsetEntries(const Part& p) {
  // A stated count wins over the computed one and is returned as it stands; a negative one is
  // refused by the caller.
  if (p.hasChunkCount) return p.chunkCount;
  if (!p.hasDataWindow) return 0;
  const std::int64_t width = p.window[2] - p.window[0] + 1;
  const std::int64_t height = p.window[3] - p.window[1] + 1;
  if (p.tiled) {
    if (p.tileWidth < 1 || p.tileHeight < 1) return 0;  // the library refuses such tiles
    // Both divisions round up, since a partly covered tile is still a chunk: 100 x 50 samples in
    // 64 x 64 tiles give 2 * 1 = 2 entries.
    return ((width + p.tileWidth - 1) / p.tileWidth) * ((height + p.tileHeight - 1) / p.tileHeight);
  }
  // Rounded up as well: 1080 lines at 32 a chunk give (1080 + 31) / 32 = 34 entries.
  const std::int64_t lines = exrLinesPerChunk(p.compression);
  return (height + lines - 1) / lines;
}

// The length of the zero-terminated text at `at`, or -1 when it has no end in time.
std::int64_t textLength(const std::uint8_t* data, std::int64_t size, std::int64_t at) {
  // The limit counts the terminating zero, so the longest text accepted has 255 characters.
  for (std::int64_t n = 0; n < kMaxNameBytes && at + n < size; ++n) {
    if (data[at + n] == 0) return n;
  }
  return -1;
}

}  // namespace

int exrLinesPerChunk(int compression) {
  switch (compression) {
    case 3:  // ZIP
    case 5:  // PXR24
      return 16;
    case 4:  // PIZ
    case 6:  // B44
    case 7:  // B44A
    case 8:  // DWAA
      return 32;
    case 9:  // DWAB
      return 256;
    default:  // NONE, RLE, ZIPS and codes the library refuses
      return 1;
  }
}

std::string exrHeaderBreach(const std::uint8_t* data, std::int64_t size) {
  if (data == nullptr || size < 8) return {};
  const bool multiPart = (static_cast<std::uint32_t>(le32(data + 4)) & kMultiPartFlag) != 0;
  std::int64_t at = 8;
  for (;;) {
    // A new Part for each header keeps the values of one part from counting for the next.
    Part part;
    for (;;) {
      if (at >= size) return {};
      // A zero byte where a name should start is an empty name, which ends this header.
      if (data[at] == 0) {
        ++at;
        break;
      }
      const std::int64_t nameLength = textLength(data, size, at);
      if (nameLength < 0) return {};
      const std::string name(reinterpret_cast<const char*>(data + at), static_cast<std::size_t>(nameLength));
      at += nameLength + 1;
      const std::int64_t typeLength = textLength(data, size, at);
      if (typeLength < 0) return {};
      const std::string type(reinterpret_cast<const char*>(data + at), static_cast<std::size_t>(typeLength));
      at += typeLength + 1;
      if (size - at < 4) return {};
      const std::int64_t bytes = le32(data + at);
      at += 4;
      // Compared with what is left rather than by adding to `at`. Everything below relies on this
      // test: `value` then has `bytes` readable bytes.
      if (bytes < 0 || bytes > size - at) {
        return "its header attribute \"" + name + "\" claims " + std::to_string(bytes) + " bytes; " +
               std::to_string(size - at) + " follow it in the file";
      }
      const std::uint8_t* value = data + at;
      // Name, type and length must all match before a value is read, so the fixed offsets used
      // below stay inside it. Any other attribute is stepped over by its length.
      if (name == "chunkCount" && type == "int" && bytes == 4) {
        part.hasChunkCount = true;
        part.chunkCount = le32(value);
      } else if ((name == "dataWindow" || name == "displayWindow") && type == "box2i" && bytes == 16) {
        const bool isData = name == "dataWindow";
        // Tested before the corners are stored, so offsetEntries works only with windows that
        // passed the limits. The display window is tested but not kept.
        if (std::string b = windowBreach(isData ? "data window" : "display window", value); !b.empty()) return b;
        if (isData) {
          part.hasDataWindow = true;
          for (int k = 0; k < 4; ++k) part.window[k] = le32(value + 4 * k);
        }
      } else if (name == "compression" && type == "compression" && bytes == 1) {
        part.compression = value[0];
      } else if (name == "tiles" && type == "tiledesc" && bytes == 9) {
        part.tiled = true;
        // Read as unsigned, so a tile side with its top bit set becomes a large positive number
        // and not a negative one.
        part.tileWidth = static_cast<std::uint32_t>(le32(value));
        part.tileHeight = static_cast<std::uint32_t>(le32(value + 4));
      }
      at += bytes;
    }
    const std::int64_t entries = offsetEntries(part);
    // Dividing the file size avoids multiplying a claimed count by 8: a file of 702 bytes can hold
    // at most 87 entries.
    if (entries < 0 || entries > size / 8) {
      return "its part claims " + std::to_string(entries) + " chunks, whose offsets alone need more than the file's " +
             std::to_string(size) + " bytes";
    }
    // In a multi-part file a further zero byte, in place of another header, ends the list.
    if (!multiPart || at >= size || data[at] == 0) return {};
  }
}

}  // namespace korvane
