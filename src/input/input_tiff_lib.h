#pragma once
// Reader of the TIFF files the built-in reader does not read, through libtiff: LZW,
// Deflate, PackBits and ZSTD compression (with or without a predictor), strips or
// tiles, planar configuration 1 or 2, RGB with or without extra samples (alpha and
// the rest ignored), greyscale (R = G = B), 8 or 16 bits unsigned and 16- or 32-bit
// floating point (SampleFormat 3, delivered as linear-light floats as OpenEXR is).
// Only the first image file directory is read.
//
// Integer pictures are delivered as codes, 4:4:4, in m_data (8 bits) or m_ui16Data
// (16 bits); floating-point pictures in m_floatData, half samples widened exactly.
// Buffers follow the picture read (a later picture of another size or kind resizes
// them). Signed samples, other bit depths, palette, YCbCr, CMYK and white-is-zero
// pictures, orientations other than 1, and whatever libtiff refuses are refused with
// one line on stderr (libtiff's own first complaint where it has one); libtiff's
// warnings are not shown. The file is read whole and decoded from memory.

#include <memory>
#include <string>

#include "input/input.h"

namespace korvane {

class InputTIFFLib : public Input {
 public:
  InputTIFFLib(VideoFileSpec& file, FrameDescriptor& sourceFormat);
  ~InputTIFFLib() override;

  int readOneFrame(VideoFileSpec& file, int n, int headerSize, int startFrame) override;

 private:
  // The picture of the open frame file `name`.
  int readOpenFile(VideoFileSpec& file, const std::string& name);

  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace korvane
