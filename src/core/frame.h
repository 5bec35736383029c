#pragma once
// One picture in up to three contiguous planes (plane 0, then 1, then 2, no gaps),
// stored as floats, bytes (integer depth exactly 8) or 16-bit words (other depths).
// Frames are created once per run and overwritten in place; the owner calls
// releaseBuffers() before deleting one.

#include <cstdint>

#include "core/formats.h"

namespace korvane {

class Frame {
 public:
  // Width and height are those of plane 0. Ends the run (FatalError 1) on an unknown
  // chroma format and (FatalError -1) when the buffer cannot be allocated or its
  // sample count does not fit.
  Frame(int width, int height, bool isFloat, ColorSpace space, ColorPrimaries primaries,
        ChromaFormat chroma, SampleRange range, int bitDepth, TransferKind transfer,
        float systemGamma);
  ~Frame();
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  void releaseBuffers();
  void clearSamples();
  // Copies the source's samples, codes and frame index; prints a warning on stderr and
  // changes nothing when storage kind, total, depth (integer) or chroma format differ.
  void copyFrom(const Frame& src);
  void copyComponentFrom(const Frame& src, int c);

  FrameDescriptor m_descriptor;
  bool m_holdsFloat = false;
  ColorSpace m_space = -1;
  ColorPrimaries m_primaries = -1;
  SampleRange m_range = 0;
  ChromaFormat m_chroma = -1;
  std::int32_t m_planeCount = 0;
  std::int32_t m_depth = 0;
  std::int32_t m_planeDepth[4] = {};
  std::int64_t m_sampleTotal = 0;
  std::int32_t m_planeSamples[4] = {};
  std::int32_t m_planeHeight[4] = {};
  std::int32_t m_planeWidth[4] = {};
  std::int32_t m_frameIndex = 0;
  std::int32_t m_holdsFrame = 0;
  std::int32_t m_lowCode[4] = {};
  std::int32_t m_centreCode[4] = {};
  std::int32_t m_highCode[4] = {};
  std::uint8_t* m_data = nullptr;
  std::uint8_t* m_dataPlane[4] = {};
  std::uint16_t* m_ui16Data = nullptr;
  std::uint16_t* m_ui16Plane[4] = {};
  float* m_floatData = nullptr;
  float* m_floatPlane[4] = {};
};

}  // namespace korvane
