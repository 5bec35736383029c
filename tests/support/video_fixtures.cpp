/*
 * Builds raw 10-bit pictures in memory, saves them as files and runs the ffmpeg command-line tool
 * on them. writeMasteringClip goes the whole way itself; makeLossyClip expects its raw pictures to
 * be on disk already, as writeWords leaves them. Each encode or decode runs inside the given
 * directory, so relative file names resolve there.
 */
#include "support/video_fixtures.h"

#include <cstdio>
#include <cstdlib>

namespace korvane::fixtures {

bool haveFfmpeg() { return std::system("ffmpeg -hide_banner -version > /dev/null 2>&1") == 0; }

bool ffmpeg(const std::string& dir, const std::string& arguments) {
  const std::string command = "cd '" + dir + "' && ffmpeg -hide_banner -loglevel error -nostdin -y " + arguments;
  const int status = std::system(command.c_str());
  if (status != 0) std::fprintf(stderr, "ffmpeg failed (%d): %s\n", status, command.c_str());
  return status == 0;
}

std::vector<std::uint16_t> rawPictures(int width, int height, int chromaShiftX, int chromaShiftY, int frames, int low,
                                       int high) {
  std::vector<std::uint16_t> words;
  // Both ends count: 64 to 940 gives 877, so v stays within 0..876 and the ramp wraps instead of
  // passing `high`.
  const int span = high - low + 1;
  for (int f = 0; f < frames; ++f) {
    for (int c = 0; c < 3; ++c) {
      // Shifts of 1 and 1 give 4:2:0 planes, 1 and 0 give 4:2:2.
      const int w = c == 0 ? width : width >> chromaShiftX;
      const int h = c == 0 ? height : height >> chromaShiftY;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          // A smooth ramp with a per-picture offset and a little texture, so that both
          // lossless and lossy coding keep the pictures apart.
          const int v = (x * 7 + y * 5 + f * 37 + c * 101 + ((x ^ y) & 3) * 3) % span;
          words.push_back(static_cast<std::uint16_t>(low + v));
        }
      }
    }
  }
  return words;
}

bool makeLossyClip(const std::string& dir, const LossyClip& clip, int width, int height, const std::string& pictures,
                   const std::string& decoded) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // setparams only tags the frames and leaves the samples alone. The decode runs only if the
  // encode succeeded.
  return ffmpeg(dir, "-f rawvideo -pix_fmt yuv420p10le -s " + size + " -r 25 -i " + pictures +
                         " -vf setparams=color_primaries=bt2020:color_trc=smpte2084:colorspace=bt2020nc:range=tv"
                         " -chroma_sample_location topleft " + clip.encode + " " + clip.name) &&
         ffmpeg(dir, std::string("-i ") + clip.name + " -f rawvideo -pix_fmt " + clip.pixelFormat + " " + decoded);
}

void writeWords(const std::string& path, const std::vector<std::uint16_t>& words) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(words.data(), sizeof(std::uint16_t), words.size(), f);
  std::fclose(f);
}

bool writeMasteringClip(const std::string& dir, const std::string& name, const std::string& hdr10) {
  constexpr int w = 64, h = 48, cw = w / 2, ch = h / 2;
  constexpr int picture = w * h + 2 * cw * ch;
  // 512 is neutral 10-bit chroma, so the loops below write Cb and Cr for the green area alone.
  std::vector<std::uint16_t> codes(static_cast<std::size_t>(picture) * 4, 512);
  for (int f = 0; f < 4; ++f) {
    std::uint16_t* luma = codes.data() + static_cast<std::size_t>(f) * picture;
    std::uint16_t* cb = luma + w * h;
    std::uint16_t* cr = cb + cw * ch;
    const bool green = f % 2 == 1;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Y' = 0.678 G', Cb = -Y' / 1.8814, Cr = -Y' / 1.4746, in 10-bit narrow codes.
        luma[y * w + x] = green && x < kMasteringClipGreenColumns ? 361 : f < 2 ? 855 : 700;
        // One chroma sample spans two columns and two rows, so green ends at chroma column 16.
        if (y < ch && x < cw && green && x < kMasteringClipGreenColumns / 2) {
          // G' = 0.5 gives Y' = 0.339: luma 64 + 876 * 0.339 = 361, Cb 512 - 896 * 0.1802 = 351,
          // Cr 512 - 896 * 0.2299 = 306.
          cb[y * cw + x] = 351;
          cr[y * cw + x] = 306;
        }
      }
    }
  }
  writeWords(dir + "/" + name + ".yuv", codes);
  // `hdr10` continues the colon-separated x265 list; the 64x48 here must match w and h.
  return ffmpeg(dir, "-f rawvideo -pix_fmt yuv420p10le -s 64x48 -i '" + name +
                         ".yuv' -c:v libx265 -x265-params 'log-level=error:lossless=1:" + hdr10 +
                         "' -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc '" + name + "'");
}

}  // namespace korvane::fixtures
