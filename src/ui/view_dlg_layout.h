#pragma once
// Proportional placement of the main window's controls for a window of W x H pixels.
// Every division truncates toward zero and is taken term by term: 2 * (W / 12) is twice
// the quotient, not (2W) / 12, so the rectangles match the dialog's original arithmetic
// to the pixel at any size. The preview owns (0, 0, W/2, H/2), which no control covers.

#include <cstddef>

namespace korvane {

struct ControlPlacement {
  int id;
  int x;
  int y;
  int w;
  int h;
};

inline constexpr std::size_t kPlacedControlCount = 60;

// Client-coordinate rectangles of every control of dialog 131, in the dialog's order.
void viewDlgPlacements(int W, int H, ControlPlacement (&out)[kPlacedControlCount]);

// The rectangle of one control; {id, 0, 0, 0, 0} for an id the dialog does not have.
ControlPlacement viewDlgPlacement(int id, int W, int H);

// The size the window lays itself out for in a client area of at most availW x availH:
// the 1920 x 1080 layout's aspect ratio, as large as fits, so that the layout is the
// dialog's own at a 1920 x 1080 area and scaled uniformly on any other screen, never
// cropped (1366 x 768 gives 1365 x 768, 3840 x 2160 gives 3840 x 2160).
struct LayoutSize {
  int width;
  int height;
};
LayoutSize viewDlgFitSize(int availW, int availH);
// The light-level timeline's strip: under the frame slider and as wide, in the gap above
// the "Prev" ... "Stop" row, which it leaves one pixel row of (at 1080 lines, two).
ControlPlacement lightTimelinePlacement(int W, int H);
// The line of the HDR10 verdicts: the gap between the "Prev" ... "Stop" row and the
// information box, as wide as the box.
ControlPlacement verdictLinePlacement(int W, int H);

// Pixel height of the controls' font for a window H pixels high.
inline int viewDlgFontHeight(int H) { return H / 60; }

}  // namespace korvane
