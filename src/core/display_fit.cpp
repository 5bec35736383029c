/*
 * Computes the centred rectangle that shows a whole source picture in a destination with its
 * aspect ratio kept.
 */
#include "core/display_fit.h"

namespace korvane {

namespace {

// n * a / b rounded to the nearest whole number, at least 1.
int proportional(std::int64_t n, std::int64_t a, std::int64_t b) {
  // Adding b / 2 rounds to nearest for non-negative values. The minimum of 1 keeps a very thin
  // picture visible: 10000 x 1 in a width of 960 would round to height 0.
  const std::int64_t v = (n * a + b / 2) / b;
  return static_cast<int>(v < 1 ? 1 : v);
}

}  // namespace

DisplayFit fitPicture(int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight) {
  DisplayFit fit;
  fit.sourceWidth = sourceWidth;
  fit.sourceHeight = sourceHeight;
  fit.destinationWidth = destinationWidth;
  fit.destinationHeight = destinationHeight;
  if (sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth <= 0 || destinationHeight <= 0) return fit;
  // Wider than the destination (or as wide): full width, bars above and below.
  if (static_cast<std::int64_t>(sourceWidth) * destinationHeight >=
      static_cast<std::int64_t>(sourceHeight) * destinationWidth) {
    // For 1920 x 800 in 960 x 540 this gives width 960 and height 400, with top at 70.
    fit.width = destinationWidth;
    fit.height = proportional(destinationWidth, sourceHeight, sourceWidth);
    if (fit.height > destinationHeight) fit.height = destinationHeight;
  } else {
    fit.height = destinationHeight;
    fit.width = proportional(destinationHeight, sourceWidth, sourceHeight);
    if (fit.width > destinationWidth) fit.width = destinationWidth;
  }
  fit.left = (destinationWidth - fit.width) / 2;
  fit.top = (destinationHeight - fit.height) / 2;
  return fit;
}

bool DisplayFit::wholeSteps() const {
  // The size tests come first, so the remainders never divide by zero.
  return width == destinationWidth && height == destinationHeight && width > 0 && height > 0 &&
         sourceWidth % width == 0 && sourceHeight % height == 0;
}

}  // namespace korvane
