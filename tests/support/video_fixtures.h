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

}  // namespace korvane::fixtures
