/*
 * Picks, for each picture, between a built-in reader and a library reader of the same file type,
 * and presents the chosen one as if it were this reader. The start of the file is examined through
 * a small read window, then the file is closed and the chosen reader opens it again by itself.
 * After each read or late decode the reader's picture fields are copied here, so callers see its
 * planes directly. Row decoding is passed on to the reader chosen last, and only while its samples
 * are deferred. Files too broken to judge go to the built-in reader, which then has to refuse
 * them.
 */
#include "input/input_choice.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "input/exr_channels.h"
#include "input/file_bytes.h"
#include "input/input_exr.h"
#include "input/input_exr_lib.h"
#include "input/input_tiff.h"
#include "input/input_tiff_lib.h"

namespace korvane {

namespace {

// A window on the start of a file (and, for TIFF, on the places its header points to).
class Peek {
 public:
  explicit Peek(int handle) : m_handle(handle) {}
  // [at, at + n) of the file, or null when the file does not hold it.
  const std::uint8_t* at(std::int64_t offset, std::int64_t n) {
    // Requests above kMaxPeek get null too, which bounds the memory that a size claimed by a file
    // can take.
    if (offset < 0 || n < 0 || n > kMaxPeek) return nullptr;
    // Outside the window the buffer is refilled from `offset`, so a pointer from an earlier call
    // must not be used after the next one. Reading at least kWindow bytes lets a caller ask for
    // single characters without a system call for each.
    if (offset < m_start || offset + n > m_start + static_cast<std::int64_t>(m_bytes.size())) {
      const std::int64_t want = std::max<std::int64_t>(n, kWindow);
      m_bytes.resize(static_cast<std::size_t>(want));
      const std::int64_t got = readAt(m_handle, m_bytes.data(), want, offset);
      // Shrunk to what was really read, so near the end of the file the window test above does not
      // count bytes that never arrived.
      m_bytes.resize(static_cast<std::size_t>(got));
      m_start = offset;
      if (got < n) return nullptr;
    }
    return m_bytes.data() + (offset - m_start);
  }

