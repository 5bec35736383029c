/*
 * Fills the run's settings with startup values and derives the rest from them. deriveSettings is
 * the centre: it classifies both file names, splits their number patterns, takes a missing source
 * size from the input name, computes the output size and refuses transfer settings that cannot
 * give a usable picture. It has to run again after a name, size, crop or frame count changes,
 * since the derived fields are not updated otherwise. openInput relies on the m_isConcatenated
 * flag it leaves. Settings that cannot be used are reported on stderr and end in a FatalError.
 */
#include "core/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "core/fatal_error.h"

namespace korvane {

namespace {

void printError(const char* message) {
  std::fprintf(stderr, "\nERROR: %s\n", message);
  std::fflush(stderr);
}

// Just the name is lowered, so the ending must be given in lower case.
bool endsWithNoCase(const char* name, std::size_t length, const char* ending) {
  const std::size_t n = std::strlen(ending);
  if (length < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(name[length - n + i])) != ending[i]) return false;
  }
  return true;
}

bool equalsNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  }
  // The loop stops at the first terminator. The texts are equal if both ended there, so "ts" does
  // not match "tsx".
  return *a == *b;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the decimal digits of [begin, end) from the front; returns the first position
// they do not cover. value is 0 when there is no digit.
const char* readInteger(const char* begin, const char* end, int& value) {
  long long v = 0;
  const char* p = begin;
  for (; p < end && isDigit(*p); ++p) {
    // Accumulation stops once v reaches 1000000000, which keeps it below 10^10 and far from
    // overflow however long the digit run is. The loop still steps over the remaining digits, so
    // the returned position is right. "5000000000" is stored as 2147483647.
    if (v < 1000000000LL) v = v * 10 + (*p - '0');
  }
  value = static_cast<int>(v > 2147483647LL ? 2147483647LL : v);
  return p;
}

// Digits with an optional fraction.
const char* readDecimal(const char* begin, const char* end, float& value) {
  double v = 0.0;
  const char* p = begin;
  for (; p < end && isDigit(*p); ++p) v = v * 10.0 + (*p - '0');
  if (p < end && *p == '.') {
    ++p;
    double scale = 0.1;
    // Each fraction digit counts a tenth of the one before: "59.94" adds 0.9 and then 0.04 to 59.
    // A lone dot is consumed as well.
    for (; p < end && isDigit(*p); ++p, scale *= 0.1) v += (*p - '0') * scale;
  }
  value = static_cast<float>(v);
  return p;
}

const char* findChar(const char* from, const char* end, char c) {
  for (const char* p = from; p < end; ++p) {
    if (*p == c) return p;
  }
  return nullptr;
}

struct ResolutionName {
  const char* name;
  int width;
  int height;
};

constexpr ResolutionName kResolutionNames[] = {
    {"qcif", 176, 144}, {"qqvga", 160, 128}, {"qvga", 320, 240}, {"sif", 352, 240},
    {"cif", 352, 288},  {"vga", 640, 480},   {"sd1", 720, 480},  {"sd2", 704, 576},
    {"sd3", 720, 576},  {"720p", 1280, 720}, {"1080p", 1920, 1080},
};

// Hybrid log-gamma and the power law raise to the system gamma, and the adaptive PQ
// spans the brightness range: with a gamma of 0 every sample maps to one value, with an
// empty range to NaN. Such a run is refused, naming the key to set, rather than given a
// display's gamma or brightness it was not told.
void refuseDegenerateTransfer(const SequenceSettings& s, const FrameDescriptor& f, const char* side) {
  const std::string key = std::string(side) + "TransferFunction";
  std::string message;
  // Written as a negated comparison so that a NaN gamma is refused along with 0 and negative
  // values; the brightness test below works the same way.
  if ((f.m_transferFunction == TF_HG || f.m_transferFunction == TF_POWER) && !(f.m_systemGamma > 0.0f)) {
    message = key + " " + std::to_string(f.m_transferFunction) + (f.m_transferFunction == TF_HG ? " (HLG)" : " (power)") +
              " needs " + side + "SystemGamma above 0, e.g. -p " + side +
              "SystemGamma=1.2 (hybrid log-gamma on a 1000 cd/m2 display) or 2.4 (power)";
  }
  if (f.m_transferFunction == TF_APQ && !(s.m_transferMaxBrightness > s.m_transferMinBrightness)) {
    message = key + " 4 (adaptive PQ) needs TransferMaxBrightness above TransferMinBrightness, e.g. "
              "-p TransferMaxBrightness=1000 for a 1000 cd/m2 mastering display";
  }
  if (message.empty()) return;
  printError((message + "\n").c_str());
  throw FatalError(1);
}

}  // namespace

