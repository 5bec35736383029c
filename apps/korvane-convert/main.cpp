// korvane-convert: the console front end of the conversion chain.
#include <cstdio>

#include "core/command_line.h"
#include "core/fatal_error.h"
#include "core/settings.h"

using namespace korvane;

namespace {

void describe(const char* what, const VideoFileSpec& file, const FrameDescriptor& f) {
  std::printf("%s = %s (type %d)\n", what, file.m_name, file.m_fileType);
  std::printf("  WidthxHeight = (%dx%d), Format = %s, ColorSpace = %s (%s), Range: %s, BitDepth: %d, FrameRate: %7.3f\n",
              f.m_width[0], f.m_height[0], chromaFormatName(f.m_chromaFormat), colorSpaceName(f.m_colorSpace),
              colorPrimariesName(f.m_colorPrimaries), sampleRangeName(f.m_sampleRange), f.m_bitDepth[0],
              static_cast<double>(f.m_frameRate));
}

}  // namespace

int main(int argc, char** argv) {
  try {
    static SequenceSettings settings;
    const CommandLine cl = parseCommandLine(argc, argv, settings, "korvane-convert");
    if (cl.exitNow) return 0;
    describe("Source", settings.m_inputFile, settings.m_sourceFormat);
    describe("Output", settings.m_outputFile, settings.m_outputFormat);
    std::printf("Frames = %d\n", settings.m_numberOfFrames);
    return 0;
  } catch (const FatalError& e) {
    std::fflush(stdout);
    return e.status;
  }
}