 private:
  static constexpr std::int64_t kWindow = 4096;
  static constexpr std::int64_t kMaxPeek = 16 * 1024 * 1024;
  int m_handle;
  std::int64_t m_start = 0;
  std::vector<std::uint8_t> m_bytes;
};

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Channel lists longer than this the built-in reader refuses; the library reads them.
constexpr std::size_t kMaxBuiltInChannels = 4096;  // as the built-in reader's own limit

// The header of a scan-line OpenEXR file is what the built-in reader reads. A header it
// cannot make out is its to refuse, too.
bool builtInReadsExr(Peek& peek, const char* layer) {
  // True here means that the built-in reader gets the file, not that the file is good: each return
  // for missing or malformed data below is true, while a well-formed feature the built-in reader
  // lacks returns false.
  const std::uint8_t* p = peek.at(0, 8);
  if (p == nullptr || le32(p) != 20000630u) return true;
  if (le32(p + 4) & 0x1E00u) return false;  // tiled, long names, deep, multi-part
  std::int64_t at = 8;
  // A header without a compression or lineOrder attribute keeps these values and so counts as
  // uncompressed and increasing.
  bool uncompressed = true, increasing = true;
  std::int32_t data[4] = {}, display[4] = {};
  bool haveData = false, haveDisplay = false;
  std::vector<ExrChannel> channels;  // in file order
  bool fullSampling = true;
  // Reads one zero-terminated text at `at` and leaves `at` just past its zero. It fails at the end
  // of the file or when 256 bytes hold no zero.
  const auto text = [&](std::string& out) {
    for (int i = 0; i < 256; ++i) {
      const std::uint8_t* c = peek.at(at++, 1);
      if (c == nullptr) return false;
      if (*c == 0) return true;
      out += static_cast<char>(*c);
    }
    return false;
  };
  for (int attributes = 0; attributes < 4096; ++attributes) {
    std::string name, type;
    if (!text(name)) return true;
    if (name.empty()) break;
    if (!text(type)) return true;
    const std::uint8_t* sizeBytes = peek.at(at, 4);
    if (sizeBytes == nullptr) return true;
    // Goes through int32 so that a size with the top bit set turns negative; at() returns null for
    // it and the walk ends.
    const std::int64_t size = static_cast<std::int32_t>(le32(sizeBytes));
    at += 4;
    const std::uint8_t* v = peek.at(at, size);
    if (size < 0 || v == nullptr) return true;
    if (name == "compression" && size >= 1) uncompressed = v[0] == 0;
    if (name == "lineOrder" && size >= 1) increasing = v[0] == 0;
    if ((name == "dataWindow" || name == "displayWindow") && size >= 16) {
      // Both windows are stored as xMin, yMin, xMax, yMax, so they can be compared element by
      // element at the end.
      std::int32_t* w = name == "dataWindow" ? data : display;
      for (int i = 0; i < 4; ++i) w[i] = static_cast<std::int32_t>(le32(v + 4 * i));
      (name == "dataWindow" ? haveData : haveDisplay) = true;
    }
    if (name == "channels") {
      std::int64_t c = 0;
      // An entry is a name, its zero and 16 bytes, and one more zero closes the list, hence size -
      // 1. Channels B, G and R take 18 bytes each, 55 with the closing zero: c runs 0, 18, 36 and
      // stops at 54.
      while (c < size - 1) {
        const void* end = std::memchr(v + c, 0, static_cast<std::size_t>(size - c));
        if (end == nullptr) return true;
        const std::int64_t length = static_cast<const std::uint8_t*>(end) - (v + c);
        // Tested before the fields are read, as the last of them ends 16 bytes after the name's
        // zero.
        if (c + length + 1 + 16 > size) return true;
        // m_name has 256 bytes and starts out zeroed, so a name of up to 255 characters stays
        // terminated after the copy.
        if (length > 255 || channels.size() >= kMaxBuiltInChannels) return false;
        ExrChannel channel;
        std::memcpy(channel.m_name, v + c, static_cast<std::size_t>(length));
        // The 16 bytes hold the pixel type at 0, the pLinear bytes at 4 and the two samplings at 8
        // and 12; the name's zero adds one to each offset.
        channel.m_pixelType = static_cast<std::int32_t>(le32(v + c + length + 1));
        channel.m_xSampling = static_cast<std::int32_t>(le32(v + c + length + 9));
        channel.m_ySampling = static_cast<std::int32_t>(le32(v + c + length + 13));
        // Counts every channel, including those the picture does not use: one subsampled extra
        // channel sends the file to the library.
        fullSampling = fullSampling && channel.m_xSampling == 1 && channel.m_ySampling == 1;
        channels.push_back(channel);
        c += length + 1 + 16;
      }
    }
    at += size;
  }
  // Missing windows would leave both arrays zero and therefore equal, which is why the have...
  // flags are tested too. The data window must start at 0, 0 and match the display window exactly.
  if (!(uncompressed && increasing && haveData && haveDisplay && data[0] == 0 && data[1] == 0 &&
        std::equal(data, data + 4, display) && fullSampling)) {
    return false;
  }
  // The built-in reader takes the channels by name as the library reader does; a file
  // whose picture it cannot choose goes to the library, which says why in its words.
  ExrChannelChoice choice;
  std::string why;
  if (!chooseExrChannels(channels.data(), static_cast<int>(channels.size()), layer, choice, why)) return false;
  // The source indices may be used only now that the choice succeeded; before that they are -1.
  const std::int32_t type = channels[static_cast<std::size_t>(choice.source[0])].m_pixelType;
  for (const int source : choice.source) {
    if (channels[static_cast<std::size_t>(source)].m_pixelType != type) return false;
  }
  // The three chosen channels share one type here, and it must be half or float; unsigned int goes
  // to the library.
  return type == 1 || type == 2;
}

// The first directory of a TIFF file describes what the built-in reader reads.
bool builtInReadsTiff(Peek& peek) {
  // As for OpenEXR, data that cannot be followed returns true and leaves the refusal to the
  // built-in reader.
  const std::uint8_t* p = peek.at(0, 8);
  if (p == nullptr || !((p[0] == 'I' && p[1] == 'I') || (p[0] == 'M' && p[1] == 'M'))) return true;
  const bool little = p[0] == 'I';
  // Both lambdas follow the byte order the file declares: bytes 00 2A are 42 in an MM file and
  // 10752 in an II file.
  const auto u16 = [little](const std::uint8_t* b) {
    return static_cast<std::uint32_t>(little ? b[0] | b[1] << 8 : b[0] << 8 | b[1]);
  };
  const auto u32 = [little](const std::uint8_t* b) {
    return little ? le32(b)
                  : (std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3]);
  };
  if (u16(p + 2) != 42) return true;
  const std::int64_t directory = u32(p + 4);
  const std::uint8_t* countBytes = peek.at(directory, 2);
  if (countBytes == nullptr) return true;
  const std::int64_t entries = u16(countBytes);
  // The count has 16 bits, so the table is at most 65535 * 12 = 786420 bytes, within what Peek
  // hands out.
  const std::uint8_t* table = peek.at(directory + 2, entries * 12);
  if (table == nullptr) return true;
  const std::vector<std::uint8_t> entryBytes(table, table + entries * 12);  // the window moves below
  const std::uint8_t* e = entryBytes.data();
  // A tag missing from the directory leaves its value here, and all of these pass the final test,
  // so only a tag that is present can turn a file away.
  std::uint32_t compression = 1, photometric = 2, spp = 3, planar = 1, length = 0, bits = 8;
  bool sameBits = true, unsigned_ = true, floats = false, strips = true;
  for (std::int64_t i = 0; i < entries; ++i, e += 12) {
    const std::uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4);
    // A 16-bit value lies in the first two bytes of the four-byte field. Reading all four in an MM
    // file would turn 8 into 524288.
    const std::uint32_t value = type == 3 ? u16(e + 8) : u32(e + 8);
    switch (tag) {
      case 256:
        break;
      case 257:
        length = value;
        break;
      case 258:
        // Three 16-bit depths need 6 bytes and do not fit the field, which then holds their offset
        // in the file. Depths that differ, such as 8, 8, 16, rule the built-in reader out.
        if (count == 3 && type == 3) {
          const std::uint8_t* b = peek.at(u32(e + 8), 6);
          if (b == nullptr) return true;
          bits = u16(b);
          sameBits = u16(b + 2) == bits && u16(b + 4) == bits;
        } else {
          bits = value;
        }
        break;
      case 259:
        compression = value;
        break;
      case 262:
        photometric = value;
        break;
      case 277:
        spp = value;
        break;
      case 284:
        planar = value;
        break;
      case 322:
      case 323:
      case 324:
      case 325:
        strips = false;  // tiles
        break;
      case 338:
        // Zero fails the test for three samples below. This relies on tag 277 coming earlier, as
        // TIFF sorts its entries by tag; a later 277 would set the count again.
        spp = 0;  // extra samples
        break;
      case 339:
        // Up to two 16-bit values fit in the entry itself; more are fetched from the offset it
        // holds, for example 6 bytes for three samples. Limiting the count keeps that fetch to 32
        // bytes.
        if (type != 3 || count == 0 || count > 16) {
          unsigned_ = false;
        } else {
          // Unsigned (1) or IEEE floating point (3), the same for every sample.
          const std::uint8_t* b = count <= 2 ? e + 8 : peek.at(u32(e + 8), 2 * std::int64_t{count});
          if (b == nullptr) return true;
          const std::uint32_t first = u16(b);
          for (std::uint32_t k = 0; k < count; ++k) unsigned_ = unsigned_ && u16(b + 2 * k) == first;
          // Taken from the first sample alone; this is enough because unsigned_ already fails when
          // another sample differs.
          floats = first == 3;
          unsigned_ = unsigned_ && (first == 1 || first == 3);
        }
        break;
      default:  // skipped by the built-in reader whatever its type
        break;
    }
  }
  // Which depths are accepted depends on the sample format: 16 or 32 bits for floating point, 8 or
  // 16 for integers.
  const bool depth = floats ? bits == 16 || bits == 32 : bits == 8 || bits == 16;
  return compression == 1 && photometric == 2 && spp == 3 && planar == 1 && length <= 4320 && sameBits && depth &&
         unsigned_ && strips;
}

}  // namespace

