/*
 * Reads RGB DPX pictures of 8, 10, 12 or 16 bits into integer planes, or through value tables into
 * floats. readHeader checks the file and settles the layout and the line converters; only then
 * does setUpPicture fit the buffers. The lines are unpacked at once by unpackLines or, when
 * deferred, by decodeRows from a file handle that is held open. Both go through readChunks, which
 * loads lines into the thread's scratch memory, and unpackRows, which converts them.
 */
#include "input/input_dpx.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <omp.h>

#include "core/frame_file_name.h"
#include "core/parallel.h"
#include "core/picture_limits.h"
#include "core/x86_intrinsics.h"
#include "input/file_bytes.h"
#include "input/reader_messages.h"

namespace korvane {

namespace {

constexpr ReaderMessages kReader{ReaderStream::kErr, "InputDPX"};

constexpr char kLinesCut[] = "readOneFrame: cannot read the lines of the DPX file, unexpected EOF!\n";

// Where the header keeps what the reader uses.
constexpr std::int64_t kImageOffset = 4;
constexpr std::int64_t kOrientation = 768;
constexpr std::int64_t kElementCount = 770;
constexpr std::int64_t kPixelsPerLine = 772;
constexpr std::int64_t kLinesPerElement = 776;
// The fields of this element are addressed relative to its start; further elements are counted but
// not read.
constexpr std::int64_t kElement = 780;  // the first image element, 72 bytes
// DPX marks a field that was not filled in with all bits set, so the checks below have to tell
// this from a real value.
constexpr std::uint32_t kUndefined32 = 0xFFFFFFFFu;
constexpr std::uint16_t kUndefined16 = 0xFFFF;

template <bool kLittle>
std::uint16_t word16(const std::uint8_t* p) {
  // Copied rather than read through a cast pointer, since p need not be aligned. Bytes are swapped
  // when the file's order differs from the machine's: 0x1234 becomes 0x123412 in int arithmetic,
  // and the cast keeps 0x3412.
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (kLittle != (std::endian::native == std::endian::little)) v = static_cast<std::uint16_t>(v << 8 | v >> 8);
  return v;
}

template <bool kLittle>
std::uint32_t word32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (kLittle != (std::endian::native == std::endian::little)) v = __builtin_bswap32(v);
  return v;
}

template <class T>
void bytesLine(const std::uint8_t* p, T* const* d, std::int64_t width) {
  // The output type is bytes for the reader's own planes and 16-bit words where the codes go on to
  // value tables. Single bytes have no byte order, so one version serves both kinds of file.
  T* __restrict r = d[0];
  T* __restrict g = d[1];
  T* __restrict b = d[2];
  for (std::int64_t x = 0; x < width; ++x) {
    r[x] = p[3 * x];
    g[x] = p[3 * x + 1];
    b[x] = p[3 * x + 2];
  }
}

// 16-bit words, each holding one sample shifted up by kShift bits (12 bits: method A
// 4, method B 0; 16 bits: 0).
template <bool kLittle, int kShift, std::uint16_t kMask>
void wordsLine(const std::uint8_t* p, std::uint16_t* const* d, std::int64_t width) {
  std::uint16_t* __restrict r = d[0];
  std::uint16_t* __restrict g = d[1];
  std::uint16_t* __restrict b = d[2];
#pragma omp simd
  for (std::int64_t x = 0; x < width; ++x) {
    // The shift is applied before the mask. With 12 bits in method A, the word 0xABC0 gives 0xABC;
    // in method B the mask drops whatever the top four bits hold, so a code stays within 0 to
    // 4095.
    r[x] = static_cast<std::uint16_t>(word16<kLittle>(p + 6 * x) >> kShift & kMask);
    g[x] = static_cast<std::uint16_t>(word16<kLittle>(p + 6 * x + 2) >> kShift & kMask);
    b[x] = static_cast<std::uint16_t>(word16<kLittle>(p + 6 * x + 4) >> kShift & kMask);
  }
}

// One pixel to a 32-bit word: R, G, B from the top, above kPad bits of padding
// (method A 2, method B 0).
template <bool kLittle, int kPad>
void filled10Line(const std::uint8_t* p, std::uint16_t* const* d, std::int64_t width) {
  std::uint16_t* __restrict r = d[0];
  std::uint16_t* __restrict g = d[1];
  std::uint16_t* __restrict b = d[2];
#pragma omp simd
  for (std::int64_t x = 0; x < width; ++x) {
    // In method A the word 0xFFC00004 gives R = 1023 (shift 22), G = 0 (shift 12) and B = 1 (shift
    // 2).
    const std::uint32_t w = word32<kLittle>(p + 4 * x);
    r[x] = static_cast<std::uint16_t>(w >> (20 + kPad) & 0x3FF);
    g[x] = static_cast<std::uint16_t>(w >> (10 + kPad) & 0x3FF);
    b[x] = static_cast<std::uint16_t>(w >> kPad & 0x3FF);
  }
}

#if defined(KORVANE_X86_INTRINSICS)
// The same, eight pixels at a time.
template <bool kLittle, int kPad>
[[gnu::target("avx2")]] void filled10LineAvx2(const std::uint8_t* p, std::uint16_t* const* d, std::int64_t width) {
  std::uint16_t* const r = d[0];
  std::uint16_t* const g = d[1];
  std::uint16_t* const b = d[2];
  // Reverses the bytes within each 32-bit word. The pattern appears twice because the shuffle
  // works on each 128-bit half separately.
  const __m256i swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4,
                                        11, 10, 9, 8, 15, 14, 13, 12);
  const __m256i mask = _mm256_set1_epi32(0x3FF);
  std::int64_t x = 0;
  // Eight pixels are exactly the 32 bytes loaded, so no load reaches past the line's samples.
  for (; x + 8 <= width; x += 8) {
    __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * x));
    if constexpr (kLittle != (std::endian::native == std::endian::little)) w = _mm256_shuffle_epi8(w, swap);
    const __m256i rv = _mm256_and_si256(_mm256_srli_epi32(w, 20 + kPad), mask);
    const __m256i gv = _mm256_and_si256(_mm256_srli_epi32(w, 10 + kPad), mask);
    const __m256i bv = _mm256_and_si256(_mm256_srli_epi32(w, kPad), mask);
    // Packing works within each 128-bit half: put the halves back in order.
    const __m256i rg = _mm256_permute4x64_epi64(_mm256_packus_epi32(rv, gv), 0xD8);
    // Codes are at most 1023, so packing to 16 bits does not saturate. After the reordering, rg
    // holds eight reds in its low half and eight greens in its high half; blue is packed with
    // itself and only the low half is stored.
    const __m256i bb = _mm256_permute4x64_epi64(_mm256_packus_epi32(bv, bv), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r + x), _mm256_castsi256_si128(rg));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(g + x), _mm256_extracti128_si256(rg, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + x), _mm256_castsi256_si128(bb));
  }
  // The scalar version finishes the line: a width of 1998 leaves 6 pixels after 249 steps of
  // eight.
  if (x < width) {
    std::uint16_t* const rest[3] = {r + x, g + x, b + x};
    filled10Line<kLittle, kPad>(p + 4 * x, rest, width - x);
  }
}
#endif

