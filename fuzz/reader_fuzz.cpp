#include "reader_fuzz.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/fatal_error.h"
#include "core/frame.h"
#include "core/settings.h"
#include "input/buf_to_img.h"
#include "input/input_dpx.h"
#include "input/input_choice.h"
#include "input/input_exr.h"
#include "input/input_exr_lib.h"
#include "input/input_tiff.h"
#include "input/input_tiff_lib.h"
#include "input/input_video.h"
#include "input/input_yuv.h"

namespace korvane::fuzz {

namespace {

// One scratch directory per process, removed at exit (the name is never destroyed, so
// the exit handler can still use it).
const std::string& scratch() {
  static const std::string* dir = [] {
    auto* pattern = new std::string((std::filesystem::temp_directory_path() / "korvane-fuzz-XXXXXX").string());
    if (mkdtemp(pattern->data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch(), ignored);
    });
    return pattern;
  }();
  return *dir;
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

VideoFileSpec numbered(const std::string& prefix, const char* suffix, FileType type) {
  VideoFileSpec spec;
  std::memset(static_cast<void*>(&spec), 0, sizeof spec);
  setName(spec.m_namePrefix, prefix.c_str());
  setName(spec.m_nameSuffix, suffix);
  spec.m_fileHandle = -1;
  spec.m_fileType = type;
  spec.m_leadingZeros = true;
  spec.m_digitCount = 5;
  return spec;
}

// Splits the input at the markers and writes frame files 0, 1, 2 of the sequence.
int writeSequence(const std::uint8_t* data, std::size_t size, const std::string& prefix, const char* suffix) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  int files = 0;
  while (files < 3) {
    std::size_t end = files < 2 ? all.find(kNextFile, start) : std::string_view::npos;
    if (end == std::string_view::npos) end = size;
    char name[32];
    std::snprintf(name, sizeof name, "%05d", files);
    writeFile(prefix + name + suffix, data + start, end - start);
    ++files;
    if (end == size) break;
    start = end + sizeof kNextFile - 1;
  }
  return files;
}

// A frame of the reader's picture, as the driver would make it.
void deliver(const Input& reader, int depth) {
  if (reader.m_planeWidth[0] <= 0 || reader.m_planeHeight[0] <= 0) return;
  try {
    Frame frame(reader.m_planeWidth[0], reader.m_planeHeight[0], reader.m_holdsFloat, CS_RGB, CP_709, CF_444,
                SR_FULL, depth, TF_NULL, 1.0f);
    frame.clearSamples();
    reader.deliverFrame(frame);
  } catch (const FatalError&) {
  }
}

// Reads the sequence, with deferred samples decoded afterwards as the driver does when
// it cannot convert them band by band.
template <class Reader>
void readSequence(const std::uint8_t* data, std::size_t size, const char* suffix, FileType type, bool defer) {
  const std::string prefix = scratch() + "/f_";
  const int files = writeSequence(data, size, prefix, suffix);
  VideoFileSpec spec = numbered(prefix, suffix, type);
  FrameDescriptor source;
  Reader reader(spec, source);
  reader.m_placement = new BufToImgBasic;
  reader.m_deferSamples = defer;
  // One picture more than there are files: the missing file is an unreadable picture.
  for (int n = 0; n <= files; ++n) {
    if (reader.readOneFrame(spec, n, 0, 0) == 1 && reader.decodeIntoPlanes()) {
      deliver(reader, reader.m_holdsFloat ? 16 : reader.m_planeDepth[0]);
    }
  }
}

}  // namespace

int fuzzExrReader(const std::uint8_t* data, std::size_t size) {
  readSequence<InputEXR>(data, size, ".exr", FT_EXR, false);
  readSequence<InputEXR>(data, size, ".exr", FT_EXR, true);
  readSequence<InputEXRLib>(data, size, ".exr", FT_EXR, false);
  readSequence<InputChoice>(data, size, ".exr", FT_EXR, true);
  return 0;
}

int fuzzTiffReader(const std::uint8_t* data, std::size_t size) {
  readSequence<InputTIFF>(data, size, ".tif", FT_TIFF, false);
  readSequence<InputTIFF>(data, size, ".tif", FT_TIFF, true);
  readSequence<InputTIFFLib>(data, size, ".tif", FT_TIFF, false);
  readSequence<InputChoice>(data, size, ".tif", FT_TIFF, true);
  return 0;
}

int fuzzDpxReader(const std::uint8_t* data, std::size_t size) {
  readSequence<InputDPX>(data, size, ".dpx", FT_DPX, false);
  readSequence<InputDPX>(data, size, ".dpx", FT_DPX, true);
  return 0;
}

int fuzzRawReader(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kParameters = 12;
  if (size < kParameters) return 0;
  const std::uint8_t* p = data;
  const auto format = [](int w, int h, int chroma, int depth, ColorSpace space) {
    FrameDescriptor d;
    d.m_width[0] = w;
    d.m_height[0] = h;
    d.m_chromaFormat = chroma;
    d.m_colorSpace = space;
    d.m_bitDepth[0] = d.m_bitDepth[1] = d.m_bitDepth[2] = depth;
    deriveComponentSizes(d);
    return d;
  };
  const int depth = p[3] & 1 ? 10 : 8;
  const ColorSpace space = p[4] & 1 ? CS_RGB : CS_YUV;
  FrameDescriptor source = format(1 + p[0] % 64, 1 + p[1] % 64, p[2] % 4, depth, space);
  if (p[3] & 2) source.m_bitDepth[1] = 12;  // mixed depths: component 0 at 8 bits, words for the rest
  deriveComponentSizes(source);
  const FrameDescriptor file = p[11] & 1 ? format(1 + p[8] % 64, 1 + p[9] % 64, p[10] % 4, depth, space) : source;

  const std::string path = scratch() + "/clip.yuv";
  writeFile(path, data + kParameters, size - kParameters);
  VideoFileSpec spec = numbered(path, "", FT_YUV);
  spec.m_isConcatenated = true;
  spec.m_format = file;
  spec.m_fileHandle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (spec.m_fileHandle < 0) std::abort();
  try {
    FrameDescriptor sourceCopy = source;
    InputYUV reader(spec, sourceCopy);
    reader.m_placement = new BufToImgBasic;
    const int n = p[5] % 4;
    const int start = p[6] % 3;
    const int header = static_cast<std::int8_t>(p[7]);
    if (reader.readOneFrame(spec, n, header, start) == 1) deliver(reader, source.m_bitDepth[0]);
  } catch (const FatalError&) {
    // a failed seek (negative header) ends the run: expected
  }
  ::close(spec.m_fileHandle);
  return 0;
}

int fuzzVideoReader(const std::uint8_t* data, std::size_t size) {
  // The demuxer is chosen by probing the bytes; the name only adds its weight.
  const std::string path = scratch() + "/clip.mkv";
  writeFile(path, data, size);
  VideoFileSpec spec = numbered(path, "", FT_VIDEO);
  setName(spec.m_name, path.c_str());
  FrameDescriptor source;
  try {
    InputVideo reader(spec, source);
    // In order, then back to the start and to the last picture, as a viewer goes.
    const int count = std::min(reader.m_frameCount, 4);
    for (int n : {0, 1, 2, 3, 0, count - 1, reader.m_frameCount}) {
      if (n < count + 1 && reader.readOneFrame(spec, n, 0, 0) == 1) deliver(reader, reader.m_planeDepth[0]);
    }
  } catch (const FatalError&) {
    // a picture too large for memory: expected
  }
  return 0;
}

}  // namespace korvane::fuzz
