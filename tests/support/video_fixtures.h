#pragma once
// Video clips made at test time by FFmpeg's command-line tool from raw pictures the
// tests write themselves, so that every decoded code is known.

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::fixtures {

// True when the ffmpeg command-line tool can be run.
bool haveFfmpeg();

// Runs `ffmpeg -hide_banner -loglevel error -y <arguments>` in `dir`; true when it
// ended with status 0 (otherwise its messages are printed).
bool ffmpeg(const std::string& dir, const std::string& arguments);

// Planar little-endian 16-bit pictures (Y, Cb, Cr or G, B, R planes of the chroma
// format's sizes) with codes that differ per picture, plane and sample, within
// [low, high]; `frames` pictures one after another, as raw .yuv holds them.
std::vector<std::uint16_t> rawPictures(int width, int height, int chromaShiftX, int chromaShiftY, int frames, int low,
                                       int high);
void writeWords(const std::string& path, const std::vector<std::uint16_t>& words);

// Writes `name` into `dir`: four 64 x 48 PQ pictures, BT.2020, 10-bit 4:2:0, coded
// losslessly by x265 with the HDR10 parameters `hdr10` (x265's "hdr10=1:master-display=
// ...:max-cll=..."). Pictures 0 and 1 are grey at luma 855 (about 4000 cd/m2), 2 and 3 at
// 700; pictures 1 and 3 hold BT.2020 green (R' = B' = 0, G' = 0.5) in their left half,
// kMasteringClipGreenColumns columns, which lies outside DCI-P3. True when ffmpeg made it.
inline constexpr int kMasteringClipGreenColumns = 32;
bool writeMasteringClip(const std::string& dir, const std::string& name, const std::string& hdr10);

}  // namespace korvane::fixtures