// Both readers exist for the whole life of this object, since the choice can change from one
// picture to the next. The colour settings and the rate are taken once, here, because takeFieldsOf
// leaves them alone; the call at the end gives the other fields values before the first read.
InputChoice::InputChoice(VideoFileSpec& file, FrameDescriptor& sourceFormat) : m_type(file.m_fileType) {
  if (m_type == FT_EXR) {
    m_library = std::make_unique<InputEXRLib>(file, sourceFormat);
    m_builtIn = std::make_unique<InputEXR>(file, sourceFormat);
  } else {
    m_library = std::make_unique<InputTIFFLib>(file, sourceFormat);
    m_builtIn = std::make_unique<InputTIFF>(file, sourceFormat);
  }
  m_space = m_builtIn->m_space;
  m_primaries = m_builtIn->m_primaries;
  m_range = m_builtIn->m_range;
  m_transferKind = m_builtIn->m_transferKind;
  m_gamma = m_builtIn->m_gamma;
  m_rate = m_builtIn->m_rate;
  takeFieldsOf(*m_builtIn);
}

InputChoice::~InputChoice() = default;

// Types other than FT_EXR are examined as TIFF. The peek uses positioned reads, so the file
// position of the handle does not move.
bool InputChoice::builtInReads(FileType type, int handle, const char* layer) {
  Peek peek(handle);
  return type == FT_EXR ? builtInReadsExr(peek, layer) : builtInReadsTiff(peek);
}