template <bool kLittle, int kPad>
InputDPX::WordLine filled10For() {
#if defined(KORVANE_X86_INTRINSICS)
  // Asked at run time, because the AVX2 version is compiled for its own target and must not run on
  // a processor without it.
  if (__builtin_cpu_supports("avx2")) return filled10LineAvx2<kLittle, kPad>;
#endif
  return filled10Line<kLittle, kPad>;
}

// Samples without gaps: sample i takes kBits bits from bit i * kBits of the line, counted
// from the low bit of each 32-bit word up into the next word.
template <bool kLittle, int kBits>
void packedLine(const std::uint8_t* p, std::uint16_t* const* d, std::int64_t width) {
  constexpr std::uint32_t kMask = (1u << kBits) - 1;
  const std::int64_t samples = 3 * width;
  for (std::int64_t i = 0; i < samples; ++i) {
    // For 10 bits, sample 3 starts at bit 30: word 0 gives its two low bits and word 1 the other
    // eight, shifted up by 2.
    const std::int64_t bit = i * kBits;
    const std::int64_t word = bit >> 5;
    const int shift = static_cast<int>(bit & 31);
    std::uint32_t v = word32<kLittle>(p + 4 * word) >> shift;
    // The next word is read only when the sample reaches into it, so the last sample does not read
    // beyond the line. The shift is at least 21 here, which keeps 32 - shift well below the
    // undefined shift by 32.
    if (shift + kBits > 32) v |= word32<kLittle>(p + 4 * word + 4) << (32 - shift);
    // Samples run R, G, B, R, and so on: sample 7 is G of pixel 2.
    d[i % 3][i / 3] = static_cast<std::uint16_t>(v & kMask);
  }
}

