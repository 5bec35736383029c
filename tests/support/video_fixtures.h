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
