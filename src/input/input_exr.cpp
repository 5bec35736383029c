/*
 * Turns uncompressed, single-part scanline OpenEXR files into three planes of floats. readOneFrame
 * drives each frame: readHeaderData parses the attributes and the offset table, checkPicture picks
 * the channels and fixes the line layout, and allocatePicture runs once, for the first accepted
 * frame. After that, either readData maps the line blocks and unpackScanlines widens them, or the
 * samples are deferred and decodeRows reads the blocks itself, with decodeIntoPlanes as the way
 * back to the full read. The steps hand results on through members such as m_cursor,
 * m_lineOffsets, m_channelStart and the m_block arrays, so they must run in that order.
 */
#include "input/input_exr.h"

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
#include "input/reader_messages.h"
#include "input/half_float.h"

namespace korvane {

namespace {

constexpr ReaderMessages kReader{ReaderStream::kOut, "InputEXR"};

constexpr std::int32_t kExrMagic = 20000630;
// More channels than any picture has (render passes run to some hundreds).
constexpr int kExrMaxChannels = 4096;
// Scratch of a thread for the line blocks of a deferred read.
constexpr std::int64_t kExrChunkBytes = std::int64_t{256} << 10;

// Assembled byte by byte, so neither the alignment of p nor the byte order of the host matters: 01
// 02 00 00 gives 513. The casts to unsigned come before the shifts because a top byte of 0x80 or
// more would otherwise be shifted into the sign bit of an int. The caller must have checked that
// four bytes are there.
std::int32_t int32At(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// Starts at the highest byte, p[7], so that p[0] ends up lowest. Eight readable bytes are the
// caller's duty.
std::uint64_t uint64At(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Everything but half counts as four bytes. That holds because readChannelList lets only half,
// single and unsigned integer channels through.
std::int64_t pixelTypeBytes(std::int32_t type) { return type == ST_HALF ? 2 : 4; }

// n half or little-endian float samples at src as floats.
void widen(const std::uint8_t* src, float* dst, std::int64_t n, bool half) {
  if (half) {
    widenHalves(src, dst, n);
  } else if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(dst, src, static_cast<std::size_t>(n) * 4);
  } else {
    // On a host of the other byte order the bits are put together as an integer first and then
    // copied into the float, which avoids reading one type through a pointer to another.
    for (std::int64_t x = 0; x < n; ++x) {
      const auto bits = static_cast<std::uint32_t>(int32At(src + 4 * x));
      std::memcpy(dst + x, &bits, 4);
    }
  }
}

// Compares only as many characters as known has: a longer text with the same beginning matches, a
// shorter one differs at its terminator.
bool startsWith(const char* text, const char* known) { return std::strncmp(text, known, std::strlen(known)) == 0; }

// Selects the branch of readAttributes that handles the value. With kTypeOnly the type name is
// checked and the value is ignored.
enum class AttributeUse { kChannels, kCompression, kDataWindow, kDisplayWindow, kLineOrder, kChromaticities, kTypeOnly };

// An attribute the reader checks: a name it is known by (the start of the name in the
// file), the type it must have, the word its type message uses, the least size of its
// value (0: any) and what is done with it.
struct AttributeRule {
  const char* name;
  const char* type;
  const char* label;
  int leastSize;
  AttributeUse use;
};

// attributeRule takes the first entry that matches the beginning of a name. No name here is the
// beginning of another, so the order does not matter; a new entry must keep to that or stand
// before the shorter one. The sizes follow from what is read: 16 bytes for four 32-bit integers,
// 32 for eight floats. The channel list has 0 because readChannelList does its own bounds checks.
constexpr AttributeRule kAttributeRules[] = {
    {"channels", "chlist", "channels", 0, AttributeUse::kChannels},
    {"compression", "compression", "compression", 1, AttributeUse::kCompression},
    {"dataWindow", "box2i", "dataWindow", 16, AttributeUse::kDataWindow},
    {"displayWindow", "box2i", "displayWindow", 16, AttributeUse::kDisplayWindow},
    {"lineOrder", "lineOrder", "lineOrder", 1, AttributeUse::kLineOrder},
    {"pixelAspectRatio", "float", "float", 0, AttributeUse::kTypeOnly},
    {"screenWindowCenter", "v2f", "screenWindowCenter", 0, AttributeUse::kTypeOnly},
    {"screenWindowWidth", "float", "screenWindowWidth", 0, AttributeUse::kTypeOnly},
    {"chromaticities", "chromaticities", "chromaticities", 32, AttributeUse::kChromaticities},
};

const AttributeRule* attributeRule(const char* name) {
  for (const AttributeRule& rule : kAttributeRules) {
    if (startsWith(name, rule.name)) return &rule;
  }
  return nullptr;
}

}  // namespace

// The flag is set in sourceFormat before copySourceFormat is given it, so what is handed over
// already says that the samples are float. The 255 bytes for attribute values are only a start;
// readAttribute enlarges the buffer when a value needs more.
InputEXR::InputEXR(VideoFileSpec& file, FrameDescriptor& sourceFormat) {
  m_holdsFloat = true;
  sourceFormat.m_floatSamples = true;
  file.m_format.m_floatSamples = true;
  copySourceFormat(sourceFormat);
  m_attrData.resize(255);
}

// One allocation lies behind all three planes: the m_floatPlane pointers point into it and must
// not be freed themselves.
InputEXR::~InputEXR() { delete[] m_floatData; }

// Returns 1 for a frame that was read or deferred, and 0 when the file cannot be opened, is
// refused or has a bad or truncated line block. Deferred state of the previous frame is dropped
// first, so that decodeRows cannot serve rows from the old file if this one fails.
int InputEXR::readOneFrame(VideoFileSpec& file, int n, int /*headerSize*/, int startFrame) {
  m_samplesDeferred = false;
  m_lines.release();
  if (!openFrameFile(file, n + startFrame)) return 0;
  // A deferred read reads only the header and the offset table: when the table puts
  // the line blocks one after another, decodeRows reads each band's blocks while the
  // caller converts it, and checks their sizes then.
  const bool defer = m_deferSamples;
  m_fileInfo.clear();
  if (readHeaderData(file.m_fileHandle, defer) == 0 || !checkPicture(file.m_layer)) {
    closeFrameFile(file);
    return 0;
  }
  describePicture();
  // Later frames reuse the planes of the first; this is sound only because checkPicture refuses a
  // frame whose window or channels differ.
  if (!m_buffersReady) allocatePicture(file.m_format);
  // hold comes last in the condition, so a handle is kept only when the offset table allows
  // deferring. decodeRows reads through that held handle, which is why the frame's own file can be
  // closed here.
  if (defer && blocksFollowEachOther() && m_lines.hold(file.m_fileHandle)) {
    m_lines.prepare(blockBytes(), kExrChunkBytes);
    m_samplesDeferred = true;
    closeFrameFile(file);
    return 1;
  }
  // Without a file image there is nothing to unpack: the planes keep what they held.
  const bool read = !defer || readFile(file.m_fileHandle, true);
  // When deferring was asked for but is not possible, only the header has been opened so far, and
  // the whole file has to be loaded before readData can look at the blocks.
  const int result = read ? readData(file.m_fileHandle) : 0;
  // Runs even when readData returned 0: the blocks recorded before the failure are still unpacked,
  // so a truncated file yields the lines it has although the result reports the error.
  if (read) unpackScanlines();
  closeFrameFile(file);
  return result;
}

// With whole set the complete file is loaded; otherwise it is only opened, and have() asks for the
// bytes as the parser reaches them. Returns false only when the seek fails.
bool InputEXR::readFile(int fileHandle, bool whole) {
  switch (whole ? m_file.load(fileHandle) : m_file.open(fileHandle)) {
    case FileBytes::Load::SeekFailed:
      kReader.say("readHeaderData: cannot lseek to start of input file\n");
      return false;
    case FileBytes::Load::NoMemory:
      kReader.sayf("readHeaderData: not enough memory to read the input file (%" PRId64 " bytes)\n", m_file.fileSize());
      // A buffer that cannot be had ends the run with the memory message, as anywhere else.
      throw std::bad_alloc();
    case FileBytes::Load::Ok:
    case FileBytes::Load::ShortRead:  // what could be read is parsed; a missing part shows as an unexpected end
      break;
  }
  // A borrowed pointer, taken again after each load; the buffer still belongs to m_file.
  m_fileBuffer = const_cast<std::uint8_t*>(m_file.data());
  return true;
}

// Has to succeed for a range before the header parsers touch those bytes. They fetch m_file.data()
// once and keep the pointer across these calls, so they count on the buffer staying in place while
// more of it is filled.
bool InputEXR::have(std::int64_t at, std::int64_t count) { return m_file.ensure(at, count); }

// Returns 8 when the header and offset table were read and 0 after a message; readOneFrame tests
// only for 0. The counts and flags are reset first, so that a file without a data window or
// channel list cannot pass with those of the previous frame.
int InputEXR::readHeaderData(int fileHandle, bool headerOnly) {
  m_channelCount = 0;
  m_lineCount = 0;
  m_hasDataWindow = false;
  m_hasChromaticities = false;
  if (!readFile(fileHandle, !headerOnly)) return 0;
  const std::uint8_t* bytes = m_file.data();
  m_cursor = 0;

  if (!have(0, 4)) {
    kReader.say("cannot read magic number from input file, unexpected EOF!\n");
    return 0;
  }
  m_magic = int32At(bytes);
  m_cursor = 4;
  if (m_magic != kExrMagic) {
    kReader.sayf("Invalid magic number (%d != 20000630). Likely not an OpenEXR image.\n", m_magic);
    return 0;
  }
  if (!have(4, 4)) {
    kReader.say("Cannot read version field from input file, unexpected EOF!\n");
    return 0;
  }
  m_versionField = int32At(bytes + 4);
  m_cursor = 8;
  m_versionNumber = static_cast<std::int8_t>(m_versionField & 0xFF);
  // Each property is one bit above the version byte. A field of 0x202 gives version 2 with bit 9
  // set, a tiled file, which is refused below.
  m_tiled = (m_versionField >> 9) & 1;
  m_longNames = (m_versionField >> 10) & 1;
  m_deepData = (m_versionField >> 11) & 1;
  m_multiPart = (m_versionField >> 12) & 1;
  m_otherFlags = (m_versionField >> 13) & 7;
  if (m_versionNumber > 2) {
    kReader.sayf("Version numbers (%d) larger than 2 are not supported. Invalid file.\n", m_versionNumber);
    return 0;
  }
  if (m_tiled) {
    kReader.say("Tiled format files are not supported. Invalid file.\n");
    return 0;
  }
  if (m_longNames) {
    kReader.say("Attributes with long names (>31 bytes) are not supported. Invalid file.\n");
    return 0;
  }
  if (m_deepData) {
    kReader.say("Deep data are not supported. Invalid file.\n");
    return 0;
  }
  if (m_multiPart) {
    kReader.say("Multipart files are not supported. Invalid file.\n");
    return 0;
  }
  if (m_otherFlags) {
    kReader.say("Invalid version number field. Invalid file.\n");
    return 0;
  }

  if (!readAttributes()) {
    kReader.say("Error reading attributes!\n");
    return 0;
  }

  // One 8-byte offset for each line, since an uncompressed file stores one line per block: 1080
  // lines take 8640 bytes. Without a data window m_lineCount is 0, nothing is read here, and
  // checkPicture refuses the file afterwards.
  const std::int64_t tableBytes = static_cast<std::int64_t>(m_lineCount) * 8;
  if (!have(m_cursor, tableBytes)) {
    kReader.say("cannot read offset number from input file, unexpected EOF!\n");
    return 0;
  }
  // The vector was sized when the data window was read and may be longer from an earlier frame, so
  // only its first m_lineCount entries belong to this file.
  for (std::int32_t i = 0; i < m_lineCount; ++i) {
    m_lineOffsets[static_cast<std::size_t>(i)] = uint64At(bytes + m_cursor);
    m_cursor += 8;
  }
  return 8;
}

// Copies the zero-terminated string at m_cursor into field and moves the cursor past the
// terminator; on failure the cursor stays put. The end is unknown in advance, so each byte is
// checked for before it is read. An empty string succeeds, and readAttributes takes it as the end
// of the header.
bool InputEXR::readName(char (&field)[255], const char* what) {
  const std::uint8_t* bytes = m_file.data();
  std::int64_t length = 0;
  while (true) {
    if (!have(m_cursor + length, 1)) {
      kReader.say("Unexpected end of file reached. Cannot read further!\n");
      return false;
    }
    if (bytes[m_cursor + length] == 0) break;
    // A name of 254 characters has left the loop by now, with its zero at index 254. Getting here
    // means a 255th character, which would leave no room for the terminator in field.
    if (length == 254) {
      kReader.sayf("The %s of an attribute is longer than 254 characters. Invalid file.\n", what);
      return false;
    }
    ++length;
  }
  std::memcpy(field, bytes + m_cursor, static_cast<std::size_t>(length));
  field[length] = '\0';
  m_cursor += length + 1;
  return true;
}

// A value longer than needed is accepted, and its extra bytes are never looked at.
bool InputEXR::sizeAtLeast(int bytes, const char* attribute) {
  if (m_attrSize >= bytes) return true;
  kReader.sayf("Invalid size (%d) of the %s attribute. Invalid file.\n", m_attrSize, attribute);
  return false;
}

// Reads what follows an attribute's name: type, size and value, into m_attrType, m_attrSize and
// m_attrData. readAttributes must have consumed the name already.
bool InputEXR::readAttribute() {
  const std::uint8_t* bytes = m_file.data();
  if (!readName(m_attrType, "type name")) return false;
  if (!have(m_cursor, 4)) {
    kReader.say("Cannot read attribute size from input file, unexpected EOF!\n");
    return false;
  }
  m_attrSize = int32At(bytes + m_cursor);
  m_cursor += 4;
  if (m_attrSize < 0) {
    kReader.sayf("Invalid attribute size (%d) in header. Invalid file.\n", m_attrSize);
    return false;
  }
  // Checked before the value buffer grows, so that a huge size in a small file
  // allocates nothing.
  if (!have(m_cursor, m_attrSize)) {
    kReader.sayf("Cannot read size sufficient data (%d) for current attribute in header. Unexpected EOF!\n", m_attrSize);
    return false;
  }
  // The buffer only grows, so bytes of an earlier, longer attribute may lie behind the current
  // value. The valid length is m_attrSize, not m_attrData.size().
  if (m_attrData.size() < static_cast<std::size_t>(m_attrSize)) m_attrData.resize(static_cast<std::size_t>(m_attrSize));
  std::memcpy(m_attrData.data(), bytes + m_cursor, static_cast<std::size_t>(m_attrSize));
  m_cursor += m_attrSize;
  return true;
}

// Each attribute is consumed whole before its rule is looked up, so skipping an unknown one needs
// no more than a continue. If a known attribute occurs twice, the later value replaces the
// earlier. Whether the required ones were there at all is left to checkPicture.
bool InputEXR::readAttributes() {
  const std::int64_t size = m_file.size();
  while (true) {
    if (!readName(m_attrName, "name")) return false;
    if (m_attrName[0] == '\0') return true;
    if (!readAttribute()) return false;
    const AttributeRule* rule = attributeRule(m_attrName);
    if (rule == nullptr) continue;  // an attribute the picture does not depend on
    if (!startsWith(m_attrType, rule->type)) {
      kReader.sayf("Incorrect type for %s attribute\n", rule->label);
      return false;
    }
    if (rule->leastSize > 0 && !sizeAtLeast(rule->leastSize, rule->name)) return false;
    const std::uint8_t* value = m_attrData.data();
    switch (rule->use) {
      case AttributeUse::kChannels:
        if (!readChannelList()) return false;
        break;
      case AttributeUse::kCompression:
        // Only 0, no compression, is accepted, because the decoder widens samples straight from
        // the bytes of the blocks.
        if (value[0] != 0) {
          kReader.sayf("Invalid compression method (%d). Please use uncompressed data files.\n",
                       static_cast<int>(static_cast<std::int8_t>(value[0])));
          return false;
        }
        break;
      case AttributeUse::kDataWindow: {
        // The order is xMin, yMin, xMax, yMax, with the maxima inside the picture: 0, 0, 1919,
        // 1079 means 1920 x 1080.
        for (int i = 0; i < 4; ++i) m_dataWindow[i] = int32At(value + 4 * i);
        const std::int32_t* w = m_dataWindow;
        if (w[0] != 0 || w[1] != 0) {
          kReader.sayf("Only data windows starting at 0, 0 are supported (%d, %d). File not supported\n", w[0], w[1]);
          return false;
        }
        // Every line needs an 8-byte offset in this file: a yMax beyond that is refused
        // before the offset table grows.
        if (w[2] < 0 || w[3] < 0 || (static_cast<std::int64_t>(w[3]) + 1) * 8 > size) {
          kReader.sayf("Invalid dataWindow (%d, %d, %d, %d). Invalid file.\n", w[0], w[1], w[2], w[3]);
          return false;
        }
        // yMax is the last line, not the count: 1079 gives 1080 lines.
        m_lineCount = w[3] + 1;
        if (m_lineOffsets.size() < static_cast<std::size_t>(m_lineCount)) {
          m_lineOffsets.resize(static_cast<std::size_t>(m_lineCount));
        }
        m_hasDataWindow = true;
        break;
      }
      case AttributeUse::kDisplayWindow:
        for (int i = 0; i < 4; ++i) m_displayWindow[i] = int32At(value + 4 * i);
        break;
      case AttributeUse::kLineOrder:
        // readData assigns blocks to lines by their place in the offset table, which fits files
        // stored from the top line down.
        if (value[0] != 0) {
          kReader.say("Invalid lineOrder value. Only 0 value supported.\n");
          return false;
        }
        break;
      case AttributeUse::kChromaticities:
        // Red, green, blue and white x, y as little-endian floats.
        for (int i = 0; i < 8; ++i) {
          m_chromaticities[i] = std::bit_cast<float>(static_cast<std::uint32_t>(int32At(value + 4 * i)));
        }
        m_hasChromaticities = true;
        break;
      case AttributeUse::kTypeOnly:
        break;
    }
  }
}

// Parses m_attrData into m_channels, keeping the file's order, which is also the order of the
// samples within a line. An entry is a name, its zero and 16 bytes of fields; one last zero byte
// ends the list. Channels B, G and R take 3 x 18 + 1 = 55 bytes: after the third, consumed is 54,
// no longer below size - 1, and the loop stops. A size of 0 or 1 gives an empty list, which
// checkPicture refuses.
bool InputEXR::readChannelList() {
  const std::uint8_t* value = m_attrData.data();
  const std::int64_t size = m_attrSize;
  std::int64_t consumed = 0;
  m_channelCount = 0;
  m_channels.clear();
  while (consumed < size - 1) {
    // A record here is fifteen times the size of its entry in the file: a bound keeps a
    // hostile list from taking the memory.
    if (m_channelCount == kExrMaxChannels) {
      kReader.sayf("Too many channels found in file (more than %d). File not supported\n", kExrMaxChannels);
      return false;
    }
    // The search is limited to the bytes of this attribute, so a missing terminator shows as null
    // instead of running into leftovers in the buffer.
    const void* end = std::memchr(value + consumed, 0, static_cast<std::size_t>(size - consumed));
    const std::int64_t nameLength = end ? static_cast<const std::uint8_t*>(end) - (value + consumed) : size;
    // The name, its zero and the 16 bytes of fields must all lie inside the attribute before any
    // of them is copied.
    if (end == nullptr || consumed + nameLength + 1 + 16 > size) {
      kReader.sayf("Channel list entry %d runs past the end of the channels attribute. Invalid file.\n", m_channelCount);
      return false;
    }
    // The longest accepted name needs 256 bytes in m_name, with its terminator.
    if (nameLength > 255) {
      kReader.sayf("Channel name of entry %d is longer than 255 characters. Invalid file.\n", m_channelCount);
      return false;
    }
    ExrChannel& ch = m_channels.emplace_back();
    std::memcpy(ch.m_name, value + consumed, static_cast<std::size_t>(nameLength));
    ch.m_name[nameLength] = '\0';
    const std::uint8_t* fields = value + consumed + nameLength + 1;
    ch.m_pixelType = int32At(fields);
    ch.m_pLinear = int32At(fields + 4);
    ch.m_xSampling = int32At(fields + 8);
    ch.m_ySampling = int32At(fields + 12);
    // Unsigned integer channels (object ids and the like) take room in a line; which
    // channels the picture is made of is decided once the header is read.
    if (ch.m_pixelType != ST_UINT && ch.m_pixelType != ST_HALF && ch.m_pixelType != ST_SINGLE) {
      kReader.sayf("Unknown pixel type (%d) of channel %s. Invalid file.\n", ch.m_pixelType, ch.m_name);
      return false;
    }
    consumed += nameLength + 1 + 16;
    ++m_channelCount;
  }
  return true;
}

// Decides whether the parsed header describes a picture this reader can deliver. The steps build
// on each other: the channel choice precedes the type check, layOutLines supplies m_lineUnits for
// the size check, and the picture limits are tested before width and height are multiplied.
// Nothing sized by the picture is allocated until it returns true.
bool InputEXR::checkPicture(const char* layer) {
  if (!m_hasDataWindow) {
    kReader.say("Missing dataWindow attribute. Invalid file.\n");
    return false;
  }
  if (m_channelCount == 0) {
    kReader.say("No channels found in file. File not supported\n");
    return false;
  }
  // This applies to unused channels too: the line layout takes every channel to have exactly one
  // sample per pixel, so a subsampled one would shift those stored after it.
  for (const ExrChannel& ch : m_channels) {
    if (ch.m_xSampling != 1 || ch.m_ySampling != 1) {
      kReader.sayf("Subsampled channels are not supported (%s: %d x %d). File not supported\n", ch.m_name,
                   ch.m_xSampling, ch.m_ySampling);
      return false;
    }
  }
  std::string why;
  if (!chooseExrChannels(m_channels.data(), m_channelCount, layer, m_choice, why)) {
    kReader.say(why.c_str());
    return false;
  }
  // The three components must share one type because allocatePicture reports a single type for all
  // planes. Channels that were not chosen may have another type; they only take room in the line.
  const std::int32_t type = m_channels[static_cast<std::size_t>(m_choice.source[0])].m_pixelType;
  for (const int k : m_choice.source) {
    const std::int32_t other = m_channels[static_cast<std::size_t>(k)].m_pixelType;
    if (other == ST_UINT) {
      kReader.sayf("Only half and single precision float data are supported (type %d). Please check your input file.\n",
                   other);
      return false;
    }
    if (other != type) {
      kReader.sayf("Channels of different pixel types (%d and %d) are not supported. Please check your input file.\n",
                   type, other);
      return false;
    }
  }
  layOutLines();
  const std::int64_t width = static_cast<std::int64_t>(m_dataWindow[2]) + 1;
  const std::int64_t height = static_cast<std::int64_t>(m_dataWindow[3]) + 1;
  // Within the limits, the planes' sample count fits in 32 bits.
  if (const std::string breach = pictureLimitBreach(width, height); !breach.empty()) {
    kReader.sayf("Picture size out of range: %s. File not supported\n", breach.c_str());
    return false;
  }
  // Counts every channel in the file, not just the chosen three: 1920 x 1080 with three half
  // channels needs 12441600 bytes. A small file claiming a huge picture is stopped here, before
  // the planes are allocated.
  if (width * height * m_lineUnits > m_file.size()) {
    kReader.sayf("The picture (%" PRId64 " x %" PRId64 ", %d channels) does not fit in the file (%" PRId64
                 " bytes). Invalid file.\n",
                 width, height, m_channelCount, m_file.size());
    return false;
  }
  // The first picture has nothing to be compared with. Later ones must match it, since planes and
  // format are not set up again.
  if (!m_buffersReady) return true;
  bool same = m_channels.size() == m_firstChannels.size();
  for (int i = 0; i < 4; ++i) same = same && m_dataWindow[i] == m_firstWindow[i];
  for (std::size_t k = 0; same && k < m_channels.size(); ++k) {
    same = m_channels[k].m_pixelType == m_firstChannels[k].m_pixelType &&
           std::strcmp(m_channels[k].m_name, m_firstChannels[k].m_name) == 0;
  }
  if (!same) {
    kReader.say("The picture differs from the first of the sequence (data window, channel list or pixel type). "
        "File not supported\n");
  }
  return same;
}

// Leaves a line in m_fileInfo only when the planes do not come from channels named plainly R, G
// and B, so that the user can see which ones were taken.
void InputEXR::describePicture() {
  const auto name = [&](int c) { return std::string(m_channels[static_cast<std::size_t>(m_choice.source[c])].m_name); };
  if (m_choice.luminance) {
    m_fileInfo = "Channels: " + name(0) + " for R, G and B\n";
  } else if (name(0) != "R" || name(1) != "G" || name(2) != "B") {
    m_fileInfo = "Channels: " + name(0) + ", " + name(1) + ", " + name(2) + "\n";
  } else {
    m_fileInfo.clear();  // the plain R, G and B need no word
  }
}

// A line holds the channels one after another, each with all its samples. m_channelStart and
// m_lineUnits are bytes per pixel of width, so multiplying by the width gives the byte position.
// With half B, G, R and a float Z the starts are 0, 2, 4 and 6 and the units 10: at width 100, Z
// begins at byte 600 of a 1000-byte line. Unused channels must be counted too.
void InputEXR::layOutLines() {
  const auto count = static_cast<std::size_t>(m_channelCount);
  m_channelStart.resize(count);
  m_channelBytes.resize(count);
  m_lineUnits = 0;
  for (std::size_t k = 0; k < count; ++k) {
    m_channelStart[k] = m_lineUnits;
    m_channelBytes[k] = pixelTypeBytes(m_channels[k].m_pixelType);
    m_lineUnits += m_channelBytes[k];
  }
}

// Sets up planes and format from the first accepted picture. The fourth component gets zero size.
// The sample type reported is that of the file, while the planes themselves hold floats in either
// case.
void InputEXR::allocatePicture(FrameDescriptor& format) {
  const std::int32_t width = m_dataWindow[2] + 1;
  const std::int32_t height = m_dataWindow[3] + 1;
  const std::int32_t samples = width * height;  // checkPicture keeps 3 x this within 32 bits
  const std::int32_t type = m_channels[static_cast<std::size_t>(m_choice.source[0])].m_pixelType;
  for (int c = 0; c < 4; ++c) {
    const bool used = c < 3;
    m_planeWidth[c] = format.m_width[c] = used ? width : 0;
    m_planeHeight[c] = format.m_height[c] = used ? height : 0;
    m_planeSamples[c] = format.m_componentSamples[c] = used ? samples : 0;
    m_planeDepth[c] = format.m_bitDepth[c] = 16;
    m_planeType[c] = format.m_sampleType[c] = type;
  }
  m_sampleTotal = static_cast<std::int64_t>(m_planeSamples[0]) + m_planeSamples[1] + m_planeSamples[2];
  format.m_totalSamples = m_sampleTotal;
  m_chroma = format.m_chromaFormat = CF_444;

  // The bytes of all channels in the file, which readData uses as the limit for the line blocks.
  // It differs from m_sampleTotal: 100 x 50 pixels at 10 units are 50000 bytes, but 15000 floats
  // in the planes.
  m_pictureBytes = static_cast<std::int64_t>(samples) * m_lineUnits;
  delete[] m_floatData;
  // Cleared before the new allocation, so that an exception from it does not leave a freed pointer
  // for the destructor to delete again.
  m_floatData = nullptr;
  m_floatData = kReader.allocateOrEnd<float>(m_sampleTotal, "m_floatData");
  m_floatPlane[0] = m_floatData;
  for (int c = 1; c < 3; ++c) m_floatPlane[c] = m_floatPlane[c - 1] + m_planeSamples[c - 1];

  // Kept as the reference against which checkPicture compares every later frame.
  for (int i = 0; i < 4; ++i) m_firstWindow[i] = m_dataWindow[i];
  m_firstChannels = m_channels;
  m_buffersReady = true;
}

// Copies no samples; it records where they are. The blocks' data are taken as one continuous
// stream: m_blockStart is a block's position in that stream, m_blockSource its position in the
// file and m_blockBytes what is present of it. Blocks of 600 bytes at offsets 400 and 1008 get
// sources 408 and 1016 and starts 0 and 600. On the first bad block it returns 0, and the entries
// counted in m_blockCount stay usable.
int InputEXR::readData(int /*fileHandle*/) {
  const std::uint8_t* bytes = m_file.data();
  const auto fileSize = static_cast<std::uint64_t>(m_file.size());
  const auto count = static_cast<std::size_t>(m_lineCount);
  if (m_blockSource.size() < count) {
    m_blockSource.resize(count);
    m_blockStart.resize(count);
    m_blockBytes.resize(count);
  }
  m_blockCount = 0;
  std::int64_t stream = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t offset = m_lineOffsets[i];
    // The offset is an arbitrary 64-bit value from the file, so the room left is found by
    // subtraction; offset + 4 could wrap around and pass.
    if (offset > fileSize || fileSize - offset < 4) {
      kReader.say("cannot read m_yCoordinate from input file, unexpected EOF!\n");
      return 0;
    }
    // Stored but not used to place the block: its index in the offset table decides that.
    m_yCoordinate = int32At(bytes + offset);
    if (fileSize - offset < 8) {
      kReader.say("cannot read m_pixelDataSize from input file, unexpected EOF!\n");
      return 0;
    }
    m_pixelDataSize = int32At(bytes + offset + 4);
    // stream never exceeds m_pictureBytes, because each block was held to this limit before being
    // added, so the difference cannot be negative.
    if (m_pixelDataSize < 0 || m_pixelDataSize > m_pictureBytes - stream) {
      kReader.sayf("readData: the line block of %d bytes at offset %" PRIu64
           " does not fit in what is left of the picture buffer (%" PRId64 " bytes). Invalid file.\n",
           m_pixelDataSize, offset, m_pictureBytes - stream);
      return 0;
    }
    const auto available = static_cast<std::int64_t>(fileSize - offset - 8);
    m_blockSource[i] = static_cast<std::int64_t>(offset) + 8;
    m_blockStart[i] = stream;
    m_blockBytes[i] = available < m_pixelDataSize ? available : m_pixelDataSize;
    // A block cut off by the end of the file is counted as well, with the bytes it has, before the
    // check below returns 0; decodeLines can then still use them.
    ++m_blockCount;
    if (available < m_pixelDataSize) {
      kReader.sayf("readData: cannot read %d bytes from input file, unexpected EOF!\n", m_pixelDataSize);
      return 0;
    }
    stream += m_pixelDataSize;
  }
  return 1;
}

// Starts ascend without gaps, so the end of the last block is the length of the whole stream; with
// no blocks it is 0.
std::int64_t InputEXR::streamEnd() const {
  return m_blockCount == 0 ? 0 : m_blockStart[m_blockCount - 1] + m_blockBytes[m_blockCount - 1];
}

// Depends on m_planeWidth, so it is meaningful only after allocatePicture. Covers all channels,
// used or not.
std::int64_t InputEXR::lineBytes() const {
  return static_cast<std::int64_t>(m_planeWidth[0]) * m_lineUnits;
}

// The 8 bytes in front of each line are its y coordinate and its data size, four bytes each.
std::int64_t InputEXR::blockBytes() const { return 8 + lineBytes(); }

// True when offset i is exactly first + i * block and all blocks lie within the file. With lines
// of 11520 bytes a block is 11528, so offsets 1000, 12528 and 24056 qualify. Dividing the
// remaining size by the block avoids a product that might overflow. Only the table is examined;
// the sizes in the block headers are checked by decodeRows.
bool InputEXR::blocksFollowEachOther() const {
  const auto block = static_cast<std::uint64_t>(blockBytes());
  const auto lines = static_cast<std::uint64_t>(m_lineCount);
  const auto fileSize = static_cast<std::uint64_t>(m_file.size());
  const std::uint64_t first = m_lineOffsets[0];
  if (first > fileSize || (fileSize - first) / block < lines) return false;
  for (std::uint64_t i = 0; i < lines; ++i) {
    if (m_lineOffsets[i] != first + i * block) return false;
  }
  return true;
}

// Each chunk of lines gets plane pointers moved to its own first line, because decodeLines counts
// rows from there: for begin 270 and width 1920 they advance by 518400 floats. The chunks write
// separate rows and only read the shared block arrays.
void InputEXR::unpackScanlines() {
  if (!m_buffersReady) return;
  const std::int64_t width = m_planeWidth[0];
  parallelChunks(m_planeHeight[0], [&](int, std::int64_t begin, std::int64_t end) {
    float* planes[3] = {};
    for (int c = 0; c < 3; ++c) planes[c] = m_floatPlane[c] + begin * width;
    decodeLines(begin, end, planes, width);
  });
}

// Row 0 of dst is line first. Lines outside the picture are clipped and their rows left untouched,
// and a range with nothing left succeeds. On false some rows may already have been written, so the
// caller must not take the band as done.
bool InputEXR::decodeRows(std::int64_t first, std::int64_t last, const RowTarget& dst) const {
  if (!m_samplesDeferred) return false;
  const std::int64_t begin = std::max<std::int64_t>(first, 0);
  const std::int64_t end = std::min<std::int64_t>(last, m_planeHeight[0]);
  if (begin >= end) return true;
  // Scratch is picked by the OpenMP thread number, so threads of one team do not share a chunk;
  // null means that there is none for this number.
  std::uint8_t* const chunk = m_lines.chunk(omp_get_thread_num());
  if (chunk == nullptr) {
    kReader.say(kTooManyThreads);
    return false;
  }
  float* planes[3] = {dst.f[0], dst.f[1], dst.f[2]};
  const std::int64_t block = blockBytes();
  const std::int64_t line = lineBytes();
  for (std::int64_t y0 = begin; y0 < end; y0 += m_lines.lines()) {
    const std::int64_t y1 = std::min(end, y0 + m_lines.lines());
    const std::int64_t bytes = (y1 - y0) * block;
    // The blocks follow each other in the file: one read gives the chunk's lines with
    // their block headers. A block whose size is not one line's (the stream then runs
    // otherwise than the offset table says) or a file cut short since the read leave
    // the picture to decodeIntoPlanes.
    if (readAt(m_lines.held(), chunk, bytes, static_cast<std::int64_t>(m_lineOffsets[y0])) != bytes) return false;
    for (std::int64_t y = y0; y < y1; ++y) {
      const std::uint8_t* p = chunk + (y - y0) * block;
      if (int32At(p + 4) != line) return false;
      widenLine(p + 8, planes, (y - first) * dst.stride);
    }
  }
  return true;
}

// Succeeds at once when nothing was deferred. Otherwise the deferred state ends here, and
// decodeRows returns false from then on. The held handle is still needed for the load;
// readOneFrame releases it at the next frame.
bool InputEXR::decodeIntoPlanes() {
  if (!m_samplesDeferred) return true;
  // As a read without deferring: the whole file, every block as its header says, with
  // that read's messages and result, and samples the blocks do not reach keeping what
  // the planes held (bands decoded into the planes would have overwritten them).
  m_samplesDeferred = false;
  if (!readFile(m_lines.held(), true)) return false;
  const int result = readData(m_lines.held());
  unpackScanlines();
  return result == 1;
}

// Needs a whole line at src. The loop runs over the file's channels, and bit c of components says
// whether a channel feeds plane c: 5 means planes 0 and 2, 7 all three, 0 an unused channel. at is
// the offset in floats from the start of each plane pointer, and null planes are skipped.
void InputEXR::widenLine(const std::uint8_t* src, float* const planes[3], std::int64_t at) const {
  const std::int64_t width = m_planeWidth[0];
  for (int k = 0; k < m_channelCount; ++k) {
    const unsigned components = m_choice.components[static_cast<std::size_t>(k)];
    const std::uint8_t* samples = src + width * m_channelStart[static_cast<std::size_t>(k)];
    const bool half = m_channelBytes[static_cast<std::size_t>(k)] == 2;
    // A channel for several components (luminance) is widened once and copied.
    const float* widened = nullptr;
    for (int c = 0; c < 3; ++c) {
      if ((components >> c & 1) == 0 || planes[c] == nullptr) continue;
      float* const dst = planes[c] + at;
      if (widened == nullptr) {
        widen(samples, dst, width, half);
        widened = dst;
      } else {
        std::memcpy(dst, widened, static_cast<std::size_t>(width) * sizeof(float));
      }
    }
  }
}

// Line y begins at byte y * line of the stream that readData laid out, whatever the block sizes
// are. Uses the same convention for planes as decodeRows: row 0 is firstLine.
void InputEXR::decodeLines(std::int64_t firstLine, std::int64_t lastLine, float* const planes[3],
                           std::int64_t stride) const {
  if (!m_buffersReady) return;
  const std::int64_t width = m_planeWidth[0];
  const std::int64_t line = lineBytes();
  const std::uint8_t* bytes = m_file.data();
  const std::int64_t blocks = m_blockCount;
  const std::int64_t end = streamEnd();
  const std::int64_t begin = std::max<std::int64_t>(firstLine, 0);
  lastLine = std::min<std::int64_t>(lastLine, m_planeHeight[0]);

  for (std::int64_t y = begin; y < lastLine; ++y) {
    const std::int64_t first = y * line;
    // The stream ends before this line and so before all later ones; their rows keep what they
    // held.
    if (first >= end) return;
    const std::int64_t row = (y - firstLine) * stride;
    // Normally block y holds line y whole; otherwise find the block the line starts in.
    std::int64_t b = y;
    if (b >= blocks || m_blockStart[b] > first || m_blockStart[b] + m_blockBytes[b] <= first) {
      // upper_bound finds the first block starting after the position, and the one before it holds
      // the byte. Block 0 starts at 0, so the index is never negative. Empty blocks are passed
      // over: with starts 0, 600, 600 and 1200, position 600 gives block 2, not the empty block 1.
      b = std::upper_bound(m_blockStart.begin(), m_blockStart.begin() + blocks, first) - m_blockStart.begin() - 1;
    }
    if (first + line <= m_blockStart[b] + m_blockBytes[b]) {
      widenLine(bytes + m_blockSource[b] + (first - m_blockStart[b]), planes, row);
      continue;
    }
    // A line spread over blocks (or cut short by the end of the stream): byte by byte.
    std::uint8_t sample[4];
    std::int64_t at = first;
    // at walks through the stream, and b only moves forward with it.
    for (int k = 0; k < m_channelCount; ++k) {
      const unsigned components = m_choice.components[static_cast<std::size_t>(k)];
      const std::int64_t sampleBytes = m_channelBytes[static_cast<std::size_t>(k)];
      for (std::int64_t x = 0; x < width; ++x, at += sampleBytes) {
        // A sample cut by the end of the stream is not delivered, and nothing can follow it.
        if (at + sampleBytes > end) return;
        // Unused channels are skipped here, but the loop still advances at over their bytes.
        if (components == 0) continue;
        // Even one sample may lie across two blocks, so the block is checked for each byte. The
        // test against end above guarantees that a block holding the byte exists.
        for (std::int64_t i = 0; i < sampleBytes; ++i) {
          while (at + i >= m_blockStart[b] + m_blockBytes[b]) ++b;
          sample[i] = bytes[m_blockSource[b] + (at + i - m_blockStart[b])];
        }
        for (int c = 0; c < 3; ++c) {
          if ((components >> c & 1) != 0 && planes[c] != nullptr) widen(sample, planes[c] + row + x, 1, sampleBytes == 2);
        }
      }
    }
  }
}

}  // namespace korvane