template <bool kLittle>
InputDPX::WordLine wordLineFor(int bits, int packing) {
  // The converter always writes 16-bit codes, even for 8-bit files. The default case stands for 16
  // bits, as readHeader lets no other depth through.
  switch (bits) {
    case 8:
      return bytesLine<std::uint16_t>;
    case 10:
      return packing == 0 ? packedLine<kLittle, 10> : packing == 1 ? filled10For<kLittle, 2>() : filled10For<kLittle, 0>();
    case 12:
      return packing == 0 ? packedLine<kLittle, 12>
             : packing == 1 ? wordsLine<kLittle, 4, 0xFFF>
                            : wordsLine<kLittle, 0, 0xFFF>;
    default:
      return wordsLine<kLittle, 0, 0xFFFF>;
  }
}

// The bytes of a line's samples, to a whole 32-bit word.
std::int64_t lineBytesOf(int bits, int packing, std::int64_t width) {
  // For 1920 pixels, 10 bits take 7680 bytes in method A or B and 7200 packed; 12 bits in 16-bit
  // words take 11520. Five 8-bit pixels are 15 bytes and are rounded up to 16. The rounding also
  // guarantees that packedLine finds whole words.
  if (bits == 10 && packing != 0) return 4 * width;  // one pixel to a word
  const std::int64_t sampleBits = bits == 12 && packing != 0 ? 16 : bits;
  return (3 * width * sampleBits + 31) / 32 * 4;
}

// The same target, starting `rows` lines further down.
RowTarget linesFurther(const RowTarget& dst, std::int64_t rows) {
  // The pick is carried over unmoved, since its rows are addressed by their number in the whole
  // picture and not relative to the target.
  RowTarget moved = dst;
  const std::int64_t skip = rows * dst.stride;
  for (int c = 0; c < 3; ++c) {
    if (moved.b[c] != nullptr) moved.b[c] += skip;
    if (moved.w[c] != nullptr) moved.w[c] += skip;
    if (moved.f[c] != nullptr) moved.f[c] += skip;
  }
  return moved;
}

const char* packingName(int bits, int packing) {
  if (bits == 8 || bits == 16) return "";
  if (packing == 0) return " packed";
  if (bits == 10) return packing == 1 ? " method A" : " method B";
  return packing == 1 ? " method A (16-bit words)" : " method B (16-bit words)";
}

}  // namespace

