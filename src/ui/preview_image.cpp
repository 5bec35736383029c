/*
 * Composes the 24-bit preview from display planes that already have the preview's size, and paints
 * it into a widget. Masks and selection are in frame coordinates, so each preview pixel is mapped
 * back through the DisplayFit to find its mask value and whether it is selected. buildPreview()
 * stores rows bottom-up in B, G, R order and blitPreview() relies on exactly that layout, so the
 * two must change together.
 */
#include "ui/preview_image.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <algorithm>
#include <array>
#include <cstring>

#include "core/parallel.h"

namespace korvane {

namespace {

// Averages each channel with the overlay colour, rounding down: 255 with 102 gives 178. The sum is
// formed as int, so it cannot overflow a byte.
inline void blend(std::uint8_t& r, std::uint8_t& g, std::uint8_t& b, const OverlayColor& c) {
  r = static_cast<std::uint8_t>((r + c.red) >> 1);
  g = static_cast<std::uint8_t>((g + c.green) >> 1);
  b = static_cast<std::uint8_t>((b + c.blue) >> 1);
}

// The selection's outline: the outermost ring of preview pixels inside it dark, the ring
// within light, so that one of the two stands out on any picture.
constexpr std::uint8_t kOutlineDark = 0;
constexpr std::uint8_t kOutlineLight = 255;

}  // namespace

DisplayFit previewFit(const ChartData& data) {
  return fitPicture(data.m_frameWidth, data.m_frameHeight, kPreviewWidth, kPreviewHeight);
}

void buildPreview(std::uint8_t* buffer, const std::uint8_t* const displayPlane[3], const ChartData& data,
                  const PreviewOverlays& overlays) {
  const std::int64_t frameWidth = data.m_frameWidth;
  const DisplayFit fit = previewFit(data);
  // While this holds, the preview shows the bare picture: no mask is read and no selection is
  // drawn.
  const bool plain = data.m_analysisRunning != 0;
  // A null pointer, from the switch being off or the mask being absent, skips that overlay in the
  // pixel loop.
  const std::uint8_t* maskP3 = !plain && data.m_markOutsideP3 ? data.m_outsideP3Mask : nullptr;
  const std::uint8_t* mask709 = !plain && data.m_markOutside709 ? data.m_outside709Mask : nullptr;
  const std::uint8_t* maskRange = !plain && data.m_rangeOverlay ? data.m_rangeMask : nullptr;
  const PreviewSelection& sel = overlays.selection;
  const bool selection = !plain && sel.shown;
  // The corners may come in either order; sorted here, both edges count as selected.
  const std::int64_t selLeft = std::min(sel.startX, sel.endX), selRight = std::max(sel.startX, sel.endX);
  const std::int64_t selTop = std::min(sel.startY, sel.endY), selBottom = std::max(sel.startY, sel.endY);
  // The frame column of every preview column of the picture's rectangle.
  std::array<std::int32_t, kPreviewWidth> frameColumns{};
  // Filled once, as the mapping is the same for each row. Entries outside the picture stay 0, so
  // columnIn() has to test the range before it looks one up.
  for (int c = fit.left; c < fit.left + fit.width; ++c) frameColumns[static_cast<std::size_t>(c)] = fit.sourceColumn(c);
  const std::int64_t first = fit.left, last = fit.left + fit.width;
  const auto rowIn = [&](std::int64_t r) {
    // Rows in the bars or off the preview are never selected, so an outline also closes at the
    // picture's edge.
    if (r < 0 || r >= kPreviewHeight || !fit.inside(static_cast<int>(first), static_cast<int>(r))) return false;
    const std::int64_t frameRow = fit.sourceRow(static_cast<int>(r));
    return frameRow >= selTop && frameRow <= selBottom;
  };
  const auto columnIn = [&](std::int64_t c) {
    if (c < first || c >= last) return false;
    const std::int64_t frameColumn = frameColumns[static_cast<std::size_t>(c)];
    return frameColumn >= selLeft && frameColumn <= selRight;
  };
  // Steps from a selected pixel to the nearest preview pixel outside the selection, up to 3.
  const auto depth = [&](std::int64_t c, std::int64_t r) {
    // If columns 100 to 110 are selected, then far from the top and bottom edges column 100 gives
    // 1, column 101 gives 2 and column 102 gives 3.
    for (std::int64_t d = 1; d < 3; ++d) {
      if (!columnIn(c - d) || !columnIn(c + d) || !rowIn(r - d) || !rowIn(r + d)) return d;
    }
    return std::int64_t{3};
  };

  // Each call writes only its own output row and the lambdas above only read, so rows can be built
  // in parallel.
  parallelRows(kPreviewHeight, [&](std::int64_t r) {
    const std::uint8_t* red = displayPlane[0] + r * kPreviewWidth;
    const std::uint8_t* green = displayPlane[1] + r * kPreviewWidth;
    const std::uint8_t* blue = displayPlane[2] + r * kPreviewWidth;
    // Picture row 0 goes to the last row of the buffer.
    std::uint8_t* out = buffer + (kPreviewHeight - 1 - r) * kPreviewRowBytes;
    // The bars around a picture that does not fill the preview are black.
    if (!fit.inside(static_cast<int>(first), static_cast<int>(r))) {
      std::memset(out, 0, kPreviewRowBytes);
      return;
    }
    // Black bars left and right of the picture, 3 bytes per pixel; `last` is one past its final
    // column.
    std::memset(out, 0, static_cast<std::size_t>(3 * first));
    std::memset(out + 3 * last, 0, static_cast<std::size_t>(3 * (kPreviewWidth - last)));
    const std::int64_t frameRow = fit.sourceRow(static_cast<int>(r));
    const std::int64_t rowBase = frameRow * frameWidth;
    const bool rowSelected = selection && rowIn(r);
    for (std::int64_t c = first; c < last; ++c) {
      std::uint8_t vr = red[c], vg = green[c], vb = blue[c];
      const std::int64_t frameColumn = frameColumns[static_cast<std::size_t>(c)];
      // The masks have the frame's size, so they are indexed by f, while the display planes are
      // indexed by preview column c.
      const std::int64_t f = frameColumn + rowBase;
      // The order sets the weights: where all three apply, the range colour counts for a half,
      // BT.709 for a quarter, and P3 and the picture for an eighth each.
      if (maskP3 && maskP3[f]) blend(vr, vg, vb, overlays.colorP3);
      if (mask709 && mask709[f]) blend(vr, vg, vb, overlays.color709);
      if (maskRange && maskRange[f]) blend(vr, vg, vb, overlays.colorRange);
      if (rowSelected && columnIn(c)) {
        // Taking out red tints the selection, so white turns cyan; the two outline rings then
        // replace the colour altogether.
        vr = 0;
        const std::int64_t d = depth(c, r);
        if (d < 3) vr = vg = vb = d == 1 ? kOutlineDark : kOutlineLight;
      }
      out[3 * c] = vb;
      out[3 * c + 1] = vg;
      out[3 * c + 2] = vr;
    }
  });
}

void blitPreview(QPainter& painter, const std::uint8_t* buffer, const QRect& target) {
  // The image wraps the bitmap without copying; its row 0 is the picture's bottom row,
  // so the painter flips it while stretching.
  const QImage image(buffer, kPreviewWidth, kPreviewHeight, kPreviewRowBytes, QImage::Format_BGR888);
  // Keeps the flip and the render hint from reaching what the caller paints next.
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  // Moves the origin to the target's lower edge before y is negated: with top 10 and height 100, y
  // 0 lands at 110 and y 100 at 10.
  painter.translate(target.left(), target.top() + target.height());
  painter.scale(1.0, -1.0);
  painter.drawImage(QRect(0, 0, target.width(), target.height()), image, QRect(0, 0, kPreviewWidth, kPreviewHeight));
  painter.restore();
}

}  // namespace korvane
