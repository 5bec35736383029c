/*
 * Computes control rectangles by integer arithmetic on a window width and height, and picks the
 * 16:9 size those rectangles are laid out for. One function fills a complete table of rectangles,
 * and the lookup by id rebuilds that table and searches it. The timeline strip and the verdict
 * line are derived from looked-up rectangles, so they follow when a table row moves. Nothing is
 * kept between calls: the same width and height give the same result, and callers must pass the
 * same pair to all of these functions for the pieces to line up.
 */
#include "ui/view_dlg_layout.h"

#include <algorithm>
#include <cstdint>

#include "ui/control_ids.h"

namespace korvane {

// Fills out in table order for one window size. The coordinates used by several rows are computed
// first, so controls that share an edge stay aligned when one term changes. The array reference
// makes the compiler reject a caller's array of any other length. Regrouping or simplifying the
// sums can move a control by a pixel: at H = 1090, 2 * (H / 20) is 108 but H / 10 is 109.
void viewDlgPlacements(int W, int H, ControlPlacement (&out)[kPlacedControlCount]) {
  // Top of the first ROI row, 540 + 108 + 30 + 13 = 691 at H = 1080; the next two rows follow at a
  // pitch of H / 20, at 745 and 799.
  const int y1 = H / 2 + H / 10 + H / 36 + H / 80;
  // Width shared by the 709, P3 and 2020 groups. At W = 1920 it is 175, and the groups start at
  // 1315, 1505 and 1695, which leaves 15 pixels between neighbours.
  const int g = W / 16 + W / 24 - W / 64 + W / 96 - W / 192 - W / 384;
  const int x1 = W / 2 + W / 4 - W / 16 + W / 96 - W / 192 - W / 384;
  const int x2 = x1 + W / 12 + W / 96;
  // Left edge of the two nit edit fields. It must stay right of the nit sliders: at W = 1920 the
  // sliders end at 1505 + 40 + 200 = 1745 and the fields start at 1750.
  const int x3 = W / 2 + W / 4 + 2 * (W / 16) + W / 32 - W / 48 + W / 64 + W / 96 - W / 192 + 2 * (W / 384);
  const int y2 = H / 2 + H / 10 + H / 12 + H / 27 + H / 54 - 2 * (H / 108);
  // Row of the maximum, a little less than H / 36 below the minimum's row: 778 and 803 at H =
  // 1080.
  const int y3 = y2 + H / 36 - H / 216;
  const int y4 = H / 2 + H / 4 + H / 12 - H / 14 + H / 18 + H / 108;

  const int rowTop = H / 2 + H / 54;              // slider, frame fields, chart buttons
  // The light timeline lives between the bottom of the slider row and this line, 590 to 610 at H =
  // 1080, so moving either row changes the height of that strip.
  const int buttonRow = H / 2 + H / 27 + H / 36;  // Prev ... Stop
  // Since the pitch equals the width, the five buttons touch: at W = 1920 the step is 160 + 28 =
  // 188, and they start at 10, 198, 386, 574 and 762. The last ends at 950, just left of the
  // middle.
  const int stepW = W / 12 + W / 68;              // width and pitch of Prev ... Stop
  const int roiX1 = W / 2 + W / 48 - W / 192;
  const int roiLabelX = W / 2 + W / 16 + W / 64 - W / 192;
  const int roiEditX = W / 2 + W / 16 + W / 64 + W / 96 - W / 192;
  const int roiLabelY = W / 2 + W / 16 + W / 24 + W / 64 + W / 96 - W / 192;
  const int roiEditY = W / 2 + W / 8 + W / 64 - W / 192;
  const int gamutGroupY = H / 2 + H / 10 + H / 54;
  const int gamutGroupH = H / 4 - H / 9 - 2 * (H / 27);
  const int triangleY = H / 2 + H / 10 + H / 27;
  const int outOfRangeY = H / 2 + H / 10 + H / 18;
  const int swatchY = H / 2 + H / 10 + H / 18 + H / 540;
  // Left edge of the P3 group's controls, 1515 at W = 1920, which is the same 10 pixel inset from
  // its group that x1 has in the 709 group.
  const int x1064 = W / 2 + W / 4 + W / 32 + W / 96 - W / 192 + W / 384;

  // The row count must match kPlacedControlCount. A surplus row does not compile, but a missing
  // one does, leaving a trailing entry of zeros with id 0, so change the constant together with
  // the rows.
  const ControlPlacement table[kPlacedControlCount] = {
      {IDC_FRAME_SLIDER, W / 384, rowTop, W / 2 - W / 20 - W / 32, H / 36},
      {IDC_FRAME_NUMBER, W / 2 - W / 20 - W / 32 + W / 192, rowTop, W / 32, H / 45},
      {IDC_LAST_FRAME, W / 2 - W / 20 + W / 192, rowTop, W / 24 - W / 384, H / 45},
      {IDC_PREV, W / 192, buttonRow, stepW, H / 36},
      {IDC_NEXT, W / 12 + W / 68 + W / 192, buttonRow, stepW, H / 36},
      {IDC_PLAY, 2 * (W / 12) + 2 * (W / 68) + W / 192, buttonRow, stepW, H / 36},
      {IDC_PAUSE, 3 * (W / 12) + 3 * (W / 68) + W / 192, buttonRow, stepW, H / 36},
      {IDC_STOP, 4 * (W / 12) + 4 * (W / 68) + W / 192, buttonRow, stepW, H / 36},
      {IDC_CHART_FRAME, W / 2, 0, W / 2, H / 2},
      {IDC_CIE1931, W / 2 + W / 192, rowTop, W / 9, H / 36},
      {IDC_CIE1976_1D, W / 2 + W / 9 + W / 192 + W / 384, rowTop, W / 9, H / 36},
      {IDC_CIE1976_2D, W / 2 + 2 * (W / 9) + W / 192 + 2 * (W / 384), rowTop, W / 9, H / 36},
      {IDC_CIE1976_3D, W / 2 + 3 * (W / 9) + W / 192 + 3 * (W / 384), rowTop, W / 9, H / 36},
      {IDC_FULL, W / 2 + 4 * (W / 9) + W / 192 + 4 * (W / 384), rowTop, W / 32 - W / 192, H / 36},
      {IDC_GROUP_INFO, W / 192, H / 2 + H / 9, W / 2 - W / 96, H / 2 - H / 8 - H / 27},
      {IDC_INFO_TEXT, W / 96, H / 2 + H / 9 + H / 54, W / 2 - W / 48, H / 2 - H / 8 - H / 27 - H / 36},
      {IDC_GROUP_CONTROLS, W / 2 + W / 192, H / 2 + H / 27 + H / 38, W / 2 - 2 * (W / 96), H / 2 - H / 9},
      {IDC_GROUP_ROI, W / 2 + W / 96, H / 2 + H / 10, W / 4 - W / 16 - W / 32, H / 4 - H / 8 + H / 18},
      {IDC_LABEL_LEFT_TOP, roiX1, y1, W / 24 + W / 96, H / 36},
      {IDC_LABEL_X1, roiLabelX, y1, W / 96, H / 36},
      {IDC_ROI_LEFT, roiEditX, y1, W / 48 + W / 192, H / 45},
      {IDC_LABEL_Y1, roiLabelY, y1, W / 96, H / 36},
      {IDC_ROI_TOP, roiEditY, y1, W / 48 + W / 192, H / 45},
      {IDC_LABEL_RIGHT_BOTTOM, roiX1, y1 + H / 20, W / 24 + W / 96, H / 36},
      {IDC_LABEL_X2, roiLabelX, y1 + H / 20, W / 96, H / 36},
      {IDC_ROI_RIGHT, roiEditX, y1 + H / 20, W / 48 + W / 192, H / 45},
      {IDC_LABEL_Y2, roiLabelY, y1 + H / 20, W / 96, H / 36},
      {IDC_ROI_BOTTOM, roiEditY, y1 + H / 20, W / 48 + W / 192, H / 45},
      {IDC_LABEL_PIXELS, roiX1, y1 + 2 * (H / 20), W / 24 + W / 48 + W / 96 - W / 192, H / 36},
      {IDC_ROI_PIXELS, W / 2 + W / 24 + W / 48 + W / 64 + W / 96 - W / 192, y1 + 2 * (H / 20), W / 32 + W / 96,
       H / 45},
      {IDC_LABEL_PIXEL_ROI, W / 2 + W / 24 + W / 32 + 2 * (W / 48) + 2 * (W / 96) - W / 192, y1 + 2 * (H / 20),
       W / 24, H / 36},
      {IDC_GROUP_VIEW_OPTIONS, W / 2 + W / 4 - W / 16 - 2 * (W / 192), H / 2 + H / 10, W / 4 + W / 16 - W / 96,
       H / 4 - H / 8 + H / 18},
      {IDC_GROUP_709, W / 2 + W / 4 - W / 16 - W / 384, gamutGroupY, g, gamutGroupH},
      {IDC_TRIANGLE_709, x1, triangleY, W / 16, H / 54},
      {IDC_OUT_OF_RANGE_709, x1, outOfRangeY, W / 16 - W / 48 + W / 64, H / 54},
      {IDC_COLOR_709, W / 2 + W / 4 - W / 32 + W / 48 + W / 96, swatchY, W / 48, H / 54},
      {IDC_GROUP_P3, W / 2 + W / 4 + W / 32 + W / 384, gamutGroupY, g, gamutGroupH},
      {IDC_TRIANGLE_P3, x1064, triangleY, W / 16, H / 54},
      {IDC_OUT_OF_RANGE_P3, x1064, outOfRangeY, W / 16 - W / 48 + W / 64, H / 54},
      {IDC_COLOR_P3, W / 2 + W / 4 + W / 16 + W / 48 + W / 64, swatchY, W / 48, H / 54},
      {IDC_GROUP_2020, W / 2 + W / 4 + W / 8 + W / 96 - W / 384, gamutGroupY, g, gamutGroupH},
      {IDC_TRIANGLE_2020, W / 2 + W / 4 + W / 8 + 2 * (W / 96) - W / 192 - W / 384, triangleY, W / 16, H / 54},
      {IDC_GROUP_NIT, W / 2 + W / 4 - W / 16 - W / 384, H / 2 + H / 10 + H / 12 + H / 54,
       W / 6 + W / 16 + W / 24 + 2 * (W / 96) - W / 192 + W / 384,
       W / 96 + H / 4 - H / 8 - 2 * (H / 27) - H / 72 + H / 108},
      {IDC_OVERLAY_RANGE, x1, y2, W / 16, H / 54},
      {IDC_COLOR_RANGE, W / 2 + W / 4 - W / 32 + W / 48 + W / 96 + W / 192, y2 + H / 540, W / 48, H / 54},
      {IDC_LABEL_MIN, x2, y2, W / 64, H / 54},
      {IDC_LABEL_MAX, x2, y3, W / 64, H / 54},
      {IDC_NIT_MIN_SLIDER, x2 + W / 48, y2, 2 * (W / 16) - W / 48, H / 54},
      {IDC_NIT_MAX_SLIDER, x2 + W / 48, y3, 2 * (W / 16) - W / 48, H / 54},
      {IDC_NIT_MIN_EDIT, x3, y2 - H / 216 + H / 540, W / 48 + W / 192, H / 45},
      {IDC_NIT_MAX_EDIT, x3, y2 + H / 36 - H / 108 + H / 540, W / 48 + W / 192, H / 45},
      {IDC_APPLY, x3 + W / 48 + W / 96, y2 - H / 216 + H / 540, W / 48 + W / 192, H / 18 - H / 108},
      {IDC_GROUP_TIME_SECTION, W / 2 + W / 64 - W / 192, H / 2 + H / 4 + H / 12 - H / 14 + H / 36,
       W / 4 + W / 6 + W / 24 + W / 96, H / 4 - H / 8 + H / 96},
      {IDC_LABEL_START_FRAME, W / 2 + W / 32 - W / 192 - H / 192, y4, 2 * (W / 48) + W / 192, H / 36},
      {IDC_START_FRAME, W / 2 + W / 32 + W / 48 + W / 64 + W / 96 - W / 192, y4, W / 32, H / 45},
      {IDC_LABEL_END_FRAME, W / 2 + W / 12 + W / 32 - W / 192 - H / 192, y4, 2 * (W / 48) + W / 192, H / 36},
      {IDC_END_FRAME, W / 2 + W / 12 + W / 32 + W / 48 + W / 64 + W / 96 - W / 192, y4, W / 32, H / 45},
      {IDC_START_ANALYSIS, W / 2 + W / 12 + W / 16 + W / 24 + W / 64 - W / 192, y4, W / 8, H / 36},
      {IDC_END_ANALYSIS, W / 2 + W / 8 + W / 12 + W / 16 + W / 24 + W / 64 + W / 96 - W / 192, y4, W / 8, H / 36},
      {IDC_PROGRESS, W / 2 + W / 32 - W / 192, H / 2 + H / 4 + 2 * (H / 12) - H / 14 + H / 36,
       W / 2 - W / 12 + W / 96 + W / 192, H / 36},
  };
  for (std::size_t i = 0; i < kPlacedControlCount; ++i) out[i] = table[i];
}

// Takes its left edge and width from the slider and its height from the space down to the button
// row. At 1920 x 1080 the slider ends at 560 + 30 = 590 and the buttons start at 610, so the strip
// is 804 wide and 610 - 2 - 590 = 18 high.
ControlPlacement lightTimelinePlacement(int W, int H) {
  const ControlPlacement slider = viewDlgPlacement(IDC_FRAME_SLIDER, W, H);
  const int top = slider.y + slider.h;
  const int buttonTop = viewDlgPlacement(IDC_PREV, W, H).y;
  // H / 540 is 0 below 540 lines, so the minimum of 1 keeps the strip off the buttons in small
  // windows.
  const int gap = std::max(1, H / 540);
  // The id is 0 because the strip is not a row of the dialog's table. The clamp turns a gap too
  // small for the strip into height 0 instead of a negative height.
  return {0, slider.x, top, slider.w, std::max(0, buttonTop - gap - top)};
}

// Spans from the bottom of the button row to the top of the information box. At 1920 x 1080 that
// is 640 to 660, so the line is 20 high, at x = 10 and 940 wide. The height is clamped at 0 if
// rounding leaves no gap.
ControlPlacement verdictLinePlacement(int W, int H) {
  const ControlPlacement prev = viewDlgPlacement(IDC_PREV, W, H);
  const ControlPlacement box = viewDlgPlacement(IDC_GROUP_INFO, W, H);
  const int top = prev.y + prev.h;
  return {0, box.x, top, box.w, std::max(0, box.y - top)};
}

// Computes all the rectangles to return one, then scans for the first matching id. For many
// controls at one size, a single viewDlgPlacements call does the work once.
ControlPlacement viewDlgPlacement(int id, int W, int H) {
  ControlPlacement all[kPlacedControlCount];
  viewDlgPlacements(W, H, all);
  for (const ControlPlacement& p : all) {
    if (p.id == id) return p;
  }
  // An unknown id is not reported as an error: a caller sees an empty rectangle at the origin, so
  // a control missing from the table gets no visible area.
  return {id, 0, 0, 0, 0};
}

// Compares the aspect ratios by cross-multiplying, which needs no floating point, then keeps the
// limiting side and derives the other, rounded down so that it cannot exceed the area. For 1280 x
// 1024, 1280 * 1080 is less than 1024 * 1920, so the width is kept and the height becomes 1280 *
// 1080 / 1920 = 720.
LayoutSize viewDlgFitSize(int availW, int availH) {
  // The 64-bit type also widens the products below, which could overflow an int for very large
  // areas.
  constexpr std::int64_t kW = 1920, kH = 1080;
  // The area can reach zero or less once a caller has subtracted the window frame from it; the
  // full 1920 x 1080 size is then returned, although it does not fit.
  if (availW <= 0 || availH <= 0) return {static_cast<int>(kW), static_cast<int>(kH)};
  // Wider than 16:9: the height decides; otherwise the width does.
  if (static_cast<std::int64_t>(availW) * kH >= static_cast<std::int64_t>(availH) * kW) {
    // Multiplying before dividing matters here: kW / kH on its own truncates to 1 and would give a
    // square.
    return {static_cast<int>(availH * kW / kH), availH};
  }
  return {availW, static_cast<int>(availW * kH / kW)};
}

}  // namespace korvane