// Codes 0 to 12 of SMPTE 268M and 13 to 18 of its extension for high dynamic range and
// wide colour gamut; later codes are shown as unknown.
const char* dpxTransferName(int code) {
  static constexpr const char* kNames[] = {"user-defined",
                                           "printing density",
                                           "linear",
                                           "logarithmic",
                                           "unspecified video",
                                           "SMPTE 274M",
                                           "ITU-R BT.709",
                                           "ITU-R BT.601 (625 lines)",
                                           "ITU-R BT.601 (525 lines)",
                                           "NTSC composite video",
                                           "PAL composite video",
                                           "Z depth, linear",
                                           "Z depth, homogeneous",
                                           "SMPTE ADX",
                                           "ITU-R BT.2020 NCL",
                                           "ITU-R BT.2020 CL",
                                           "IEC 61966-2-4 xvYCC",
                                           "ITU-R BT.2100 PQ (SMPTE ST 2084)",
                                           "ITU-R BT.2100 PQ ICtCp"};
  // Tested ahead of the table lookup, where 0xFF would come out as "unknown". The table is indexed
  // by the code itself, so the order of its entries matters.
  if (code == 0xFF) return "undefined";
  return code >= 0 && code < static_cast<int>(std::size(kNames)) ? kNames[code] : "unknown";
}

const char* dpxColorimetricName(int code) {
  static constexpr const char* kNames[] = {"user-defined",
                                           "printing density",
                                           "not applicable",
                                           "not applicable",
                                           "unspecified video",
                                           "SMPTE 274M",
                                           "ITU-R BT.709",
                                           "ITU-R BT.601 (625 lines)",
                                           "ITU-R BT.601 (525 lines)",
                                           "NTSC composite video",
                                           "PAL composite video",
                                           "not applicable",
                                           "not applicable",
                                           "SMPTE ADX",
                                           "ITU-R BT.2020",
                                           "ITU-R BT.2020 CL",
                                           "IEC 61966-2-4 xvYCC",
                                           "ITU-R BT.2100",
                                           "ITU-R BT.2100 ICtCp"};
  if (code == 0xFF) return "undefined";
  return code >= 0 && code < static_cast<int>(std::size(kNames)) ? kNames[code] : "unknown";
}

// Clears the floating-point flag in both descriptors, so that what is set up from them expects
// integer samples.
InputDPX::InputDPX(VideoFileSpec& file, FrameDescriptor& sourceFormat) {
  m_holdsFloat = false;
  sourceFormat.m_floatSamples = false;
  file.m_format.m_floatSamples = false;
  copySourceFormat(sourceFormat);
}

InputDPX::~InputDPX() { releasePlanes(); }

// At most one buffer is in use and deleting null does nothing. Resetting the pointers keeps the
// destructor from freeing twice and lets setUpPicture see that a storage kind has no buffer.
void InputDPX::releasePlanes() {
  delete[] m_data;
  delete[] m_ui16Data;
  m_data = nullptr;
  m_ui16Data = nullptr;
  for (int c = 0; c < 4; ++c) {
    m_dataPlane[c] = nullptr;
    m_ui16Plane[c] = nullptr;
  }
}

int InputDPX::readOneFrame(VideoFileSpec& file, int n, int /*headerSize*/, int startFrame) {
  m_samplesDeferred = false;
  // Lets go of what the previous deferred picture still held before this file is opened.
  m_lines.release();
  if (!openFrameFile(file, n + startFrame)) return 0;
  // The planes are only written from a file that passed every check: a refused file
  // leaves them as they were.
  bool ok = readHeader(file);
  if (ok) {
    setUpPicture(file);
    // Needs the layout that readHeader has just stored.
    m_lines.prepare(scratchStride(), kDpxChunkBytes);
    if (m_deferSamples) {
      // Room for three lines of codes per thread: 16 threads and 1920 pixels need 92160 entries.
      // It is reserved here because decodeRows must not allocate, and the thread count is kept so
      // that decodeRows can refuse a thread that has no room.
      m_codeThreads = threadCount();
      const auto codes = static_cast<std::size_t>(m_codeThreads * 3 * m_layout.width);
      if (m_codes.size() < codes) m_codes.resize(codes);
      // decodeRows reads each band's lines while the caller converts it, from its own
      // handle on the file.
      m_samplesDeferred = m_lines.hold(file.m_fileHandle);
    }
    // Also the way out when the handle could not be held: the picture is then decoded right away
    // and the caller finds m_samplesDeferred false.
    if (!m_samplesDeferred) ok = unpackLines(file.m_fileHandle);
  }
  closeFrameFile(file);
  return ok ? 1 : 0;
}

