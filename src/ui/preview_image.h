#pragma once
// The 960 x 540 preview: built from the driver's 8-bit display planes, tinted where the
// gamut and range masks are set and where the selection lies, stored as a 24-bit
// device-independent bitmap (rows bottom-up, blue, green, red per pixel, 2880 bytes a
// row, no padding) and blitted stretched into the preview rectangle.

#include <cstdint>

#include "analysis/chart_data.h"
#include "core/display_fit.h"

class QPainter;
class QRect;

namespace korvane {

inline constexpr int kPreviewWidth = 960;
inline constexpr int kPreviewHeight = 540;
inline constexpr int kPreviewRowBytes = kPreviewWidth * 3;
inline constexpr int kPreviewBytes = kPreviewRowBytes * kPreviewHeight;  // 1 555 200

struct OverlayColor {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
};

// The selection rectangle in frame pixels, corners in the order the user gave them.
struct PreviewSelection {
  bool shown;
  std::int32_t startX, startY, endX, endY;
};

struct PreviewOverlays {
  OverlayColor color709;
  OverlayColor colorP3;
  OverlayColor colorRange;
  PreviewSelection selection;
};

// The whole frame, m_frameWidth x m_frameHeight, fitted into the preview with its aspect
// ratio kept (core/display_fit.h), as the driver's display branch samples it.
DisplayFit previewFit(const ChartData& data);

// Preview pixel (c, r) inside the fit shows display pixel (c, r) and looks its masks up
// at frame pixel (fit.sourceColumn(c), fit.sourceRow(r)); outside it (the bars) it is
// black. Unless m_analysisRunning is set, each switched-on overlay whose mask byte is set
// halves the pixel toward its colour, in the order DCI-P3, BT.709, range; then a pixel
// whose frame position lies within the shown selection (both ends included) gets red 0,
// except its outline: the selected pixels next to an unselected one (or the picture's
// edge) are black and those one pixel further in white, so the rectangle shows on any
// content. A mask the record does not have is skipped. Row-parallel; `buffer` holds
// kPreviewBytes.
void buildPreview(std::uint8_t* buffer, const std::uint8_t* const displayPlane[3], const ChartData& data,
                  const PreviewOverlays& overlays);

// Stretched copy of the whole bitmap into `target` (nearest pixel, source rows bottom-up).
void blitPreview(QPainter& painter, const std::uint8_t* buffer, const QRect& target);

}  // namespace korvane
