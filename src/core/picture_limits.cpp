/*
 * Checks a picture's size and words the reason for refusing it.
 */
#include "core/picture_limits.h"

namespace korvane {

std::string pictureLimitBreach(std::int64_t width, std::int64_t height) {
  const std::string size = "the picture is " + std::to_string(width) + " x " + std::to_string(height) + " pixels; ";
  if (width < 1 || height < 1) return size + "Korvane reads pictures of at least 1 x 1";
  if (width > kMaxPictureSide || height > kMaxPictureSide) {
    return size + "Korvane reads at most " + std::to_string(kMaxPictureSide) + " in either direction";
  }
  // The side check comes first, so the product is at most 2^32 and cannot overflow. 65536 x 4096
  // is exactly 2^28 and passes; 65536 x 4097 is refused.
  if (width * height > kMaxPicturePixels) {
    return size + "Korvane reads at most " + std::to_string(kMaxPicturePixels) + " pixels in all";
  }
  return {};
}

}  // namespace korvane