// Checks run from the signature to the picture's extent, each one making the next meaningful.
// Results collect in a local layout, and the members change only at the end.
bool InputDPX::readHeader(VideoFileSpec& file) {
  struct stat st {};
  if (::fstat(file.m_fileHandle, &st) != 0) {
    kReader.say("readOneFrame: cannot learn the size of the DPX file\n");
    return false;
  }
  const std::int64_t size = st.st_size;
  std::uint8_t h[kDpxHeaderBytes] = {};
  const std::int64_t got = readAt(file.m_fileHandle, h, std::min(size, kDpxHeaderBytes), 0);
  // Taken over only when the file passes: a refused file leaves the last picture's.
  DpxLayout l;
  // The signature also tells the byte order, which the two word readers below depend on. It is
  // tested before the length, so a short file of another kind is reported as not being DPX.
  if (got >= 4 && std::memcmp(h, "SDPX", 4) == 0) {
    l.littleEndian = false;
  } else if (got >= 4 && std::memcmp(h, "XPDS", 4) == 0) {
    l.littleEndian = true;
  } else {
    kReader.say("readOneFrame: not a DPX file (the first four bytes are neither \"SDPX\" nor \"XPDS\")\n");
    return false;
  }
  if (got < kDpxHeaderBytes) {
    kReader.sayf("readOneFrame: the DPX file (%" PRId64 " bytes) is shorter than its header (%" PRId64 " bytes)\n", got,
                 kDpxHeaderBytes);
    return false;
  }
  const auto u16 = [&](std::int64_t at) { return l.littleEndian ? word16<true>(h + at) : word16<false>(h + at); };
  const auto u32 = [&](std::int64_t at) { return l.littleEndian ? word32<true>(h + at) : word32<false>(h + at); };

  const std::uint16_t orientation = u16(kOrientation);
  if (orientation != 0 && orientation != kUndefined16) {
    kReader.sayf("readOneFrame: only DPX orientation 0 (left to right, top to bottom) is supported (orientation %u)\n",
                 orientation);
    return false;
  }
  const std::uint16_t elements = u16(kElementCount);
  if (elements < 1 || elements > 8) {
    kReader.sayf("readOneFrame: the DPX file has %u image elements; it must have 1 to 8\n", elements);
    return false;
  }
  const std::uint32_t sign = u32(kElement);
  // The descriptor and the next three fields are single bytes and need no byte swapping. Transfer
  // and colorimetric codes are not judged; here they just go into the file information.
  const int descriptor = h[kElement + 20];
  l.transfer = h[kElement + 21];
  l.colorimetric = h[kElement + 22];
  l.bits = h[kElement + 23];
  const std::uint16_t packing = u16(kElement + 24);
  const std::uint16_t encoding = u16(kElement + 26);
  const std::uint32_t elementOffset = u32(kElement + 28);
  const std::uint32_t padding = u32(kElement + 32);
  if (descriptor == 6 || descriptor == 7 || (descriptor >= 100 && descriptor <= 103)) {
    kReader.sayf("readOneFrame: YCbCr DPX pictures (descriptor %d) are not supported; only RGB (descriptor 50)\n",
                 descriptor);
    return false;
  }
  if (descriptor != 50) {
    kReader.sayf("readOneFrame: only RGB DPX pictures (descriptor 50) are supported (descriptor %d)\n", descriptor);
    return false;
  }
  if (sign != 0 && sign != kUndefined32) {
    kReader.say("readOneFrame: signed DPX samples are not supported\n");
    return false;
  }
  if (l.bits != 8 && l.bits != 10 && l.bits != 12 && l.bits != 16) {
    kReader.sayf("readOneFrame: DPX bit depth %d is not supported (8, 10, 12 or 16)\n", l.bits);
    return false;
  }
  // Bytes and 16-bit words fill 32-bit words alike, whatever the packing says.
  const bool packs = l.bits == 10 || l.bits == 12;
  if (packs && packing > 2) {
    kReader.sayf("readOneFrame: DPX packing %u is not supported (0 packed, 1 method A, 2 method B)\n", packing);
    return false;
  }
  // Packing is reduced to 0 for 8 and 16 bits, so an odd value in the header neither refuses such
  // a file nor affects its line length.
  l.packing = packs ? packing : 0;
  if (encoding != 0 && encoding != kUndefined16) {
    kReader.sayf("readOneFrame: run-length encoded DPX pictures are not supported (encoding %u)\n", encoding);
    return false;
  }
  l.width = u32(kPixelsPerLine);
  l.height = u32(kLinesPerElement);
  // Stands before the line and picture sizes are multiplied out from the two header fields.
  if (const std::string breach = pictureLimitBreach(l.width, l.height); !breach.empty()) {
    kReader.sayf("readOneFrame: the DPX file cannot be read: %s\n", breach.c_str());
    return false;
  }
  // The element's own offset where it gives one, else the file's offset to image data.
  l.offset = elementOffset != 0 && elementOffset != kUndefined32 ? elementOffset : u32(kImageOffset);
  // Besides refusing offsets into the header, this makes size - l.offset positive for the test
  // further down.
  if (l.offset < kDpxHeaderBytes || l.offset >= size) {
    kReader.sayf("readOneFrame: the DPX image data offset (%" PRId64 ") does not lie between the header (%" PRId64
                 " bytes) and the end of the file (%" PRId64 " bytes)\n",
                 l.offset, kDpxHeaderBytes, size);
    return false;
  }
  l.lineBytes = lineBytesOf(l.bits, l.packing, l.width);
  // An unset padding field means none; otherwise the stride would grow by 4294967295.
  const std::int64_t pad = padding == kUndefined32 ? 0 : padding;
  l.stride = l.lineBytes + pad;
  // The last line needs no padding after it.
  const std::int64_t picture = (l.height - 1) * l.stride + l.lineBytes;
  // 1920 x 1080 pixels of 10 bits in method A without padding need 8294400 bytes, so from offset
  // 8192 the file must have at least 8302592. Padding is tested separately because it does not
  // enter the size of a picture with one line.
  if (pad > size || picture > size - l.offset) {
    kReader.sayf("readOneFrame: the DPX file (%" PRId64 " bytes) cannot hold the %" PRId64 " x %" PRId64
                 " picture it claims (%" PRId64 " bytes of lines from offset %" PRId64 ")\n",
                 size, l.width, l.height, picture, l.offset);
    return false;
  }
  // A null m_toBytes tells unpackRows that the picture lives in 16-bit planes. m_toWords is set
  // for each depth, as the value tables need it for 8 bits too.
  m_toWords = l.littleEndian ? wordLineFor<true>(l.bits, l.packing) : wordLineFor<false>(l.bits, l.packing);
  m_toBytes = l.bits == 8 ? bytesLine<std::uint8_t> : nullptr;
  char info[256];
  std::snprintf(info, sizeof info,
                "DPX (built-in reader), %d-bit%s, %s-endian, transfer: %s (%d), colorimetric: %s (%d)\n", l.bits,
                packingName(l.bits, l.packing), l.littleEndian ? "little" : "big", dpxTransferName(l.transfer),
                l.transfer, dpxColorimetricName(l.colorimetric), l.colorimetric);
  m_fileInfo = info;
  // The commit point: until here m_layout still describes the previous picture.
  m_layout = l;
  return true;
}

