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

// The lossy deliverables the tests make: HEVC Main 10 with B-frames (4:2:0) and ProRes
// 422 HQ (4:2:2), both tagged BT.2020, PQ, narrow range, chroma sited top-left.
struct LossyClip {
  const char* name;         // the clip's file name; its extension chooses the container
  const char* encode;       // the encoder's arguments
  const char* pixelFormat;  // what its decoder gives
  const char* chroma;       // SourceChromaFormat of those pictures as a raw file
};
inline constexpr LossyClip kLossyClips[] = {
    {"clip.mp4", "-c:v libx265 -x265-params log-level=error:keyint=3:bframes=2", "yuv420p10le", "1"},
    {"clip.mov", "-pix_fmt yuv422p10le -c:v prores_ks -profile:v 3", "yuv422p10le", "2"},
};

// Encodes the raw yuv420p10le pictures `pictures` (width x height) in `dir` as `clip`, and
// writes the pictures its decoder gives to `decoded` as a raw file; true when both ran.
bool makeLossyClip(const std::string& dir, const LossyClip& clip, int width, int height, const std::string& pictures,
                   const std::string& decoded);

}  // namespace korvane::fixtures
