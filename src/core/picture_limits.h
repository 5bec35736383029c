#pragma once
// The largest picture Korvane reads: at most kMaxPictureSide samples in either
// direction and kMaxPicturePixels in all (16384 x 16384). Every reader checks a
// picture's size against these before it allocates anything sized by the picture, so
// that what a file claims cannot take more memory than such a picture needs.

#include <cstdint>
#include <string>

namespace korvane {

constexpr std::int64_t kMaxPictureSide = 65536;
constexpr std::int64_t kMaxPicturePixels = std::int64_t{1} << 28;

// Empty when a width x height picture lies within the limits (both at least 1);
// otherwise the reason, naming the limit it breaks, e.g. "the picture is 20000000 x 1
// pixels; Korvane reads at most 65536 in either direction".
std::string pictureLimitBreach(std::int64_t width, std::int64_t height);

}  // namespace korvane