bool isVideoFileName(const char* name) {
  static const char* const kExtensions[] = {"mov", "mp4",  "m4v", "mkv", "webm", "mxf", "ts",  "m2ts", "mts", "hevc",
                                            "h265", "265", "h264", "264", "avc",  "ivf", "obu", "av1",  "avi", "nut"};
  const char* dot = std::strrchr(name, '.');
  // A dot followed by a slash belongs to a directory: for "clips.mov/raw" the last dot is in the
  // folder name, so the file has no extension.
  if (dot == nullptr || std::strchr(dot, '/') != nullptr) return false;
  return std::any_of(std::begin(kExtensions), std::end(kExtensions), [&](const char* e) { return equalsNoCase(dot + 1, e); });
}

// Text that would not leave room for a terminating zero is refused and the field keeps its old
// content. Otherwise the whole field is cleared first, so nothing of a longer earlier name
// remains.
bool setName(char (&field)[kNameLength], const char* text) {
  const std::size_t n = strnlen(text, kNameLength);
  if (n >= kNameLength) return false;
  std::memset(field, 0, kNameLength);
  std::memcpy(field, text, n);
  return true;
}

void writeStartupValues(SequenceSettings& s) {
  // Clearing the bytes is valid while SequenceSettings holds plain data; a member such as
  // std::string would be broken by it. File handles are then set to -1, because 0 is a valid
  // descriptor.
  std::memset(static_cast<void*>(&s), 0, sizeof s);
  s.m_inputFile.m_fileHandle = -1;
  s.m_outputFile.m_fileHandle = -1;
  setName(s.m_inputFile.m_name, kStartupSourceName);

  FrameDescriptor& src = s.m_sourceFormat;
  src.m_width[0] = 1920;
  src.m_height[0] = 1080;
  src.m_frameRate = 25.0f;
  src.m_chromaFormat = CF_444;
  src.m_bitDepth[0] = src.m_bitDepth[1] = src.m_bitDepth[2] = 12;
  src.m_pixelFormat = 6;
  src.m_colorSpace = CS_RGB;
  src.m_colorPrimaries = CP_2020;
  src.m_sampleRange = SR_FULL;
  src.m_transferFunction = TF_NULL;

  FrameDescriptor& out = s.m_outputFormat;
  out.m_frameRate = 25.0f;
  out.m_chromaFormat = CF_444;
  out.m_bitDepth[0] = out.m_bitDepth[1] = out.m_bitDepth[2] = 10;
  out.m_colorSpace = CS_XYZ;
  out.m_colorPrimaries = CP_2020;
  out.m_sampleRange = SR_STANDARD;
  out.m_transferFunction = TF_PQ;

  s.m_numberOfFrames = 3;
  s.m_inputFile.m_startFrame = 0;
  s.m_transformPrecision = false;
  s.m_useSingleTransferStep = true;
  s.m_normalizationScale = 10000.0f;
  s.m_chromaDownsampleFilter = 2;
  s.m_chromaUpsampleFilter = 1;
  s.m_outputSinglePrecision = false;
}

void applyStartupValues(SequenceSettings& s) {
  writeStartupValues(s);
  deriveSettings(s);
}

