#include "input/input_tiff.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include <omp.h>

#include "core/fatal_error.h"
#include "core/parallel.h"
#include "core/picture_limits.h"
#include "input/half_float.h"
#include "input/reader_messages.h"

namespace korvane {

namespace {

constexpr ReaderMessages kReader{ReaderStream::kErr, "InputTIFF"};

constexpr std::uint16_t T_SHORT = 3;
constexpr std::uint16_t T_LONG = 4;
constexpr std::uint16_t T_RATIONAL = 5;

constexpr char kStripsCut[] = "readOneFrame: cannot read the strips of the TIFF file, unexpected EOF!\n";

int typeSize(std::uint16_t type) {
  switch (type) {
    case T_SHORT:
      return 2;
    case T_LONG:
      return 4;
    case T_RATIONAL:
      return 8;
    default:
      return 0;
  }
}

// How the values of an entry of a tag the reader uses are read.
enum class EntryValues {
  kOne,         // exactly one SHORT or LONG
  kPerSample,   // one SHORT or LONG for all three samples, or three of them
  kPerStrip,    // SHORT or LONG values, at most kTiffMaxStrips
  kResolution,  // exactly one SHORT, LONG or RATIONAL (numerator and denominator)
};

// A tag the reader uses: how its values are read and what is done with them (false,
// after a message, when the picture cannot be read so).
struct EntryRule {
  std::uint16_t tag;
  const char* name;
  EntryValues values;
  bool (*take)(TiffState& t, const std::uint32_t* v, std::uint32_t count);
};

// The value must be `wanted`; else the message, given the value, and false.
bool only(std::uint32_t value, std::uint32_t wanted, const char* message) {
  if (value == wanted) return true;
  kReader.sayf(message, value);
  return false;
}

bool sameForAllSamples(const std::uint32_t* v, const char* message) {
  if (v[0] == v[1] && v[1] == v[2]) return true;
  kReader.say(message);
  return false;
}

constexpr EntryRule kEntryRules[] = {
    {256, "ImageWidth", EntryValues::kOne,
     [](TiffState& t, const std::uint32_t* v, std::uint32_t) {
       t.m_imageWidth = static_cast<std::int32_t>(v[0]);
       t.m_hasWidth = true;
       return true;
     }},
    {257, "ImageLength", EntryValues::kOne,
     [](TiffState& t, const std::uint32_t* v, std::uint32_t) {
       if (v[0] > kTiffMaxImageLength) {
         kReader.sayf("readDirectoryEntry:  ImageLength (%d) exceeds builtin maximum of %d\n", static_cast<int>(v[0]),
                      static_cast<int>(kTiffMaxImageLength));
         return false;
       }
       t.m_imageLength = static_cast<std::int32_t>(v[0]);
       t.m_hasLength = true;
       return true;
     }},
    {258, "BitsPerSample", EntryValues::kPerSample,
     [](TiffState& t, const std::uint32_t* v, std::uint32_t) {
       for (int i = 0; i < 3; ++i) t.m_bitsPerSample[i] = static_cast<std::int32_t>(v[i]);
       if (!sameForAllSamples(v, "BitsPerSample must be the same for all samples\n")) return false;
       // 32 bits only for floating-point samples, which SampleFormat (a later entry) tells.
       if (v[0] != 8 && v[0] != 16 && v[0] != 32) {
         kReader.sayf("Only 8 or 16 BitsPerSample is supported %d\n", static_cast<int>(v[0]));
         return false;
       }
       t.m_hasBitsPerSample = true;
       return true;
     }},
    {259, "Compression", EntryValues::kOne,
     [](TiffState&, const std::uint32_t* v, std::uint32_t) {
       if (v[0] == 1) return true;
       kReader.sayf("Only uncompressed TIFF files supported. Format %d\n", static_cast<int>(v[0]));
       return false;
     }},
    {262, "PhotometricInterpretation", EntryValues::kOne,
     [](TiffState&, const std::uint32_t* v, std::uint32_t) {
       return only(v[0], 2, "Only RGB (2) PhotometricInterpretation is supported (%u)\n");
     }},
    {273, "StripOffsets", EntryValues::kPerStrip,
     [](TiffState& t, const std::uint32_t* v, std::uint32_t count) {
       std::copy(v, v + count, t.m_stripOffsets);
       t.m_stripCount = static_cast<std::int32_t>(count);
       t.m_hasStripOffsets = true;
       return true;
     }},
    {274, "Orientation", EntryValues::kOne,
     [](TiffState& t, const std::uint32_t* v, std::uint32_t) {
       t.m_orientation = static_cast<std::uint16_t>(v[0] & 0xFFFF);
       if (t.m_orientation == 1) return true;
       kReader.say("Only Orientation 1 is supported\n");
       return false;
     }},
    {277, "SamplesPerPixel", EntryValues::kOne,
     [](TiffState&, const std::uint32_t* v, std::uint32_t) {
       return only(v[0], 3, "Only 3 SamplesPerPixel are supported (%u)\n");
     }},
    {278, "RowsPerStrip", EntryValues::kOne,
     [](TiffState& t, const std::uint32_t* v, std::uint32_t) {
       t.m_rowsPerStrip = static_cast<std::int32_t>(v[0]);
       return true;
     }},
    {279, "StripByteCounts", EntryValues::kPerStrip,
     [](TiffState& t, const std::uint32_t* v, std::uint32_t count) {
       std::copy(v, v + count, t.m_stripByteCounts);
       t.m_byteCountCount = static_cast<std::int32_t>(count);
       t.m_hasStripByteCounts = true;
       return true;
     }},
    {282, "XResolution", EntryValues::kResolution,
     [](TiffState& t, const std::uint32_t* v, std::uint32_t) {
       std::copy(v, v + 2, t.m_xResolution);
       return true;
     }},
    {283, "YResolution", EntryValues::kResolution,
     [](TiffState& t, const std::uint32_t* v, std::uint32_t) {
       std::copy(v, v + 2, t.m_yResolution);
       return true;
     }},
    {284, "PlanarConfiguration", EntryValues::kOne,
     [](TiffState&, const std::uint32_t* v, std::uint32_t) {
       return only(v[0], 1, "Only PlanarConfiguration 1 (chunky) is supported (%u)\n");
     }},
    {296, "ResolutionUnit", EntryValues::kOne, [](TiffState&, const std::uint32_t*, std::uint32_t) { return true; }},
    {339, "SampleFormat", EntryValues::kPerSample,
     [](TiffState& t, const std::uint32_t* v, std::uint32_t) {
       if (!sameForAllSamples(v, "SampleFormat must be the same for all samples\n")) return false;
       if (v[0] == 2) {
         kReader.say("Signed integer samples (SampleFormat 2) are not supported\n");
         return false;
       }
       if (v[0] != 1 && v[0] != 3) {
         kReader.sayf("SampleFormat %u is not supported: only 1 (unsigned integer) and 3 (IEEE floating point) are\n",
                      v[0]);
         return false;
       }
       t.m_floatSamples = v[0] == 3;
       return true;
     }},
};

const EntryRule* entryRule(std::uint16_t tag) {
  for (const EntryRule& rule : kEntryRules) {
    if (rule.tag == tag) return &rule;
  }
  return nullptr;
}

// A 16-bit sample of a file in the given byte order.
template <bool kLittle>
std::uint16_t sampleWord(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (kLittle != (std::endian::native == std::endian::little)) {
    return static_cast<std::uint16_t>(v << 8 | v >> 8);
  } else {
    return v;
  }
}

// One line of interleaved 16-bit R G B samples into three planes. Whole-word loads in a
// plain stride-3 loop, which the compiler turns into vector shuffles.
template <bool kLittle>
void splitWords(const std::uint8_t* p, std::uint16_t* r, std::uint16_t* g, std::uint16_t* b, std::int64_t width) {
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wpass-failed"
#endif
#pragma omp simd
  for (std::int64_t x = 0; x < width; ++x) {
    r[x] = sampleWord<kLittle>(p + 6 * x);
    g[x] = sampleWord<kLittle>(p + 6 * x + 2);
    b[x] = sampleWord<kLittle>(p + 6 * x + 4);
  }
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
}

// The same line through per-code tables, straight into float planes: one pass over the
// interleaved samples instead of a split and a look-up.
template <bool kLittle>
void lookUpWords(const std::uint8_t* p, const float* const (&table)[3], float* const (&dst)[3], std::int64_t width) {
  std::int64_t x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Four pixels at a time: their twelve samples in three 8-byte loads, and the table
    // values of two neighbouring pixels in one 8-byte store. The look-ups wait on the
    // cache; one store a value held up the loads behind it.
    for (; x + 4 <= width; x += 4) {
      std::uint64_t q[3];
      std::memcpy(q, p + 6 * x, sizeof q);
      if constexpr (!kLittle) {
        for (std::uint64_t& v : q) v = (v & 0x00FF00FF00FF00FFu) << 8 | (v >> 8 & 0x00FF00FF00FF00FFu);
      }
      // The bits of the table value of sample k of the four pixels (R G B R G B ...).
      const auto value = [&](int c, int k) {
        std::uint32_t bits;
        std::memcpy(&bits, table[c] + (q[k / 4] >> (16 * (k % 4)) & 0xFFFF), sizeof bits);
        return std::uint64_t{bits};
      };
      for (int c = 0; c < 3; ++c) {
        const std::uint64_t first = value(c, c) | value(c, 3 + c) << 32;
        const std::uint64_t second = value(c, 6 + c) | value(c, 9 + c) << 32;
        std::memcpy(dst[c] + x, &first, sizeof first);
        std::memcpy(dst[c] + x + 2, &second, sizeof second);
      }
    }
  }
  for (; x < width; ++x) {
    for (int c = 0; c < 3; ++c) dst[c][x] = table[c][sampleWord<kLittle>(p + 6 * x + 2 * c)];
  }
}

void lookUpBytes(const std::uint8_t* p, const float* const (&table)[3], float* const (&dst)[3], std::int64_t width) {
  for (std::int64_t x = 0; x < width; ++x) {
    for (int c = 0; c < 3; ++c) dst[c][x] = table[c][p[3 * x + c]];
  }
}

// The same target, starting `rows` lines further down.
RowTarget linesFurther(const RowTarget& dst, std::int64_t rows) {
  RowTarget moved = dst;
  const std::int64_t skip = rows * dst.stride;
  for (int c = 0; c < 3; ++c) {
    if (moved.b[c] != nullptr) moved.b[c] += skip;
    if (moved.w[c] != nullptr) moved.w[c] += skip;
    if (moved.f[c] != nullptr) moved.f[c] += skip;
  }
  return moved;
}

// Every step-th pixel of a line through per-code byte tables.
template <int kBytes, bool kLittle>
void pickCodes(const std::uint8_t* __restrict p, const RowPick& pick, std::int64_t row) {
  const std::uint8_t* __restrict const t0 = pick.value[0];
  const std::uint8_t* __restrict const t1 = pick.value[1];
  const std::uint8_t* __restrict const t2 = pick.value[2];
  std::uint8_t* __restrict const d0 = pick.dst[0] + row * pick.count;
  std::uint8_t* __restrict const d1 = pick.dst[1] + row * pick.count;
  std::uint8_t* __restrict const d2 = pick.dst[2] + row * pick.count;
  const std::int64_t pixel = 3 * kBytes * pick.step;
  const std::int64_t count = pick.count;
  for (std::int64_t i = 0; i < count; ++i, p += pixel) {
    if constexpr (kBytes == 1) {
      d0[i] = t0[p[0]];
      d1[i] = t1[p[1]];
      d2[i] = t2[p[2]];
    } else {
      d0[i] = t0[sampleWord<kLittle>(p)];
      d1[i] = t1[sampleWord<kLittle>(p + 2)];
      d2[i] = t2[sampleWord<kLittle>(p + 4)];
    }
  }
}

// One line of interleaved floating-point R G B samples (binary16 or binary32 in the
// file's byte order) into three float planes, bit for bit as the exact widening gives them.
template <bool kLittle>
void splitFloats(const std::uint8_t* p, bool half, float* const (&dst)[3], std::int64_t width) {
  if (half) {
    const float* const widened = halfToFloatTable();
    for (std::int64_t x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) dst[c][x] = widened[sampleWord<kLittle>(p + 6 * x + 2 * c)];
    }
    return;
  }
  for (std::int64_t x = 0; x < width; ++x) {
    for (int c = 0; c < 3; ++c) {
      const std::uint8_t* q = p + 12 * x + 4 * c;
      const std::uint32_t hi = sampleWord<kLittle>(kLittle ? q + 2 : q);
      const std::uint32_t lo = sampleWord<kLittle>(kLittle ? q : q + 2);
      dst[c][x] = std::bit_cast<float>(hi << 16 | lo);
    }
  }
}

