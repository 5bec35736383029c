// korvane-samples: writes the sample scene where the viewer looks for it at start-up,
// as half-float linear BT.2020 OpenEXR, and the same scene as 16-bit PQ-coded TIFF
// with a configuration file that opens it.
//   korvane-samples [DIR]   (default: the working directory)
#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/settings.h"
#include "sample_scene.h"

namespace fs = std::filesystem;
using namespace korvane::samples;

namespace {

// Both names are relative to DIR. main() joins folder and base into the frame names, such as
// ..._444_00003.tif for frame 3, and into the name of the configuration file beside them.
constexpr const char* kTiffFolder = "sequences/S02_Market3Clip4000r2_1920x1080p_50_pq16_ct2020_444_tif";
constexpr const char* kTiffBase = "Market3Clip4000r2_1920x1080p_50_pq16_ct2020_444";

// The name pattern with its "%05d" field replaced by the frame number.
std::string numbered(const std::string& pattern, int frame) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%05d", frame);
  std::string name = pattern;
  // The pattern is searched as text and never used as a format string, so other percent signs in
  // DIR stay as they are. The first field alone is replaced, and a pattern without one comes back
  // unchanged. The 4 is the length of "%05d": "a_%05d.tif" with frame 3 gives "a_00003.tif".
  const std::size_t field = name.find("%05d");
  if (field != std::string::npos) name.replace(field, 4, digits);
  return name;
}

// For the working directory the relative name is kept as it stands, so the printed paths and those
// in the configuration file carry no "./" in front.
std::string joined(const std::string& dir, const std::string& relative) {
  return dir == "." ? relative : (fs::path(dir) / relative).string();
}

void writeExr(const std::string& path, const ScenePlanes& p) {
  // The corners of an OpenEXR window are inclusive, hence the minus 1.
  const Imath::Box2i window(Imath::V2i(0, 0), Imath::V2i(kWidth - 1, kHeight - 1));
  Imf::Header header(window, window, 1.0f, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y, Imf::NO_COMPRESSION);
  // BT.2020 primaries, D65 white.
  Imf::addChromaticities(header, Imf::Chromaticities(Imath::V2f(0.708f, 0.292f), Imath::V2f(0.170f, 0.797f),
                                                     Imath::V2f(0.131f, 0.046f), Imath::V2f(0.3127f, 0.3290f)));
  Imf::addFramesPerSecond(header, Imf::Rational(50, 1));
  const std::size_t n = p.r.size();
  std::vector<Imath::half> planes[3];
  const std::vector<float>* sources[3] = {&p.r, &p.g, &p.b};
  const char* names[3] = {"R", "G", "B"};
  Imf::FrameBuffer buffer;
  for (int c = 0; c < 3; ++c) {
    // The slices below store bare pointers into these vectors. Each vector gets its final size
    // before data() is taken and must stay alive and unresized until writePixels returns.
    planes[c].resize(n);
    // Exact, because renderScene has already rounded its values to half.
    for (std::size_t i = 0; i < n; ++i) planes[c][i] = Imath::half((*sources[c])[i]);
    header.channels().insert(names[c], Imf::Channel(Imf::HALF));
    // The last two arguments are the byte steps to the next pixel and the next row. The window
    // starts at (0, 0), so the base pointer is simply the first sample.
    buffer.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(planes[c].data()), sizeof(Imath::half),
                                       sizeof(Imath::half) * kWidth));
  }
  // OpenEXR reports failures here and in writePixels by exceptions, which main() catches as
  // std::exception.
  Imf::OutputFile file(path.c_str(), header);
  file.setFrameBuffer(buffer);
  file.writePixels(kHeight);
}