// Writes the same numbers to the reader and to the file's format so that the two agree. Plane 3 is
// unused and gets size 0.
void InputDPX::setUpPicture(VideoFileSpec& file) {
  const DpxLayout& l = m_layout;
  FrameDescriptor& format = file.m_format;
  for (int c = 0; c < 4; ++c) {
    const bool used = c < 3;
    m_planeWidth[c] = format.m_width[c] = used ? static_cast<std::int32_t>(l.width) : 0;
    m_planeHeight[c] = format.m_height[c] = used ? static_cast<std::int32_t>(l.height) : 0;
    m_planeSamples[c] = format.m_componentSamples[c] = used ? static_cast<std::int32_t>(l.width * l.height) : 0;
    m_planeDepth[c] = format.m_bitDepth[c] = used ? l.bits : 16;
  }
  m_sampleTotal = format.m_totalSamples = 3 * l.width * l.height;
  m_chroma = format.m_chromaFormat = CF_444;
  format.m_floatSamples = false;

  // New buffers when the count or the storage kind changes.
  const bool bytes = l.bits == 8;
  // Going from 8 to 10 bits at the same size leaves the sample count unchanged, but m_ui16Data is
  // null, so a new buffer is made. The first picture gets its buffer the same way.
  const bool kindChanged = bytes ? m_data == nullptr : m_ui16Data == nullptr;
  if (m_sampleTotal != m_lastTotal || kindChanged) {
    // Has to come first: allocateCodePlanes overwrites the pointer. It also removes the buffer of
    // the other kind, on which the null test above relies.
    releasePlanes();
    allocateCodePlanes(bytes, kReader);
    m_lastTotal = m_sampleTotal;
  }
}

