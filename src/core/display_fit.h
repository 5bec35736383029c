#pragma once
// Where a picture lies in the 960 x 540 display picture: the whole source, fitted with
// its aspect ratio kept and centred, the rest black bars. Destination pixel (x, y) of the
// picture's rectangle shows source pixel (x', y') with x' = (x - left) * W / width and
// y' = (y - top) * H / height (integer quotients): the top-left sample of its block, so
// a source a whole number of times the destination's size (1920 x 1080, 3840 x 2160)
// gives exactly ConvertDown's samples, and a smaller source is enlarged by nearest
// samples, whole factors where the sizes allow. A step is never 0: every destination row
// and column of the rectangle has a source row and column. The display branch, the
// preview's masks and selection and the mouse mapping all use this one rule.

#include <cstdint>

namespace korvane {

struct DisplayFit {
  int sourceWidth = 0;
  int sourceHeight = 0;
  int destinationWidth = 0;
  int destinationHeight = 0;
  // The picture's rectangle within the destination.
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;

  bool inside(int x, int y) const { return x >= left && x < left + width && y >= top && y < top + height; }
  // Source column of destination column x and source row of destination row y; x and y
  // outside the rectangle are taken to its nearest edge.
  int sourceColumn(int x) const { return scaled(x - left, width, sourceWidth); }
  int sourceRow(int y) const { return scaled(y - top, height, sourceHeight); }
  // The rectangle fills the destination and each source side is a whole multiple of it:
  // the sampling is ConvertDown's, with these steps.
  bool wholeSteps() const;
  int xStep() const { return width > 0 ? sourceWidth / width : 0; }
  int yStep() const { return height > 0 ? sourceHeight / height : 0; }

 private:
  static int scaled(int i, int n, int size) {
    if (n <= 0) return 0;
    if (i < 0) i = 0;
    if (i >= n) i = n - 1;
    return static_cast<int>(static_cast<std::int64_t>(i) * size / n);
  }
};

// The fit of a source of sourceWidth x sourceHeight into destinationWidth x
// destinationHeight; an empty source or destination gives an empty rectangle.
DisplayFit fitPicture(int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight);

}  // namespace korvane
