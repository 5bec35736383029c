/*
 * Chooses the conversion driver for an input type and builds the console texts as strings, which
 * the caller prints. Both text builders assemble their lines through format() and share kRule as
 * separator. The elapsed time is passed in by the caller; millisecondsSinceStart() reads the clock
 * against a start time fixed during static initialisation.
 */
#include "convert/hdr_convert.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "convert/hdr_convert_exr.h"
#include "convert/hdr_convert_tiff.h"
#include "convert/hdr_convert_ycbcr.h"
#include "input/input.h"

namespace korvane {

namespace {

// Taken while the program starts up, as near to the process start as a library gets.
const std::chrono::steady_clock::time_point kProcessStart = std::chrono::steady_clock::now();

const std::string kRule(112, '=');

template <class... Args>
std::string format(const char* fmt, Args... args) {
  // The first call writes nothing and returns the length needed, so text of any length fits: "%d "
  // with 12 gives 3. A negative result, an encoding error, yields an empty string. The second
  // call's size counts the terminator, which lands on the string's own.
  const int n = std::snprintf(nullptr, 0, fmt, args...);
  std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  std::snprintf(s.data(), s.size() + 1, fmt, args...);
  return s;
}

}  // namespace

// The caller owns the returned driver. The driver keeps a reference to the settings, so they must
// outlive it.
HDRConvert* createHDRConvert(SequenceSettings& settings) {
  switch (settings.m_inputFile.m_fileType) {
    case FT_TIFF:
    case FT_DPX:  // integer codes as well
      return new HDRConvertTIFFDI(settings);
    case FT_EXR:
      return new HDRConvertEXRDI(settings);
    case FT_YUV:
    case FT_RGB:
    case FT_VIDEO:
      return new HDRConvertYCbCrDI(settings);
    default:
      return nullptr;
  }
}

std::string formatSourceInfo(const Input& r, const char* sourceName, const std::string& primariesInfo) {
  std::string s = kRule + "\n";
  s += format("Source = %s\n", sourceName);
  s += format("WidthxHeight = (%dx%d) \n", r.m_planeWidth[0], r.m_planeHeight[0]);
  // Floating-point samples are described by their type, integer codes by bit depth and range. Only
  // plane 0 is consulted in either case.
  if (r.m_holdsFloat) {
    s += format("Format = %s, ColorSpace = %s (%s), FrameRate: %7.3f, Type: %s\n", chromaFormatName(r.m_chroma),
                colorSpaceName(r.m_space), colorPrimariesName(r.m_primaries), static_cast<double>(r.m_rate),
                sampleTypeName(r.m_planeType[0]));
  } else {
    s += format("Format = %s, ColorSpace = %s (%s), FrameRate: %7.3f, BitDepth: %d, Range: %s\n",
                chromaFormatName(r.m_chroma), colorSpaceName(r.m_space), colorPrimariesName(r.m_primaries),
                static_cast<double>(r.m_rate), r.m_planeDepth[0], sampleRangeName(r.m_range));
  }
  s += r.m_fileInfo;
  s += primariesInfo;
  s += kRule + "\n";
  return s;
}

std::string formatSummary(const char* name, int frames, double elapsedMs) {
  std::string s = format("%s ", name);
  s += format("%d ", frames);
  // Average seconds per picture: 3 frames in 1500 ms print 0.500000.
  s += format("%f \n", elapsedMs / frames / 1000.0);
  s += "\n" + kRule + "\n";
  s += format("Total of %d frames processed in %7.3f seconds\n", frames, elapsedMs / 1000.0);
  const float fps = static_cast<float>(frames) * 1000.0f / static_cast<float>(elapsedMs);
  s += format("Conversion Speed: %3.2ffps\n", static_cast<double>(fps));
  return s;
}

double millisecondsSinceStart() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - kProcessStart).count();
}

}  // namespace korvane