void splitBytes(const std::uint8_t* p, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b, std::int64_t width) {
  for (std::int64_t x = 0; x < width; ++x) {
    r[x] = p[3 * x];
    g[x] = p[3 * x + 1];
    b[x] = p[3 * x + 2];
  }
}

}  // namespace

std::uint16_t TiffState::read16(std::int64_t at) const {
  const std::uint8_t* p = m_fileBytes.data() + at;
  return m_littleEndian ? static_cast<std::uint16_t>(p[0] | p[1] << 8) : static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

std::uint32_t TiffState::read32(std::int64_t at) const {
  const std::uint8_t* p = m_fileBytes.data() + at;
  const std::uint32_t b0 = p[0], b1 = p[1], b2 = p[2], b3 = p[3];
  return m_littleEndian ? (b0 | b1 << 8 | b2 << 16 | b3 << 24) : (b0 << 24 | b1 << 16 | b2 << 8 | b3);
}

InputTIFF::InputTIFF(VideoFileSpec& file, FrameDescriptor& sourceFormat) {
  m_holdsFloat = false;
  sourceFormat.m_floatSamples = false;
  file.m_format.m_floatSamples = false;
  copySourceFormat(sourceFormat);
}

InputTIFF::~InputTIFF() { releasePlanes(); }

void InputTIFF::releasePlanes() {
  delete[] m_data;
  delete[] m_ui16Data;
  delete[] m_floatData;
  m_data = nullptr;
  m_ui16Data = nullptr;
  m_floatData = nullptr;
  for (int c = 0; c < 4; ++c) {
    m_dataPlane[c] = nullptr;
    m_ui16Plane[c] = nullptr;
    m_floatPlane[c] = nullptr;
  }
}

int InputTIFF::readOneFrame(VideoFileSpec& file, int n, int /*headerSize*/, int startFrame) {
  m_samplesDeferred = false;
  m_lines.release();
  if (!openFrameFile(file, n + startFrame)) return 0;
  // The planes are only written from a file that passed every check: a refused file
  // leaves them as they were.
  bool ok = readPicture(file);
  if (ok) m_lines.prepare(rowBytes(), kTiffChunkBytes);
  if (ok && m_deferSamples) {
    // decodeRows reads each band's strips while the caller converts it, from its own
    // handle on the file, so that the bytes go from the page cache straight into the
    // core's cache.
    m_samplesDeferred = m_lines.hold(file.m_fileHandle);
    if (!m_samplesDeferred) ok = unpackStrips();
  } else if (ok) {
    ok = unpackStrips();
  }
  closeFrameFile(file);
  return ok ? 1 : 0;
}

bool InputTIFF::readPicture(VideoFileSpec& file) {
  TiffState& t = m_tiff;
  switch (t.m_fileBytes.open(file.m_fileHandle)) {
    case FileBytes::Load::Ok:
    case FileBytes::Load::ShortRead:
      break;
    case FileBytes::Load::SeekFailed:
      kReader.say("readOneFrame: cannot lseek in the TIFF file\n");
      return false;
    case FileBytes::Load::NoMemory:
      kReader.sayf("readOneFrame: not enough memory to read the TIFF file (%" PRId64 " bytes)\n", t.m_fileBytes.fileSize());
      // A buffer that cannot be had ends the run with the memory message, as anywhere else.
      throw std::bad_alloc();
  }
  // Only the header, the directory and the arrays it points at are read here; the
  // strips are read straight into the planes' neighbourhood when they are unpacked.
  const std::uint8_t* bytes = t.m_fileBytes.data();
  const std::int64_t size = t.m_fileBytes.size();
  if (!t.m_fileBytes.ensure(0, std::min<std::int64_t>(size, 8))) {
    kReader.sayf("readOneFrame: cannot read %" PRId64 " bytes from the TIFF file, unexpected EOF!\n", size);
    closeFrameFile(file);
    return false;
  }
  if (size >= 2 && bytes[0] == 'I' && bytes[1] == 'I') {
    t.m_littleEndian = 1;
  } else if (size >= 2 && bytes[0] == 'M' && bytes[1] == 'M') {
    t.m_littleEndian = 0;
  } else {
    kReader.say("First two bytes indicate:  Not a TIFF file\n");
    return false;
  }
  if (size < 8) {
    kReader.sayf("The TIFF file (%" PRId64 " bytes) is shorter than its header\n", size);
    return false;
  }
  t.m_cursor = 0;
  t.m_header.m_byteOrder = t.read16(0);
  t.m_header.m_arbitrary = t.read16(2);
  t.m_header.m_directoryOffset = t.read32(4);
  t.m_cursor = 8;
  if (t.m_header.m_arbitrary != 42) {
    kReader.sayf("ImageFileHeader.arbitrary (%d) != 42\n", t.m_header.m_arbitrary);
    return false;
  }
  const std::int64_t directory = t.m_header.m_directoryOffset;
  if (directory > size - 2) {
    kReader.sayf("The image file directory (offset %" PRId64 ") lies outside the file\n", directory);
    return false;
  }
  if (!t.m_fileBytes.ensure(directory, 2)) return false;
  const int entries = t.read16(directory);
  if (directory + 2 + 12 * static_cast<std::int64_t>(entries) > size ||
      !t.m_fileBytes.ensure(directory + 2, 12 * static_cast<std::int64_t>(entries))) {
    kReader.sayf("The image file directory (offset %" PRId64 ", %d entries) runs past the end of the file\n", directory,
         entries);
    return false;
  }
  t.m_cursor = directory + 2;
  t.m_hasWidth = t.m_hasLength = t.m_hasBitsPerSample = t.m_hasStripOffsets = t.m_hasStripByteCounts = false;
  t.m_stripCount = 0;
  t.m_byteCountCount = 0;
  t.m_floatSamples = false;
  for (int i = 0; i < entries; ++i) {
    if (readDirectoryEntry() != 0) return false;
  }
  return checkSampleKind() && setUpPicture(file);
}

bool InputTIFF::entryValues(std::int64_t entry, std::uint16_t type, std::uint32_t count, std::uint32_t* values) {
  TiffState& t = m_tiff;
  const int bytesPerValue = typeSize(type);
  const std::int64_t bytes = static_cast<std::int64_t>(bytesPerValue) * count;
  std::int64_t at = entry + 8;
  if (bytes > 4) {
    at = t.read32(entry + 8);
    if (at + bytes > t.m_fileBytes.size() || !t.m_fileBytes.ensure(at, bytes)) return false;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    if (type == T_SHORT) {
      values[i] = t.read16(at + 2 * static_cast<std::int64_t>(i));
    } else if (type == T_LONG) {
      values[i] = t.read32(at + 4 * static_cast<std::int64_t>(i));
    } else {  // a rational: numerator and denominator, read as two values
      values[2 * i] = t.read32(at + 8 * static_cast<std::int64_t>(i));
      values[2 * i + 1] = t.read32(at + 8 * static_cast<std::int64_t>(i) + 4);
    }
  }
  return true;
}

int InputTIFF::readDirectoryEntry() {
  TiffState& t = m_tiff;
  const std::int64_t entry = t.m_cursor;
  t.m_cursor += 12;
  const EntryRule* rule = entryRule(t.read16(entry));
  // An entry of a tag the reader does not use is skipped whatever its type and count:
  // its values are never looked at.
  if (rule == nullptr) return 0;
  const std::uint16_t type = t.read16(entry + 2);
  const std::uint32_t count = t.read32(entry + 4);
  const char* name = rule->name;

  const auto one = [&](std::uint32_t* value) {
    if (count != 1) {
      kReader.sayf("readDirectoryEntry: %s must have exactly one value (count %u)\n", name, count);
      return false;
    }
    if (type != T_SHORT && type != T_LONG) {
      kReader.sayf("readDirectoryEntry: %s must be a SHORT or LONG value (type %d)\n", name, type);
      return false;
    }
    entryValues(entry, type, 1, value);  // inline: always inside the entry
    return true;
  };
  const auto array = [&](std::uint32_t* values) {
    if (type != T_SHORT && type != T_LONG) {
      kReader.sayf("readDirectoryEntry: %s must hold SHORT or LONG values (type %d)\n", name, type);
      return false;
    }
    if (count > static_cast<std::uint32_t>(kTiffMaxStrips)) {
      kReader.sayf("readDirectoryEntry: %s has %u values, more than the builtin maximum of %d strips\n", name, count,
                   kTiffMaxStrips);
      return false;
    }
    if (!entryValues(entry, type, count, values)) {
      kReader.sayf("readDirectoryEntry: the %u values of %s lie outside the file\n", count, name);
      return false;
    }
    return true;
  };

  // Room for the most values an entry may have; only those read are looked at.
  std::uint32_t values[kTiffMaxStrips];
  values[0] = values[1] = values[2] = 0;
  bool read = false;
  switch (rule->values) {
    case EntryValues::kOne:
      read = one(values);
      break;
    case EntryValues::kPerSample:
      if (count == 1) {
        read = one(values);
        values[1] = values[2] = values[0];
      } else if (count == 3) {
        read = array(values);
      } else {
        kReader.sayf("%s (only [3] supported)\n", name);
      }
      break;
    case EntryValues::kPerStrip:
      read = array(values);
      break;
    case EntryValues::kResolution:
      if (count != 1) {
        kReader.sayf("readDirectoryEntry: %s must have exactly one value (count %u)\n", name, count);
      } else if (typeSize(type) == 0) {
        kReader.sayf("readDirectoryEntry: %s must be a SHORT, LONG or RATIONAL value (type %d)\n", name, type);
      } else if (!entryValues(entry, type, 1, values)) {
        kReader.sayf("readDirectoryEntry: the value of %s lies outside the file\n", name);
      } else {
        read = true;
      }
      break;
  }
  return read && rule->take(t, values, count) ? 0 : 1;
}

bool InputTIFF::checkSampleKind() const {
  const TiffState& t = m_tiff;
  if (!t.m_hasBitsPerSample) return true;  // the picture set-up names the missing entry
  const int bits = t.m_bitsPerSample[0];
  if (t.m_floatSamples && bits == 8) {
    kReader.sayf("Only 16 or 32 BitsPerSample are supported for floating-point samples (%d)\n", bits);
    return false;
  }
  if (!t.m_floatSamples && bits == 32) {
    kReader.sayf("Only 8 or 16 BitsPerSample is supported %d\n", bits);
    return false;
  }
  return true;
}

bool InputTIFF::setUpPicture(VideoFileSpec& file) {
  TiffState& t = m_tiff;
  const char* missing = !t.m_hasWidth             ? "ImageWidth"
                        : !t.m_hasLength          ? "ImageLength"
                        : !t.m_hasBitsPerSample   ? "BitsPerSample"
                        : !t.m_hasStripOffsets    ? "StripOffsets"
                        : !t.m_hasStripByteCounts ? "StripByteCounts"
                                                  : nullptr;
  if (missing != nullptr) {
    kReader.sayf("readOneFrame: the TIFF file has no %s entry\n", missing);
    return false;
  }
  const std::int64_t width = static_cast<std::uint32_t>(t.m_imageWidth);
  const std::int64_t height = t.m_imageLength;
  if (width == 0 || height == 0) {
    kReader.sayf("readOneFrame: the TIFF picture is empty (%" PRId64 " x %" PRId64 ")\n", width, height);
    return false;
  }
  if (const std::string breach = pictureLimitBreach(width, height); !breach.empty()) {
    kReader.sayf("readOneFrame: picture size out of range: %s\n", breach.c_str());
    return false;
  }
  const std::int64_t pictureSamples = width * height * 3;
  if (t.m_byteCountCount != t.m_stripCount) {
    kReader.sayf("readOneFrame: the TIFF file has %d strip offsets but %d strip byte counts\n", t.m_stripCount,
         t.m_byteCountCount);
    return false;
  }
  const std::int64_t size = t.m_fileBytes.size();
  t.m_stripStart[0] = 0;
  for (int i = 0; i < t.m_stripCount; ++i) {
    const std::int64_t offset = t.m_stripOffsets[i];
    const std::int64_t count = t.m_stripByteCounts[i];
    if (offset + count > size) {
      kReader.sayf("readOneFrame: strip %d (offset %" PRId64 ", %" PRId64 " bytes) lies outside the file\n", i, offset,
           count);
      return false;
    }
    t.m_stripStart[i + 1] = t.m_stripStart[i] + count / t.sampleBytes();
  }
  const std::int64_t stripSamples = t.m_stripStart[t.m_stripCount];
  if (stripSamples > 2 * pictureSamples) {
    kReader.sayf("readOneFrame: the strips hold %" PRId64 " samples, more than the %" PRId64 " there is room for\n",
         stripSamples, 2 * pictureSamples);
    return false;
  }
  // A picture the strips do not cover could only be delivered with stale samples.
  if (stripSamples < pictureSamples) {
    kReader.sayf("readOneFrame: the strips hold %" PRId64 " samples, fewer than the %" PRId64 " of the picture\n",
         stripSamples, pictureSamples);
    return false;
  }

  // Strips may overlap, but bytes they share count once: a small file cannot make a
  // large picture.
  const std::int64_t distinct = distinctStripBytes();
  const std::int64_t needed = pictureSamples * t.sampleBytes();
  if (distinct < needed) {
    kReader.sayf("readOneFrame: the strips cover %" PRId64 " distinct bytes of the file, fewer than the %" PRId64
                 " the picture's samples need\n",
                 distinct, needed);
    return false;
  }

  FrameDescriptor& format = file.m_format;
  for (int c = 0; c < 4; ++c) {
    const bool used = c < 3;
    m_planeWidth[c] = format.m_width[c] = used ? static_cast<std::int32_t>(width) : 0;
    m_planeHeight[c] = format.m_height[c] = used ? static_cast<std::int32_t>(height) : 0;
    m_planeSamples[c] = format.m_componentSamples[c] = used ? static_cast<std::int32_t>(width * height) : 0;
    // Floating-point samples are described as OpenEXR's are: depth 16, half or single.
    m_planeDepth[c] = format.m_bitDepth[c] = used && !t.m_floatSamples ? t.m_bitsPerSample[c] : 16;
    m_planeType[c] = format.m_sampleType[c] =
        !t.m_floatSamples ? ST_UINT : t.m_bitsPerSample[0] == 16 ? ST_HALF : ST_SINGLE;
  }
  m_sampleTotal = format.m_totalSamples = pictureSamples;
  m_chroma = format.m_chromaFormat = CF_444;
  m_holdsFloat = format.m_floatSamples = t.m_floatSamples;

  // New buffers when the count changes, and also when the storage kind does (an 8-bit
  // file after a 16-bit one of the same size would otherwise find no byte buffer).
  const bool bytes = !t.m_floatSamples && t.m_bitsPerSample[0] == 8;
  const bool kindChanged = t.m_floatSamples ? m_floatData == nullptr : bytes ? m_data == nullptr : m_ui16Data == nullptr;
  if (!m_buffersReady || m_sampleTotal != t.m_lastTotal || kindChanged) {
    releasePlanes();
    if (t.m_floatSamples) {
      m_floatData = kReader.allocateOrEnd<float>(m_sampleTotal, "m_floatData");
      for (int c = 0; c < 3; ++c) m_floatPlane[c] = m_floatData + static_cast<std::int64_t>(c) * m_planeSamples[0];
    } else {
      allocateCodePlanes(bytes, kReader);
    }
    t.m_lastTotal = m_sampleTotal;
    m_buffersReady = true;
  }
  return true;
}

std::int64_t InputTIFF::distinctStripBytes() {
  TiffState& t = m_tiff;
  std::int32_t* order = t.m_stripOrder;
  bool inOrder = true;  // as files are written: no sort needed
  for (int i = 0; i < t.m_stripCount; ++i) {
    order[i] = i;
    inOrder = inOrder && (i == 0 || t.m_stripOffsets[i - 1] <= t.m_stripOffsets[i]);
  }
  if (!inOrder) {
    std::sort(order, order + t.m_stripCount,
              [&](std::int32_t a, std::int32_t b) { return t.m_stripOffsets[a] < t.m_stripOffsets[b]; });
  }
  std::int64_t distinct = 0;
  std::int64_t covered = 0;  // end of the bytes counted so far
  for (int k = 0; k < t.m_stripCount; ++k) {
    const std::int64_t begin = std::max<std::int64_t>(t.m_stripOffsets[order[k]], covered);
    const std::int64_t end = static_cast<std::int64_t>(t.m_stripOffsets[order[k]]) + t.m_stripByteCounts[order[k]];
    if (end > begin) {
      distinct += end - begin;
      covered = end;
    }
  }
  return distinct;
}

std::int64_t InputTIFF::rowBytes() const {
  return static_cast<std::int64_t>(m_planeWidth[0]) * 3 * m_tiff.sampleBytes();
}

bool InputTIFF::gatherSamples(int handle, std::int64_t first, std::int64_t last, std::uint8_t* dst) const {
  const TiffState& t = m_tiff;
  const std::int64_t sampleBytes = t.sampleBytes();
  const int strips = t.m_stripCount;
  const std::int64_t* start = t.m_stripStart;
  int strip = static_cast<int>(std::upper_bound(start, start + strips + 1, first) - start) - 1;
  for (std::int64_t at = first; at < last;) {
    while (at >= start[strip + 1]) ++strip;
    // Strips that follow each other in the file (the usual layout) go in one call.
    int s = strip;
    std::int64_t stop = std::min(last, start[s + 1]);
    while (stop < last && stop == start[s + 1] && s + 1 < strips &&
           t.m_stripOffsets[s + 1] == t.m_stripOffsets[s] + (start[s + 1] - start[s]) * sampleBytes) {
      ++s;
      stop = std::min(last, start[s + 1]);
    }
    const std::int64_t offset = t.m_stripOffsets[strip] + (at - start[strip]) * sampleBytes;
    const std::int64_t n = (stop - at) * sampleBytes;
    if (readAt(handle, dst + (at - first) * sampleBytes, n, offset) != n) return false;
    at = stop;
    strip = s;
  }
  return true;
}

void InputTIFF::splitRows(const std::uint8_t* src, std::int64_t first, std::int64_t rows,
                          const RowTarget& dst) const {
  const std::int64_t width = m_planeWidth[0];
  const std::int64_t bytes = rowBytes();
  const bool eight = m_tiff.m_bitsPerSample[0] == 8;
  const bool little = m_tiff.m_littleEndian != 0;
  const bool lookUp = dst.value[0] != nullptr;
  const RowPick& pick = dst.pick;
  const bool picks = lookUp && pick.dst[0] != nullptr && pick.rowStep > 0 && pick.step > 0 &&
                     (pick.count - 1) * pick.step < width;
  for (std::int64_t r = 0; r < rows; ++r) {
    const std::uint8_t* p = src + r * bytes;
    const std::int64_t o = r * dst.stride;
    if (m_holdsFloat) {
      float* const f[3] = {dst.f[0] + o, dst.f[1] + o, dst.f[2] + o};
      const bool half = m_tiff.m_bitsPerSample[0] == 16;
      if (little) {
        splitFloats<true>(p, half, f, width);
      } else {
        splitFloats<false>(p, half, f, width);
      }
    } else if (lookUp) {
      float* const f[3] = {dst.f[0] + o, dst.f[1] + o, dst.f[2] + o};
      if (eight) {
        lookUpBytes(p, dst.value, f, width);
      } else if (little) {
        lookUpWords<true>(p, dst.value, f, width);
      } else {
        lookUpWords<false>(p, dst.value, f, width);
      }
      const std::int64_t y = first + r;
      if (picks && y % pick.rowStep == 0 && y / pick.rowStep < pick.rows) {
        if (eight) {
          pickCodes<1, true>(p, pick, y / pick.rowStep);
        } else if (little) {
          pickCodes<2, true>(p, pick, y / pick.rowStep);
        } else {
          pickCodes<2, false>(p, pick, y / pick.rowStep);
        }
      }
    } else if (eight) {
      splitBytes(p, dst.b[0] + o, dst.b[1] + o, dst.b[2] + o, width);
    } else if (little) {
      splitWords<true>(p, dst.w[0] + o, dst.w[1] + o, dst.w[2] + o, width);
    } else {
      splitWords<false>(p, dst.w[0] + o, dst.w[1] + o, dst.w[2] + o, width);
    }
  }
}

bool InputTIFF::readChunks(int handle, int thread, std::int64_t first, std::int64_t last, const RowTarget& dst) const {
  const std::int64_t rowSamples = static_cast<std::int64_t>(m_planeWidth[0]) * 3;
  // Each thread has a chunk of lines of scratch of its own, read into and split while
  // still in its cache.
  std::uint8_t* scratch = m_lines.chunk(thread);
  for (std::int64_t y0 = first; y0 < last; y0 += m_lines.lines()) {
    const std::int64_t y1 = std::min(last, y0 + m_lines.lines());
    if (!gatherSamples(handle, y0 * rowSamples, y1 * rowSamples, scratch)) return false;
    splitRows(scratch, y0, y1 - y0, linesFurther(dst, y0 - first));
  }
  return true;
}

bool InputTIFF::decodeRows(std::int64_t first, std::int64_t last, const RowTarget& dst) const {
  if (!m_samplesDeferred) return false;
  const std::int64_t begin = std::max<std::int64_t>(first, 0);
  const std::int64_t end = std::min<std::int64_t>(last, m_planeHeight[0]);
  if (begin >= end) return true;
  const int thread = omp_get_thread_num();
  if (m_lines.chunk(thread) == nullptr) {
    kReader.say(kTooManyThreads);
    return false;
  }
  if (readChunks(m_lines.held(), thread, begin, end, linesFurther(dst, begin - first))) return true;
  // The file was cut short after the read checked it.
  if (m_lines.fail()) kReader.say(kStripsCut);
  return false;
}

bool InputTIFF::unpackStrips() {
  if (readIntoPlanes(m_lines.lines(), [&](int thread, std::int64_t first, std::int64_t last, const RowTarget& target) {
        return readChunks(m_tiff.m_fileBytes.handle(), thread, first, last, target);
      })) {
    return true;
  }
  kReader.say(kStripsCut);
  return false;
}

}  // namespace korvane
