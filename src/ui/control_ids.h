#pragma once
// Ids and kinds of the controls of the main window (dialog 131). The window finds every
// control by its id, and each widget's object name is the id as text, so tests and the
// pieces built on top of the window find them the same way.

#include <cstddef>

namespace korvane {

enum ControlId : int {
  IDC_CHART_FRAME = 1003,
  IDC_GROUP_CONTROLS = 1007,
  IDC_GROUP_ROI = 1010,
  IDC_CIE1931 = 1011,
  IDC_CIE1976_2D = 1012,
  IDC_CIE1976_3D = 1013,
  IDC_PLAY = 1014,
  IDC_NEXT = 1015,
  IDC_PREV = 1016,
  IDC_PAUSE = 1017,
  IDC_STOP = 1018,
  IDC_CIE1976_1D = 1019,
  IDC_GROUP_INFO = 1020,
  IDC_GROUP_VIEW_OPTIONS = 1021,
  IDC_GROUP_TIME_SECTION = 1022,
  IDC_GROUP_709 = 1023,
  IDC_GROUP_P3 = 1024,
  IDC_GROUP_2020 = 1025,
  IDC_INFO_TEXT = 1026,
  IDC_ROI_LEFT = 1027,
  IDC_ROI_TOP = 1028,
  IDC_ROI_RIGHT = 1029,
  IDC_ROI_BOTTOM = 1030,
  IDC_ROI_PIXELS = 1031,
  IDC_START_FRAME = 1032,
  IDC_END_FRAME = 1033,
  IDC_LAST_FRAME = 1034,
  IDC_FRAME_NUMBER = 1035,
  IDC_GROUP_NIT = 1036,
  IDC_LABEL_LEFT_TOP = 1040,
  IDC_LABEL_RIGHT_BOTTOM = 1041,
  IDC_LABEL_PIXELS = 1042,
  IDC_LABEL_PIXEL_ROI = 1043,
  IDC_LABEL_X1 = 1046,
  IDC_LABEL_Y1 = 1047,
  IDC_LABEL_X2 = 1048,
  IDC_LABEL_Y2 = 1049,
  IDC_LABEL_START_FRAME = 1050,
  IDC_LABEL_END_FRAME = 1051,
  IDC_FULL = 1052,
  IDC_START_ANALYSIS = 1053,
  IDC_PROGRESS = 1054,
  IDC_END_ANALYSIS = 1055,
  IDC_TRIANGLE_709 = 1058,
  IDC_TRIANGLE_2020 = 1059,
  IDC_FRAME_SLIDER = 1060,
  IDC_TRIANGLE_P3 = 1064,
  IDC_OVERLAY_RANGE = 1066,
  IDC_OUT_OF_RANGE_P3 = 1067,
  IDC_OUT_OF_RANGE_709 = 1068,
  IDC_COLOR_P3 = 1070,
  IDC_COLOR_709 = 1071,
  IDC_COLOR_RANGE = 1072,
  IDC_NIT_MIN_SLIDER = 1083,
  IDC_NIT_MAX_SLIDER = 1084,
  IDC_NIT_MIN_EDIT = 1085,
  IDC_NIT_MAX_EDIT = 1086,
  IDC_LABEL_MIN = 1087,
  IDC_LABEL_MAX = 1088,
  IDC_APPLY = 1089,
};

enum class ControlKind {
  HiddenFrame,    // placeholder rectangle, never shown
  TrackBar,       // horizontal, no tick marks
  DigitEdit,      // typing accepts digits only, right-aligned
  ReadOnlyEdit,   // right-aligned, read-only
  ScrollingEdit,  // right-aligned, scrolls horizontally
  MultiLineEdit,  // read-only multi-line text
  ReadOnlyText,   // read-only one-line text, left-aligned
  PushButton,
  GroupBox,
  Label,
  CheckBox,
  ColorButton,
  ProgressBar,
};

struct ControlTemplate {
  int id;
  ControlKind kind;
  const char* caption;  // "" where the control shows none
};

// Dialog 131 in creation order; group boxes come first so they lie behind what they frame.
extern const ControlTemplate kViewDlgControls[];
extern const std::size_t kViewDlgControlCount;

}  // namespace korvane