// src holds the lines scratchStride() apart and dst points at the first of them; `first` is that
// line's number in the picture and matters only for the pick.
void InputDPX::unpackRows(int thread, const std::uint8_t* src, std::int64_t first, std::int64_t rows,
                          const RowTarget& dst) const {
  const std::int64_t width = m_layout.width;
  const std::int64_t stride = scratchStride();
  if (dst.value[0] == nullptr) {
    for (std::int64_t r = 0; r < rows; ++r) {
      const std::int64_t o = r * dst.stride;
      // Without tables the codes go straight to the planes, with no intermediate line.
      if (m_toBytes != nullptr) {
        std::uint8_t* const d[3] = {dst.b[0] + o, dst.b[1] + o, dst.b[2] + o};
        m_toBytes(src + r * stride, d, width);
      } else {
        std::uint16_t* const d[3] = {dst.w[0] + o, dst.w[1] + o, dst.w[2] + o};
        m_toWords(src + r * stride, d, width);
      }
    }
    return;
  }
  // Through the tables: the line's codes into this thread's line, then their values.
  std::uint16_t* const line = m_codes.data() + static_cast<std::size_t>(thread) * 3 * static_cast<std::size_t>(width);
  std::uint16_t* const codes[3] = {line, line + width, line + 2 * width};
  const RowPick& pick = dst.pick;
  // The last sample picked is at (count - 1) * step and must lie within the line: 480 picks at
  // step 4 end at 1916, which fits 1920 pixels. A pick that does not fit is ignored.
  const bool picks = pick.dst[0] != nullptr && pick.rowStep > 0 && pick.step > 0 && pick.count > 0 &&
                     (pick.count - 1) * pick.step < width;
  for (std::int64_t r = 0; r < rows; ++r) {
    m_toWords(src + r * stride, codes, width);
    const std::int64_t o = r * dst.stride;
    for (int c = 0; c < 3; ++c) {
      const float* __restrict table = dst.value[c];
      float* __restrict f = dst.f[c] + o;
      const std::uint16_t* __restrict code = codes[c];
      // No range test is needed, as the converters yield only codes of the file's depth and the
      // table has an entry for each of them.
      for (std::int64_t x = 0; x < width; ++x) f[x] = table[code[x]];
    }
    const std::int64_t y = first + r;
    // Uses the row number in the whole picture, so bands decoded by different threads fill
    // separate output rows: with rowStep 4, row 8 becomes row 2 and starts at 2 * count.
    if (picks && y % pick.rowStep == 0 && y / pick.rowStep < pick.rows) {
      for (int c = 0; c < 3; ++c) {
        std::uint8_t* __restrict d = pick.dst[c] + (y / pick.rowStep) * pick.count;
        const std::uint8_t* __restrict table = pick.value[c];
        for (std::int64_t i = 0; i < pick.count; ++i) d[i] = table[codes[c][i * pick.step]];
      }
    }
  }
}

