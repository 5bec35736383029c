#pragma once
// Reader of raw planar YUV or RGB files holding every picture one after another,
// after a header of fixed size. The format comes from the run parameters: the buffers
// are sized once from the source format, and each picture is read with the file
// description's format (plane 0, then 1, then 2, line after line, one byte or two
// little-endian bytes per sample) and placed into the reader's planes by m_placement.
// An RGB 4:4:4 file stores its planes in the order G, B, R. A file description without
// a sample size (none was given for the file) becomes the source format.

#include <cstdint>

#include "input/input.h"

namespace korvane {

class InputYUV : public Input {
 public:
  InputYUV(VideoFileSpec& file, FrameDescriptor& sourceFormat);
  ~InputYUV() override;

  // Seeks in file.m_fileHandle to headerSize + S x (n + startFrame), S the picture
  // size on disk. A failed seek or a storage size that is not whole bytes ends the run
  // (FatalError 1); a short read gives 0 after the partly read picture is placed.
  int readOneFrame(VideoFileSpec& file, int n, int headerSize, int startFrame) override;

 private:
  int readPlanes(const VideoFileSpec& file);
  void placePlanes(const FrameDescriptor& format);

  std::int64_t m_fileBufferBytes = 0;
  int m_bytesPerSample = 1;
};

}  // namespace korvane
