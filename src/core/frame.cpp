/*
 * Builds one picture buffer and copies samples between such buffers. The constructor works out
 * plane sizes from the chroma format, allocates a single array for all planes and points the plane
 * table into it, so one of the three storage kinds is in use and the other two stay null. Clearing
 * and copying choose the array by storage kind, so m_holdsFloat and m_depth must keep agreeing
 * with what was allocated. Once releaseBuffers has run, the pointers are null and these operations
 * touch no samples.
 */
#include "core/frame.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "core/fatal_error.h"

namespace korvane {

namespace {

template <class T>
T* allocateSamples(std::int64_t total, const char* arrayName) {
  // p stays null both for a refused count and for a failed nothrow allocation, so one branch
  // reports the two cases. A total of 0 is accepted: new T[0] returns a non-null pointer. The
  // constructor passes -1 for a negative width or height, which ends here too.
  T* p = nullptr;
  if (total >= 0 && total <= std::numeric_limits<std::int32_t>::max()) {
    p = new (std::nothrow) T[static_cast<std::size_t>(total)];
  }
  if (p == nullptr) {
    std::fprintf(stderr, "Frame: Frame(...) Not enough memory to create array %s, of size %" PRId64,
                 arrayName, total);
    std::fflush(stderr);
    throw FatalError(-1);
  }
  return p;
}

template <class T>
void setPlanes(T* base, T* (&planes)[4], const std::int32_t (&counts)[4]) {
  // Offsets are in samples, not bytes. A 4 x 2 picture in 4:2:0 has counts 8, 2, 2, so the planes
  // start at 0, 8 and 10. In 4:0:0 the chroma counts are 0 and planes 1 and 2 both point just past
  // the luma: non-null, but with nothing to read.
  planes[0] = base;
  planes[1] = base + counts[0];
  planes[2] = base + counts[0] + counts[1];
  planes[3] = nullptr;
}

}  // namespace

Frame::Frame(int width, int height, bool isFloat, ColorSpace space, ColorPrimaries primaries,
             ChromaFormat chroma, SampleRange range, int bitDepth, TransferKind transfer,
             float systemGamma) {
  m_holdsFloat = isFloat;
  m_space = space;
  m_primaries = primaries;
  m_range = range;
  m_chroma = chroma;
  m_planeWidth[0] = width;
  m_planeHeight[0] = height;

  switch (chroma) {
    case CF_400:
      m_planeWidth[1] = m_planeHeight[1] = 0;
      m_planeCount = 1;
      break;
    case CF_420:
      // The shift rounds down, so an odd last column or row has no chroma sample of its own: a
      // width of 5 gives 2 chroma columns.
      m_planeWidth[1] = width >> 1;
      m_planeHeight[1] = height >> 1;
      m_planeCount = 3;
      break;
    case CF_422:
      m_planeWidth[1] = width >> 1;
      m_planeHeight[1] = height;
      m_planeCount = 3;
      break;
    case CF_444:
      m_planeWidth[1] = width;
      m_planeHeight[1] = height;
      m_planeCount = 3;
      break;
    default:
      std::fprintf(stderr, "\n Unsupported Chroma Subsampling Format %d\n", chroma);
      std::fflush(stderr);
      throw FatalError(1);
  }
  m_planeWidth[2] = m_planeWidth[1];
  m_planeHeight[2] = m_planeHeight[1];

  // Counts are formed in 64 bits so that an oversized picture is refused as a failed
  // allocation instead of wrapping around.
  const std::int64_t luma = static_cast<std::int64_t>(m_planeWidth[0]) * m_planeHeight[0];
  const std::int64_t chromaCount = static_cast<std::int64_t>(m_planeWidth[1]) * m_planeHeight[1];
  const bool negative = width < 0 || height < 0;
  m_sampleTotal = negative ? -1 : luma + 2 * chromaCount;
  // The 32-bit plane counts are filled in just when the total fits, which makes the casts
  // lossless. Otherwise they stay 0, and allocateSamples throws before setPlanes can use them.
  if (!negative && m_sampleTotal <= std::numeric_limits<std::int32_t>::max()) {
    m_planeSamples[0] = static_cast<std::int32_t>(luma);
    m_planeSamples[1] = m_planeSamples[2] = static_cast<std::int32_t>(chromaCount);
  }

  m_depth = bitDepth;
  for (int c = 0; c < 3; ++c) {
    m_planeDepth[c] = bitDepth;
    m_lowCode[c] = 0;
    // For 10 bits the centre is 512 and the highest code 1023. The range tests keep the shifts
    // inside a 32-bit int: the centre shifts by one less and so allows depth 31, while the highest
    // code stops at 30 and takes the largest int beyond that.
    m_centreCode[c] = bitDepth >= 1 && bitDepth <= 31 ? (1 << (bitDepth - 1)) : 0;
    m_highCode[c] = bitDepth >= 0 && bitDepth <= 30 ? (1 << bitDepth) - 1 : std::numeric_limits<std::int32_t>::max();
  }

  // A float frame ignores the bit depth when choosing its storage, so this test has to come before
  // the one for depth 8.
  if (m_holdsFloat) {
    m_floatData = allocateSamples<float>(m_sampleTotal, "m_floatData");
    setPlanes(m_floatData, m_floatPlane, m_planeSamples);
  } else if (m_depth == 8) {
    m_data = allocateSamples<std::uint8_t>(m_sampleTotal, "m_data");
    setPlanes(m_data, m_dataPlane, m_planeSamples);
  } else {
    m_ui16Data = allocateSamples<std::uint16_t>(m_sampleTotal, "m_ui16Data");
    setPlanes(m_ui16Data, m_ui16Plane, m_planeSamples);
  }

  m_descriptor.m_floatSamples = m_holdsFloat;
  m_descriptor.m_chromaFormat = m_chroma;
  m_descriptor.m_colorSpace = m_space;
  m_descriptor.m_colorPrimaries = m_primaries;
  m_descriptor.m_sampleRange = m_range;
  m_descriptor.m_transferFunction = transfer;
  m_descriptor.m_systemGamma = systemGamma;
  m_descriptor.m_totalSamples = m_sampleTotal;
  // The descriptor has four entries per field but a frame has three planes, so the fourth is
  // written as 0.
  for (int c = 0; c < 4; ++c) {
    m_descriptor.m_width[c] = c < 3 ? m_planeWidth[c] : 0;
    m_descriptor.m_height[c] = c < 3 ? m_planeHeight[c] : 0;
    m_descriptor.m_componentSamples[c] = c < 3 ? m_planeSamples[c] : 0;
    m_descriptor.m_bitDepth[c] = c < 3 ? m_planeDepth[c] : 0;
  }
  m_frameIndex = 0;
  m_holdsFrame = 0;
}

Frame::~Frame() { releaseBuffers(); }

// Resetting each pointer after the delete makes a second call harmless, which matters because the
// destructor calls this again after an owner already has. Sizes, depths and the sample total are
// kept, so a null pointer, not a zero size, is the sign of a released frame.
void Frame::releaseBuffers() {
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

void Frame::clearSamples() {
  if (m_holdsFloat) {
    if (m_floatData) std::fill(m_floatData, m_floatData + m_sampleTotal, 0.0f);
    return;
  }
  // Black needs zero in all three planes for RGB and XYZ. In the other colour spaces planes 1 and
  // 2 are colour differences, whose neutral value is the centre code: 128 at 8 bits, 512 at 10.
  const bool allZero = m_space == CS_RGB || m_space == CS_XYZ;
  for (int c = 0; c < 3; ++c) {
    const int value = (allZero || c == 0) ? 0 : m_centreCode[c];
    if (m_data && m_dataPlane[c]) {
      std::memset(m_dataPlane[c], value & 0xFF, static_cast<std::size_t>(m_planeSamples[c]));
    } else if (m_ui16Data && m_ui16Plane[c]) {
      // memset writes single bytes and could not store a value such as 512 (0x0200), so 16-bit
      // planes are filled word by word.
      std::fill(m_ui16Plane[c], m_ui16Plane[c] + m_planeSamples[c], static_cast<std::uint16_t>(value));
    }
  }
}

namespace {

void warn(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

}  // namespace

// All the comparisons come before the first assignment, so a refused copy leaves codes, index and
// samples as they were. Depth is not compared for float frames, because their storage does not
// depend on it.
void Frame::copyFrom(const Frame& src) {
  if (m_holdsFloat != src.m_holdsFloat) {
    warn("Warning: trying to copy frames of different type. \n");
    return;
  }
  if (m_sampleTotal != src.m_sampleTotal) {
    std::fprintf(stderr, "Warning: trying to copy frames of different sizes (%" PRId64 " %" PRId64 "). \n",
                 m_sampleTotal, src.m_sampleTotal);
    std::fflush(stderr);
    return;
  }
  if (!m_holdsFloat && m_depth != src.m_depth) {
    std::fprintf(stderr, "Warning: trying to copy frames of different bitdepth (%d %d). \n", m_depth, src.m_depth);
    std::fflush(stderr);
    return;
  }
  if (m_chroma != src.m_chroma) {
    std::fprintf(stderr, "Warning: trying to copy frames of different chroma format (%d %d). \n", m_chroma,
                 src.m_chroma);
    std::fflush(stderr);
    return;
  }
  for (int c = 0; c < 3; ++c) {
    m_lowCode[c] = src.m_lowCode[c];
    m_centreCode[c] = src.m_centreCode[c];
    m_highCode[c] = src.m_highCode[c];
  }
  m_frameIndex = src.m_frameIndex;
  m_holdsFrame = 1;
  // The planes lie end to end in one array, so a single memcpy over the total moves all of them.
  // The count is in samples and must be scaled by the element size for floats and 16-bit words.
  const auto n = static_cast<std::size_t>(m_sampleTotal);
  if (m_holdsFloat) {
    if (m_floatData && src.m_floatData) std::memcpy(m_floatData, src.m_floatData, n * sizeof(float));
  } else if (m_depth == 8) {
    if (m_data && src.m_data) std::memcpy(m_data, src.m_data, n);
  } else if (m_ui16Data && src.m_ui16Data) {
    std::memcpy(m_ui16Data, src.m_ui16Data, n * sizeof(std::uint16_t));
  }
}

// Works like copyFrom for a single plane, comparing that plane's count and depth instead of the
// frame's. It leaves m_frameIndex and m_holdsFrame alone, so filling a frame plane by plane does
// not mark it as holding a picture. An index outside 0 to 2 is ignored without a warning.
void Frame::copyComponentFrom(const Frame& src, int c) {
  if (c < 0 || c > 2) return;
  if (m_holdsFloat != src.m_holdsFloat) {
    warn("Warning: trying to copy frames of different type. \n");
    return;
  }
  if (m_planeSamples[c] != src.m_planeSamples[c]) {
    std::fprintf(stderr, "Warning: trying to copy frames of different sizes (%d %d). \n", m_planeSamples[c],
                 src.m_planeSamples[c]);
    std::fflush(stderr);
    return;
  }
  if (!m_holdsFloat && m_planeDepth[c] != src.m_planeDepth[c]) {
    std::fprintf(stderr, "Warning: trying to copy frames of different bitdepth (%d %d). \n", m_planeDepth[c],
                 src.m_planeDepth[c]);
    std::fflush(stderr);
    return;
  }
  if (m_chroma != src.m_chroma) {
    std::fprintf(stderr, "Warning: trying to copy frames of different chroma format (%d %d). \n", m_chroma,
                 src.m_chroma);
    std::fflush(stderr);
    return;
  }
  m_lowCode[c] = src.m_lowCode[c];
  m_centreCode[c] = src.m_centreCode[c];
  m_highCode[c] = src.m_highCode[c];
  const auto n = static_cast<std::size_t>(m_planeSamples[c]);
  if (m_holdsFloat) {
    if (m_floatPlane[c] && src.m_floatPlane[c]) std::memcpy(m_floatPlane[c], src.m_floatPlane[c], n * sizeof(float));
  } else if (m_depth == 8) {
    if (m_dataPlane[c] && src.m_dataPlane[c]) std::memcpy(m_dataPlane[c], src.m_dataPlane[c], n);
  } else if (m_ui16Plane[c] && src.m_ui16Plane[c]) {
    std::memcpy(m_ui16Plane[c], src.m_ui16Plane[c], n * sizeof(std::uint16_t));
  }
}

}  // namespace korvane