// Works through the rows in chunks that fit the thread's scratch memory. False means the file gave
// fewer bytes than asked; chunks before that point have already been written.
bool InputDPX::readChunks(int handle, int thread, std::int64_t first, std::int64_t last, const RowTarget& dst) const {
  const DpxLayout& l = m_layout;
  std::uint8_t* scratch = m_lines.chunk(thread);
  for (std::int64_t y0 = first; y0 < last; y0 += m_lines.lines()) {
    const std::int64_t y1 = std::min(last, y0 + m_lines.lines());
    // When the scratch lines are spaced as in the file, one read fetches the chunk with its
    // padding. Otherwise each line is read by itself and set down without padding, lineBytes
    // apart.
    if (scratchStride() == l.stride) {
      // The padding after the chunk's last line is not needed (nor, at the end, there).
      const std::int64_t bytes = (y1 - y0 - 1) * l.stride + l.lineBytes;
      if (readAt(handle, scratch, bytes, l.offset + y0 * l.stride) != bytes) return false;
    } else {
      for (std::int64_t y = y0; y < y1; ++y) {
        if (readAt(handle, scratch + (y - y0) * l.lineBytes, l.lineBytes, l.offset + y * l.stride) != l.lineBytes) {
          return false;
        }
      }
    }
    // dst belongs to row `first`, so it is moved on by the rows already done.
    unpackRows(thread, scratch, y0, y1 - y0, linesFurther(dst, y0 - first));
  }
  return true;
}

bool InputDPX::decodeRows(std::int64_t first, std::int64_t last, const RowTarget& dst) const {
  if (!m_samplesDeferred) return false;
  // Rows outside the picture are cut off, and nothing left to do counts as success. If `first` is
  // negative, dst is moved down by the same number of rows so that row 0 still lands in its place.
  const std::int64_t begin = std::max<std::int64_t>(first, 0);
  const std::int64_t end = std::min(last, m_layout.height);
  if (begin >= end) return true;
  // The OpenMP thread number selects the scratch and code lines, so two calls running at once must
  // come from threads with different numbers.
  const int thread = omp_get_thread_num();
  if (m_lines.chunk(thread) == nullptr || thread >= m_codeThreads) {
    kReader.say(kTooManyThreads);
    return false;
  }
  if (readChunks(m_lines.held(), thread, begin, end, linesFurther(dst, begin - first))) return true;
  // The file was cut short after the read checked it.
  if (m_lines.fail()) kReader.say(kLinesCut);
  return false;
}

// Bands are as tall as one chunk, so the bands start on chunk boundaries. The target carries no
// value tables, which makes unpackRows store plain codes.
bool InputDPX::unpackLines(int handle) {
  if (readIntoPlanes(m_lines.lines(), [&](int thread, std::int64_t first, std::int64_t last, const RowTarget& target) {
        return readChunks(handle, thread, first, last, target);
      })) {
    return true;
  }
  // Said once, after all bands have finished, however many of them failed.
  kReader.say(kLinesCut);
  return false;
}

}  // namespace korvane