// Opens the numbered file only to look at it. The chosen reader gets n and startFrame unchanged
// and adds them itself: n = 3 with startFrame = 100 means file 103 both times.
int InputChoice::readOneFrame(VideoFileSpec& file, int n, int headerSize, int startFrame) {
  // Cleared first, so that a file that cannot be opened does not leave the previous picture's
  // deferred rows on offer.
  m_samplesDeferred = false;
  if (!openFrameFile(file, n + startFrame)) return 0;
  const bool builtIn = builtInReads(m_type, file.m_fileHandle, file.m_layer);
  closeFrameFile(file);
  m_active = builtIn ? m_builtIn.get() : m_library.get();
  // Set anew for each picture, and only for a reader that can decode rows; otherwise the samples
  // are written during the read.
  m_active->m_deferSamples = m_deferSamples && m_active->decodesRows();
  const int result = m_active->readOneFrame(file, n, headerSize, startFrame);
  // Done after a failed read as well, so the fields here match the reader's whatever the result.
  // It also replaces m_fileInfo, so the line naming the built-in reader has to be put in
  // afterwards.
  takeFieldsOf(*m_active);
  if (builtIn) {
    m_fileInfo = m_type == FT_EXR ? "Reader: built-in OpenEXR, no compression\n" : "Reader: built-in TIFF, no compression\n";
    m_fileInfo += m_active->m_fileInfo;
  }
  return result;
}

// Can be asked before a picture has been read, when no reader is chosen yet, so the built-in one
// answers. Whether a particular picture was deferred is told by m_samplesDeferred.
bool InputChoice::decodesRows() const { return m_builtIn->decodesRows(); }

// The grain can differ between the two readers, so it has to be asked again after each read; 1
// stands for no deferred picture.
std::int64_t InputChoice::decodeRowsGrain() const {
  return m_samplesDeferred && m_active != nullptr ? m_active->decodeRowsGrain() : 1;
}

bool InputChoice::decodeRows(std::int64_t first, std::int64_t last, const RowTarget& dst) const {
  return m_samplesDeferred && m_active != nullptr && m_active->decodeRows(first, last, dst);
}

// The fields are taken again because decoding clears the reader's m_samplesDeferred; without that
// copy decodeRows here would go on passing calls to it.
bool InputChoice::decodeIntoPlanes() {
  if (!m_samplesDeferred || m_active == nullptr) return true;
  const bool decoded = m_active->decodeIntoPlanes();
  takeFieldsOf(*m_active);
  return decoded;
}

// Copies plane pointers, not samples: after this the planes seen here are the buffers of `r`, and
// they change when that reader reads again. It has to follow each call that may move or resize
// them.
void InputChoice::takeFieldsOf(const Input& r) {
  m_fileBuffer = r.m_fileBuffer;
  m_holdsFloat = r.m_holdsFloat;
  m_sampleTotal = r.m_sampleTotal;
  std::copy(std::begin(r.m_planeSamples), std::end(r.m_planeSamples), m_planeSamples);
  std::copy(std::begin(r.m_planeHeight), std::end(r.m_planeHeight), m_planeHeight);
  std::copy(std::begin(r.m_planeWidth), std::end(r.m_planeWidth), m_planeWidth);
  m_chroma = r.m_chroma;
  std::copy(std::begin(r.m_planeDepth), std::end(r.m_planeDepth), m_planeDepth);
  std::copy(std::begin(r.m_planeType), std::end(r.m_planeType), m_planeType);
  m_data = r.m_data;
  std::copy(std::begin(r.m_dataPlane), std::end(r.m_dataPlane), m_dataPlane);
  m_ui16Data = r.m_ui16Data;
  std::copy(std::begin(r.m_ui16Plane), std::end(r.m_ui16Plane), m_ui16Plane);
  m_floatData = r.m_floatData;
  std::copy(std::begin(r.m_floatPlane), std::end(r.m_floatPlane), m_floatPlane);
  m_samplesDeferred = r.m_samplesDeferred;
  m_fileInfo = r.m_fileInfo;
  m_hasChromaticities = r.m_hasChromaticities;
  std::copy(std::begin(r.m_chromaticities), std::end(r.m_chromaticities), m_chromaticities);
}

}  // namespace korvane