// Tests the end of the name, first match wins. The picture types are matched without requiring a
// dot, unlike the video extensions. "tif" and "tiff" need separate tests, as neither is an ending
// of the other. An unknown type is reported, but the run goes on with it treated as YUV.
void deriveFileType(VideoFileSpec& spec) {
  const std::size_t n = strnlen(spec.m_name, kNameLength);
  const char* name = spec.m_name;
  if (n >= 3 && endsWithNoCase(name, n, "yuv")) {
    spec.m_fileType = FT_YUV;
  } else if (n >= 3 && endsWithNoCase(name, n, "rgb")) {
    spec.m_fileType = FT_RGB;
  } else if (n >= 3 && endsWithNoCase(name, n, "exr")) {
    spec.m_fileType = FT_EXR;
  } else if (n >= 3 && (endsWithNoCase(name, n, "tif") || endsWithNoCase(name, n, "tiff"))) {
    spec.m_fileType = FT_TIFF;
  } else if (n >= 3 && endsWithNoCase(name, n, "dpx")) {
    spec.m_fileType = FT_DPX;
  } else if (isVideoFileName(name)) {
    spec.m_fileType = FT_VIDEO;
  } else {
    // A name that is not given (no output file asked for) is not an unknown type.
    if (n > 0) printError("Unknown input video file type!\n");
    spec.m_fileType = FT_YUV;
  }
  spec.m_format.m_chromaFormat = CF_444;
}

// Splits a name such as "shot_%05d.dpx" into prefix "shot_", digit count 5 with leading zeros, and
// suffix ".dpx". A count of -1 means no pattern and 0 means "%d" without a width. The file type
// must be set beforehand, because the last step reads it.
void parseNamePattern(VideoFileSpec& spec) {
  spec.m_leadingZeros = false;
  spec.m_digitCount = -1;
  std::memset(spec.m_namePrefix, 0, kNameLength);
  std::memset(spec.m_nameSuffix, 0, kNameLength);

  const char* name = spec.m_name;
  const char* end = name + strnlen(name, kNameLength - 1);
  const char* cursor = name;
  bool done = false;
  while (!done) {
    const char* percent = findChar(cursor, end, '%');
    if (percent == nullptr) {
      if (spec.m_namePrefix[0] == '\0' && name[0] != '\0') {
        std::memcpy(spec.m_namePrefix, name, static_cast<std::size_t>(end - name));
      }
      break;
    }
    std::memset(spec.m_namePrefix, 0, kNameLength);
    std::memcpy(spec.m_namePrefix, name, static_cast<std::size_t>(percent - name));
    const char* d = findChar(percent + 1, end, 'd');
    if (d == nullptr) break;
    if (percent[1] == '0') spec.m_leadingZeros = true;
    int count = 0;
    const char* covered = readInteger(percent + 1, d, count);
    spec.m_digitCount = count;
    // "%d" without a width numbers without padding, as printf does.
    if (covered == d) {
      std::memcpy(spec.m_nameSuffix, d + 1, static_cast<std::size_t>(end - (d + 1)));
      done = true;
    } else {
      // Something other than digits stood between the percent sign and the d, so the search
      // resumes there. "a%b_%03d.tif" fails at the b, then matches the second percent sign and
      // gets the prefix "a%b_".
      cursor = covered;
    }
  }

  if (spec.m_fileType == FT_TIFF || spec.m_fileType == FT_EXR || spec.m_fileType == FT_DPX) {
    spec.m_isConcatenated = false;
  } else {
    spec.m_isConcatenated = spec.m_digitCount == -1;
  }
}

