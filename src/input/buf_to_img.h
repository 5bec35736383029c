#pragma once
// Plane placement: puts one decoded file plane of sw x sh samples into a reader plane
// of dw x dh samples. Equal sizes copy the plane; otherwise a block of
// min(sw, dw) x min(sh, dh) samples is copied, centred where the destination is larger
// (start (dw - sw) / 2, (dh - sh) / 2) and taken from the top left of the source where
// it is smaller. Destination samples outside the block keep their values. Source
// samples are `bytesPerSample` bytes, little-endian; placeWords widens one-byte samples
// and keeps the low 16 bits of wider ones. The bit-depth difference is passed along for
// placements that rescale; the basic placement does not.

#include <cstdint>

namespace korvane {

class BufToImg {
 public:
  virtual ~BufToImg() = default;
  virtual void placeWords(std::uint16_t* dst, const std::uint8_t* src, int sw, int sh, int dw, int dh,
                          int bytesPerSample, int depthDifference) = 0;
  virtual void placeBytes(std::uint8_t* dst, const std::uint8_t* src, int sw, int sh, int dw, int dh,
                          int bytesPerSample, int depthDifference) = 0;
};

class BufToImgBasic : public BufToImg {
 public:
  void placeWords(std::uint16_t* dst, const std::uint8_t* src, int sw, int sh, int dw, int dh, int bytesPerSample,
                  int depthDifference) override;
  void placeBytes(std::uint8_t* dst, const std::uint8_t* src, int sw, int sh, int dw, int dh, int bytesPerSample,
                  int depthDifference) override;
};

}  // namespace korvane