void writeTiff(const std::string& path, const ScenePlanes& p) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (t == nullptr) throw std::runtime_error("cannot create " + path);
  constexpr int kRowsPerStrip = 16;
  // TIFFSetField is variadic and reads each value as the type its tag prescribes, so the casts are
  // needed: 32 bits for the sizes and rows per strip, 16 for the others.
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(kWidth));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(kHeight));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(16));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(3));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, static_cast<std::uint16_t>(PHOTOMETRIC_RGB));
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, static_cast<std::uint16_t>(PLANARCONFIG_CONTIG));
  TIFFSetField(t, TIFFTAG_COMPRESSION, static_cast<std::uint16_t>(COMPRESSION_NONE));
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(kRowsPerStrip));
  // The scene holds half values only, so one code per half pattern covers it.
  std::vector<std::uint16_t> codes(65536);
  // Filling the table costs 65536 calls of pqCode16, after which a sample is one lookup instead of
  // two powers. The loop also visits negative, infinite and NaN patterns; pqCode16 limits them, so
  // every entry is a valid code.
  for (unsigned bits = 0; bits < 65536; ++bits) {
    Imath::half h;
    h.setBits(static_cast<unsigned short>(bits));
    codes[bits] = static_cast<std::uint16_t>(pqCode16(static_cast<float>(h)));
  }
  // The bit pattern of the half is the index: 1.0 has the pattern 0x3C00 and reads entry 15360. A
  // value that is not a half would be rounded to one first.
  auto code = [&](float v) { return codes[Imath::half(v).bits()]; };
  std::vector<std::uint16_t> row(static_cast<std::size_t>(kWidth) * 3);
  bool ok = true;
  for (int y = 0; y < kHeight && ok; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x);
      // Chunky layout, as PLANARCONFIG_CONTIG declares: pixel x occupies samples 3x to 3x + 2 of
      // the row.
      row[3 * x] = code(p.r[i]);
      row[3 * x + 1] = code(p.g[i]);
      row[3 * x + 2] = code(p.b[i]);
    }
    // A negative result is an error and ends the outer loop at this row.
    ok = TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0) >= 0;
  }
  // Closed before the throw below, so the handle is released on failure too.
  TIFFClose(t);
  if (!ok) throw std::runtime_error("cannot write " + path);
}

// sourceFile is the name pattern with its "%05d" still in place, not the name of one frame. The
// bit depths must agree with what writeTiff stores, and the frame count with the loop in main().
void writeConfig(const std::string& path, const std::string& sourceFile) {
  std::ofstream out(path);
  out << "# The sample scene as 16-bit PQ-coded TIFF: linear light of 10000 cd/m2 is code 65535.\n"
      << "# Open it from the directory korvane-samples wrote into: korvane -f " << path << "\n"
      << "SourceFile = " << sourceFile << "\n"
      << "NumberOfFrames = " << kFrames << "\n"
      << "SourceBitDepthCmp0 = 16\n"
      << "SourceBitDepthCmp1 = 16\n"
      << "SourceBitDepthCmp2 = 16\n"
      << "SourceTransferFunction = 1\n"
      << "SourceSampleRange = 1\n"
      << "SourceColorSpace = 1\n"
      << "SourceColorPrimaries = 1\n";
  // A stream that could not be opened ignores the output above and stays failed, so this test
  // covers the opening as well.
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  // Too many arguments print the usage on stderr and give status 1; a request for help prints the
  // same text on stdout and gives 0.
  if (argc > 2 || (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))) {
    std::fprintf(argc > 2 ? stderr : stdout,
                 "Usage: korvane-samples [DIR]\n\n"
                 "Writes the sample scene under DIR (default: the working directory):\n"
                 "  %s  (half-float linear BT.2020 OpenEXR, the start-up input)\n"
                 "  %s/%s_%%05d.tif  (16-bit PQ TIFF)\n"
                 "  %s/%s.cfg  (the keys that open the TIFF copy)\n",
                 korvane::kStartupSourceName, kTiffFolder, kTiffBase, kTiffFolder, kTiffBase);
    return argc > 2 ? 1 : 0;
  }
  const std::string dir = argc == 2 ? argv[1] : ".";
  try {
    const std::string exrPattern = joined(dir, korvane::kStartupSourceName);
    const std::string tiffPattern = joined(dir, std::string(kTiffFolder) + "/" + kTiffBase + "_%05d.tif");
    const std::string config = joined(dir, std::string(kTiffFolder) + "/" + kTiffBase + ".cfg");
    // The writers do not create folders themselves. Existing ones are accepted, and the
    // configuration file shares the folder of the TIFF frames.
    fs::create_directories(fs::path(exrPattern).parent_path());
    fs::create_directories(fs::path(tiffPattern).parent_path());
    for (int f = 0; f < kFrames; ++f) {
      // Rendered once per frame and given to both writers, so the two copies hold the same
      // picture.
      const ScenePlanes scene = renderScene(f);
      writeExr(numbered(exrPattern, f), scene);
      writeTiff(numbered(tiffPattern, f), scene);
      // Printed only after both files were written, since a failure in either writer throws past
      // this line.
      std::printf("%s\n%s\n", numbered(exrPattern, f).c_str(), numbered(tiffPattern, f).c_str());
    }
    // Written after the last frame, so a run that fails on a picture does not get as far as the
    // configuration file.
    writeConfig(config, tiffPattern);
    std::printf("%s\n", config.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvane-samples: %s\n", e.what());
    return 1;
  }
}