// Looks for an underscore, width, x, height, a separator and a rate ending in i or p:
// "clip_1920x1080_25p.yuv" gives 1920, 1080 and 25. A part that does not fit moves the cursor to
// where reading stopped, and the search goes on from the next underscore. -1 marks a value not
// found yet.
bool resolutionFromName(const SequenceSettings& s, int& width, int& height, float& frameRate) {
  const char* name = s.m_inputFile.m_name;
  const char* end = name + strnlen(name, kNameLength - 1);
  width = height = -1;
  const char* cursor = name;
  for (;;) {
    const char* underscore = findChar(cursor, end, '_');
    if (underscore == nullptr) break;
    const char* x = findChar(underscore + 1, end, 'x');
    if (x == nullptr) break;
    const char* covered = readInteger(underscore + 1, x, width);
    if (x == underscore + 1 || covered != x) {
      cursor = covered;
      continue;
    }
    const char* separator = nullptr;
    for (const char* p = x + 1; p < end; ++p) {
      if (*p == '_' || *p == '.') {
        separator = p;
        break;
      }
    }
    if (separator == nullptr) {
      cursor = x + 1;
      continue;
    }
    covered = readInteger(x + 1, separator, height);
    if (separator == x + 1 || covered != separator) {
      cursor = covered;
      continue;
    }
    const char* letter = findChar(separator + 1, end, 'i');
    if (letter == nullptr) letter = findChar(separator + 1, end, 'p');
    // A size without a rate is still good: width and height are kept, frameRate stays as the
    // caller had it, and the final return reports success.
    if (letter == nullptr) break;
    covered = readDecimal(separator + 1, letter, frameRate);
    if (letter > separator + 1 && covered == letter) return width != -1 && height != -1;
    cursor = covered;
  }
  for (const ResolutionName& row : kResolutionNames) {
    // Here the complete name must equal a row, letter case aside: "CIF" gives 352 x 288.
    if (name[0] != '\0' && equalsNoCase(name, row.name)) {
      width = row.width;
      height = row.height;
      break;
    }
  }
  return width != -1 && height != -1;
}

// The order matters: types come before patterns, the source size before the output size, and both
// sizes before the component sizes derived from them.
void deriveSettings(SequenceSettings& s) {
  deriveFileType(s.m_inputFile);
  parseNamePattern(s.m_inputFile);
  deriveFileType(s.m_outputFile);
  parseNamePattern(s.m_outputFile);

  FrameDescriptor& src = s.m_sourceFormat;
  FrameDescriptor& out = s.m_outputFormat;
  if (src.m_width[0] == 0 || src.m_height[0] == 0) {
    if (!resolutionFromName(s, src.m_width[0], src.m_height[0], src.m_frameRate)) {
      printError("File name does not contain resolution information.\n");
      throw FatalError(1);
    }
  }
  // Right and bottom offsets are added, so cutting there takes negative values: height 1080 with
  // top 140 and bottom -140 gives 800.
  out.m_width[0] = src.m_width[0] + s.m_cropOffsetRight - s.m_cropOffsetLeft;
  out.m_height[0] = src.m_height[0] + s.m_cropOffsetBottom - s.m_cropOffsetTop;

  deriveComponentSizes(src);
  deriveComponentSizes(out);

  const SampleType outputType = s.m_outputSinglePrecision ? ST_SINGLE : ST_HALF;
  for (SampleType& t : out.m_sampleType) t = outputType;

  refuseDegenerateTransfer(s, src, "Source");
  refuseDegenerateTransfer(s, out, "Output");

  s.m_firstFrame = 0;
  // The range is inclusive and starts at 0 whatever m_startFrame is: 3 frames run from 0 to 2.
  s.m_lastFrame = s.m_numberOfFrames - 1;
  // Replaces the flag parseNamePattern set for the input: a numbered YUV name now counts as one
  // concatenated file, and a video file does not.
  s.m_inputFile.m_isConcatenated = s.m_inputFile.m_fileType == FT_YUV || s.m_inputFile.m_fileType == FT_RGB;
}

// Returns -1 without opening anything when the input is not a concatenated raw file, so -1 is not
// an error here. Otherwise the descriptor is both stored in spec and returned; the two are the
// same handle and must be closed once.
int openInput(VideoFileSpec& spec) {
  if (!spec.m_isConcatenated) return -1;
  if (spec.m_name[0] == '\0') {
    std::fputs("No file name was provided. Please check settings.\n", stderr);
    std::fflush(stderr);
    throw FatalError(1);
  }
  const int handle = ::open(spec.m_name, O_RDONLY | O_CLOEXEC);
  if (handle < 0) {
    std::fprintf(stderr, "Input file %s does not exist\n", spec.m_name);
    std::fflush(stderr);
    throw FatalError(1);
  }
  spec.m_fileHandle = handle;
  return handle;
}

}  // namespace korvane
