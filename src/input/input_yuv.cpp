#include "input/input_yuv.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <new>
#include <string>

#include "core/fatal_error.h"
#include "core/picture_limits.h"
#include "input/buf_to_img.h"
#include "input/reader_messages.h"

namespace korvane {

namespace {

constexpr ReaderMessages kReader{ReaderStream::kErr, "InputYUV"};

// Reads up to `count` bytes; the number read.
std::int64_t readFully(int handle, std::uint8_t* dst, std::int64_t count) {
  std::int64_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(handle, dst + done, static_cast<std::size_t>(count - done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += got;
  }
  return done;
}

std::int64_t planeBytes(const FrameDescriptor& f, int c, int bytesPerSample) {
  return static_cast<std::int64_t>(f.m_width[c]) * f.m_height[c] * bytesPerSample;
}

}  // namespace

InputYUV::InputYUV(VideoFileSpec& file, FrameDescriptor& sourceFormat) {
  m_holdsFloat = false;
  sourceFormat.m_floatSamples = false;
  // A raw file carries no description of its own: unless one was given for the file,
  // its pictures are stored in the source format.
  if (file.m_format.m_bytesPerSample < 1) file.m_format = sourceFormat;
  copySourceFormat(sourceFormat);
  m_chroma = sourceFormat.m_chromaFormat;
  for (int c = 0; c < 3; ++c) m_planeDepth[c] = sourceFormat.m_bitDepth[c];

  const std::int32_t width = sourceFormat.m_width[0];
  const std::int32_t height = sourceFormat.m_height[0];
  if (const std::string breach = pictureLimitBreach(width, height); !breach.empty()) {
    kReader.sayf("InputYUV: picture size out of range: %s\n", breach.c_str());
    throw FatalError(1);
  }
  m_planeWidth[0] = width;
  m_planeHeight[0] = height;
  m_planeWidth[1] = m_planeWidth[2] = m_chroma == CF_420 || m_chroma == CF_422 ? width >> 1 : width;
  m_planeHeight[1] = m_planeHeight[2] = m_chroma == CF_420 ? height >> 1 : height;
  // Sizes are multiplied in 64 bits: a size whose count does not fit is refused as a
  // failed allocation.
  std::int64_t total = 0;
  bool fits = width >= 0 && height >= 0;
  for (int c = 0; c < 3; ++c) {
    const std::int64_t count = static_cast<std::int64_t>(m_planeWidth[c]) * m_planeHeight[c];
    fits = fits && count <= std::numeric_limits<std::int32_t>::max();
    m_planeSamples[c] = fits ? static_cast<std::int32_t>(count) : 0;
    total += count;
  }
  fits = fits && total <= std::numeric_limits<std::int32_t>::max();
  m_sampleTotal = fits ? total : -1;

  m_bytesPerSample = sourceFormat.m_bytesPerSample < 1 ? 1 : sourceFormat.m_bytesPerSample;
  m_fileBufferBytes = fits ? total * m_bytesPerSample : -1;
  m_fileBuffer = kReader.allocateOrEnd<std::uint8_t>(m_fileBufferBytes, "m_fileBuffer");
  allocateCodePlanes(m_bytesPerSample == 1, kReader);
}

InputYUV::~InputYUV() {
  delete[] m_fileBuffer;
  delete[] m_data;
  delete[] m_ui16Data;
  delete[] m_floatData;
}

int InputYUV::readOneFrame(VideoFileSpec& file, int n, int headerSize, int startFrame) {
  const FrameDescriptor& f = file.m_format;
  const std::int64_t pictureBytes =
      static_cast<std::int64_t>(f.m_bytesPerSample) *
      (static_cast<std::int64_t>(f.m_componentSamples[0]) + 2 * static_cast<std::int64_t>(f.m_componentSamples[1]));
  std::int64_t offset = 0;
  const bool seekable =
      !__builtin_mul_overflow(pictureBytes, static_cast<std::int64_t>(n) + startFrame, &offset) &&
      !__builtin_add_overflow(offset, static_cast<std::int64_t>(headerSize), &offset);
  if (!seekable || ::lseek(file.m_fileHandle, static_cast<off_t>(offset), SEEK_SET) < 0) {
    std::fputs("readOneFrame: cannot lseek to (Header size) in input file\n", stderr);
    std::fflush(stderr);
    throw FatalError(1);
  }
  if (f.m_storageBits % 8 != 0) {
    std::fputs("readOneFrame (NOT IMPLEMENTED): pic unit size on disk must be divided by 8", stderr);
    std::fflush(stderr);
    throw FatalError(1);
  }
  if (f.m_bytesPerSample < 1 || f.m_bytesPerSample > 2) {
    std::fprintf(stderr, "readOneFrame (NOT IMPLEMENTED): %d bytes per sample on disk are not supported\n",
                 f.m_bytesPerSample);
    std::fflush(stderr);
    throw FatalError(1);
  }
  const int result = readPlanes(file);
  if (result < 0) return 0;
  placePlanes(f);
  return result;
}

int InputYUV::readPlanes(const VideoFileSpec& file) {
  const FrameDescriptor& f = file.m_format;
  const int b = f.m_bytesPerSample;
  const bool luma = f.m_chromaFormat == CF_400;
  // The buffer was sized from the source format; a file description asking for more,
  // or whose plane counts are not its plane sizes, cannot be read into it. Placement
  // takes planes 1 and 2 at one size (and, for RGB 4:4:4, all three at plane 0's).
  const bool rgb444 = f.m_colorSpace == CS_RGB && f.m_chromaFormat == CF_444;
  bool consistent = f.m_width[1] == f.m_width[2] && f.m_height[1] == f.m_height[2] &&
                    (!rgb444 || (f.m_width[1] == f.m_width[0] && f.m_height[1] == f.m_height[0]));
  std::int64_t need = 0;
  for (int c = 0; c < 3; ++c) {
    consistent = consistent && f.m_width[c] >= 0 && f.m_height[c] >= 0 &&
                 f.m_componentSamples[c] == static_cast<std::int64_t>(f.m_width[c]) * f.m_height[c];
    need += planeBytes(f, c, b);
  }
  if (!consistent || need > m_fileBufferBytes) {
    std::fprintf(stderr,
                 "readOneFrame: a picture of the file (%" PRId64 " bytes) does not fit in the reader's buffer (%" PRId64
                 " bytes)\n",
                 need, m_fileBufferBytes);
    std::fflush(stderr);
    return -1;
  }
  // Each plane is contiguous on disk, so one read per plane reads its lines in one pass.
  std::uint8_t* dst = m_fileBuffer;
  const std::int64_t plane0 = planeBytes(f, 0, b);
  if (readFully(file.m_fileHandle, dst, plane0) < plane0) return 0;
  if (luma) return 1;
  dst += plane0;
  for (int c = 1; c < 3; ++c) {
    const std::int64_t bytes = planeBytes(f, c, b);
    const std::int64_t got = readFully(file.m_fileHandle, dst, bytes);
    if (got < bytes) {
      std::printf("readData: cannot read %d bytes from input file, unexpected EOF!\n", f.m_width[c] * b);
      std::fflush(stdout);
      return 0;
    }
    dst += bytes;
  }
  return 1;
}

void InputYUV::placePlanes(const FrameDescriptor& f) {
  const int b = f.m_bytesPerSample;
  const std::uint8_t* filePlane[3] = {m_fileBuffer, m_fileBuffer + static_cast<std::int64_t>(f.m_componentSamples[0]) * b,
                                      m_fileBuffer + (static_cast<std::int64_t>(f.m_componentSamples[0]) +
                                                      f.m_componentSamples[1]) *
                                                         b};
  const bool rgb444 = f.m_colorSpace == CS_RGB && f.m_chromaFormat == CF_444;
  // Placement follows the reader's storage: with 16-bit planes (any component above 8
  // bits) every component is placed as words, whatever the depth of component 0.
  const bool words = m_ui16Data != nullptr;
  const auto placeComponent = [&](int c, const std::uint8_t* src, int sw, int sh, int dw, int dh) {
    if (words) {
      m_placement->placeWords(m_ui16Plane[c], src, sw, sh, dw, dh, b, f.m_bitDepth[c] - m_planeDepth[c]);
    } else {
      m_placement->placeBytes(m_dataPlane[c], src, sw, sh, dw, dh, b, f.m_bitDepth[c] - m_planeDepth[c]);
    }
  };
  placeComponent(0, rgb444 ? filePlane[1] : filePlane[0], f.m_width[0], f.m_height[0], m_planeWidth[0],
                 m_planeHeight[0]);
  if (f.m_chromaFormat == CF_400 || m_chroma == CF_400) return;
  if (f.m_chromaFormat != m_chroma) {
    if (!words) {
      std::printf("error %d %d\n", f.m_chromaFormat, m_chroma);
      std::fflush(stdout);
    }
    return;
  }
  // Chroma planes go to the reader's own plane size (cropped or centred like plane 0),
  // so a file plane larger than the reader's cannot run past it.
  placeComponent(1, rgb444 ? filePlane[2] : filePlane[1], f.m_width[1], f.m_height[1], m_planeWidth[1],
                 m_planeHeight[1]);
  placeComponent(2, rgb444 ? filePlane[0] : filePlane[2], f.m_width[2], f.m_height[2], m_planeWidth[2],
                 m_planeHeight[2]);
}

}  // namespace korvane
