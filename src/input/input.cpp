/*
 * Supplies what the picture readers share and makes the reader that suits a file type. A reader
 * fills its planes either during the read, in bands spread over the threads by readIntoPlanes, or
 * afterwards, when decodeIntoPlanes has decodeRows produce them. deliverFrame then copies the
 * three planes as one block, which works because allocateCodePlanes lays them end to end in one
 * buffer. The open and close functions keep the handle in the file's own record, where -1 stands
 * for "not open".
 */
#include "input/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/fatal_error.h"
#include "core/frame_file_name.h"
#include "core/parallel.h"
#include "input/buf_to_img.h"
#include "input/reader_messages.h"
#include "input/input_choice.h"
#include "input/input_dpx.h"
#include "input/input_video.h"
#include "input/input_yuv.h"

namespace korvane {

// Frees the placement alone. The sample buffers are left to the derived class, because a reader
// may merely point at buffers that another reader owns, as InputChoice does.
Input::~Input() { delete m_placement; }

bool Input::decodeRows(std::int64_t /*first*/, std::int64_t /*last*/, const RowTarget& /*dst*/) const { return false; }

void Input::copySourceFormat(const FrameDescriptor& source) {
  m_space = source.m_colorSpace;
  m_primaries = source.m_colorPrimaries;
  m_range = source.m_sampleRange;
  m_transferKind = source.m_transferFunction;
  m_gamma = source.m_systemGamma;
  m_rate = source.m_frameRate;
}

// Splits the picture into bands of 16 rows: 1080 rows make 68 bands, the last one covering rows
// 1072 to 1079. The stride and height of plane 0 serve all three planes, so they must have the
// same size.
bool Input::decodeIntoPlanes() {
  if (!m_samplesDeferred) return true;
  RowTarget planes;
  for (int c = 0; c < 3; ++c) {
    planes.f[c] = m_floatPlane[c];
    planes.w[c] = m_ui16Plane[c];
    planes.b[c] = m_dataPlane[c];
  }
  planes.stride = m_planeWidth[0];
  constexpr std::int64_t kBand = 16;
  const std::int64_t rows = m_planeHeight[0];
  std::atomic<bool> decoded{true};
  parallelRows((rows + kBand - 1) / kBand, [&](std::int64_t b) {
    // Each band moves its own copy of the pointers, since decodeRows expects them at the first row
    // it is asked for; null pointers of the unused storage kinds stay null.
    RowTarget band = planes;
    const std::int64_t offset = b * kBand * planes.stride;
    for (int c = 0; c < 3; ++c) {
      if (band.f[c] != nullptr) band.f[c] += offset;
      if (band.w[c] != nullptr) band.w[c] += offset;
      if (band.b[c] != nullptr) band.b[c] += offset;
    }
    if (!decodeRows(b * kBand, std::min(rows, (b + 1) * kBand), band)) {
      decoded.store(false, std::memory_order_relaxed);
    }
  });
  // Cleared only after the bands are done, because decodeRows refuses to work while the flag is
  // false. It is cleared after a failure too, so a second call does not try again.
  m_samplesDeferred = false;
  return decoded.load(std::memory_order_relaxed);
}

bool Input::readIntoPlanes(std::int64_t bandRows, const BandRead& read) {
  const std::int64_t width = m_planeWidth[0];
  const std::int64_t height = m_planeHeight[0];
  const std::int64_t bands = (height + bandRows - 1) / bandRows;
  // One slot per thread, reset for each picture. Separate char elements can be written by
  // different threads at once without a lock.
  m_bandFailed.assign(static_cast<std::size_t>(threadCount()), 0);
  parallelChunks(bands, [&](int thread, std::int64_t begin, std::int64_t end) {
    RowTarget planes;
    const std::int64_t offset = begin * bandRows * width;
    for (int p = 0; p < 3; ++p) {
      planes.b[p] = m_dataPlane[p] == nullptr ? nullptr : m_dataPlane[p] + offset;
      planes.w[p] = m_ui16Plane[p] == nullptr ? nullptr : m_ui16Plane[p] + offset;
      planes.f[p] = m_floatPlane[p] == nullptr ? nullptr : m_floatPlane[p] + offset;
    }
    planes.stride = width;
    // The last band may be short, so end * bandRows can lie beyond the picture. The test below
    // also skips a chunk that has no rows.
    const std::int64_t last = std::min(height, end * bandRows);
    if (begin * bandRows < last && !read(thread, begin * bandRows, last, planes)) {
      m_bandFailed[static_cast<std::size_t>(thread)] = 1;
    }
  });
  return std::none_of(m_bandFailed.begin(), m_bandFailed.end(), [](char f) { return f != 0; });
}

void Input::allocateCodePlanes(bool bytes, const ReaderMessages& messages) {
  // Works for both sample types. Plane 3 is not touched, and the old buffer pointer is
  // overwritten, so a caller must have released an earlier buffer first.
  const auto place = [&](auto* data, auto* (&planes)[4]) {
    planes[0] = data;
    planes[1] = planes[0] + m_planeSamples[0];
    planes[2] = planes[1] + m_planeSamples[1];
  };
  if (bytes) {
    m_data = messages.allocateOrEnd<std::uint8_t>(m_sampleTotal, "m_data");
    place(m_data, m_dataPlane);
  } else {
    m_ui16Data = messages.allocateOrEnd<std::uint16_t>(m_sampleTotal, "m_ui16Data");
    place(m_ui16Data, m_ui16Plane);
  }
}

bool Input::deliverFrame(Frame& frame) const {
  // The first cast makes the whole sum 64-bit, so three large planes cannot overflow it.
  const std::int64_t count =
      static_cast<std::int64_t>(m_planeSamples[0]) + m_planeSamples[1] + static_cast<std::int64_t>(m_planeSamples[2]);
  // A picture of another size than the frame (a later file of a sequence) is not
  // delivered: copying it would run past the frame or leave part of it stale.
  if (count != frame.m_sampleTotal || count <= 0) return false;
  const auto n = static_cast<std::size_t>(count);
  if (m_holdsFloat) {
    if (!frame.m_holdsFloat || m_floatData == nullptr || frame.m_floatData == nullptr) return false;
    std::memcpy(frame.m_floatData, m_floatData, n * sizeof(float));
    return true;
  }
  // Codes are copied without scaling, so a 10-bit picture must not land in a 12-bit frame although
  // both use 16-bit words.
  if (frame.m_holdsFloat || frame.m_depth != m_planeDepth[0]) return false;
  if (frame.m_depth == 8) {
    if (m_data == nullptr || frame.m_data == nullptr) return false;
    std::memcpy(frame.m_data, m_data, n);
    return true;
  }
  if (m_ui16Data == nullptr || frame.m_ui16Data == nullptr) return false;
  std::memcpy(frame.m_ui16Data, m_ui16Data, n * sizeof(std::uint16_t));
  return true;
}

bool openFrameFile(VideoFileSpec& file, int number) {
  // Set before anything can fail, so that each early return leaves the handle marked as not open.
  file.m_fileHandle = -1;
  std::string name;
  if (!frameFileName(file, number, name)) {
    std::printf("openFrameFile: the name of frame %d of the pattern %.254s<number>%.254s is longer than 254 characters\n",
                number, file.m_namePrefix, file.m_nameSuffix);
    std::fflush(stdout);
    return false;
  }
  const int handle = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) {
    std::printf("openFrameFile: cannot open file %s\n", name.c_str());
    std::fflush(stdout);
    return false;
  }
  // A directory opens for reading, but its "size" is nothing a reader could use.
  struct stat status {};
  if (::fstat(handle, &status) == 0 && S_ISDIR(status.st_mode)) {
    ::close(handle);
    std::printf("openFrameFile: %s is a directory\n", name.c_str());
    std::fflush(stdout);
    return false;
  }
  file.m_fileHandle = handle;
  return true;
}

void closeFrameFile(VideoFileSpec& file) {
  if (file.m_fileHandle >= 0) ::close(file.m_fileHandle);
  file.m_fileHandle = -1;
}

Input* createInput(VideoFileSpec& file, FrameDescriptor& sourceFormat) {
  Input* input = nullptr;
  switch (file.m_fileType) {
    case FT_YUV:
    case FT_RGB:
      if (!file.m_isConcatenated) {
        std::fputs("Only concatenated file types currently supported\n", stderr);
        std::fflush(stderr);
        throw FatalError(1);
      }
      input = new InputYUV(file, sourceFormat);
      break;
    case FT_TIFF:
    case FT_EXR:
      input = new InputChoice(file, sourceFormat);
      break;
    case FT_DPX:
      input = new InputDPX(file, sourceFormat);
      break;
    case FT_VIDEO:
      input = new InputVideo(file, sourceFormat);
      break;
    default:
      std::fprintf(stderr, "Not supported format type %d\n", file.m_fileType);
      std::fflush(stderr);
      throw FatalError(1);
  }
  // Handed over after construction; ~Input deletes it.
  input->m_placement = new BufToImgBasic;
  return input;
}

}  // namespace korvane
