#include "ui/view_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "analysis/frame_statistics.h"
#include "charts/opengl_backend.h"
#include "charts/opengl_control.h"
#include "convert/hdr_convert.h"
#include "core/command_line.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "ui/color_button.h"
#include "ui/control_ids.h"
#include "ui/preview_image.h"
#include "ui/toolkit.h"
#include "ui/track_bar.h"
#include "ui/view_dlg_layout.h"
#include "ui_test_app.h"

using namespace korvane;

namespace {

// The preview's own size: frame pixel = preview pixel = client pixel at 1920 x 1080.
constexpr int kWidth = 960;
constexpr int kHeight = 540;

// Three frames of linear light: a grey ramp, a block of saturated colours, a bright band.
class Sequence {
 public:
  // Writes the frames when the object is built. In frame 0 the ramp runs from 0.02 at the left to
  // just under 0.52 at the right, and each later frame adds 0.1, so readings differ between
  // frames.
  Sequence() {
    for (int frame = 0; frame < 3; ++frame) {
      std::vector<float> r(kWidth * kHeight), g(r.size()), b(r.size());
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          const int i = x + y * kWidth;
          const float level = 0.02f + 0.5f * static_cast<float>(x) / kWidth + 0.1f * static_cast<float>(frame);
          r[i] = g[i] = b[i] = level;
          if (y < 100 && x < 300) {  // saturated colours, outside the smaller gamuts
            // Three columns of 100 pixels each: red, green, then blue. Column 150 is therefore
            // pure green, which the inspector test relies on.
            r[i] = x < 100 ? 1.0f : 0.0f;
            g[i] = x >= 100 && x < 200 ? 1.0f : 0.0f;
            b[i] = x >= 200 ? 1.0f : 0.0f;
          }
          // Rows 500 to 539 override the ramp. The range mask test picks row 520 from this band
          // and row 300 from the ramp.
          if (y >= 500) r[i] = g[i] = b[i] = 400.0f;  // hundreds of cd/m2
        }
      }
      char name[64];
      // The name has to agree with pattern(), which hands the same format unexpanded to the
      // program.
      std::snprintf(name, sizeof name, "clip_960x540_%05d.exr", frame);
      fixtures::writeExrRgb(m_dir.file(name), kWidth, kHeight, r, g, b, {}, fixtures::ExrPixel::Half);
    }
  }
  std::string pattern() const { return m_dir.file("clip_960x540_%05d.exr"); }

 private:
  korvane::testing::TempDir m_dir;
};

// Built on the first call and then reused, so the frames are written once per process however many
// tests run.
const Sequence& sequence() {
  static const Sequence s;
  return s;
}

// Feeds the arguments through the program's own command line parser. The array holds pointers into
// args, which stay valid for the length of the call, and its first entry stands for the program
// name.
void parse(SequenceSettings& settings, const std::vector<std::string>& args) {
  std::vector<const char*> argv{"korvane"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  parseCommandLine(static_cast<int>(argv.size()), argv.data(), settings, "korvane");
}

// Opens an initialised, active window for each test. Without a display the macro returns from
// SetUp, the test body is skipped, and TearDown then resets an empty pointer, which does nothing.
class ViewDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KORVANE_REQUIRE_DISPLAY();
    // Comes before the application and the window, so the format is in place when the first OpenGL
    // surface is created.
    setChartSurfaceFormat();
    korvane::testing::testApplication(true);
    parse(settings, {"-p", "SourceFile=" + sequence().pattern()});
    window = std::make_unique<ViewDlg>(&settings);
    window->initialize();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Keyboard focus needs an active window, and several tests send keys to a focused control.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  void TearDown() override { window.reset(); }

  template <class T = QWidget>
  T* at(int id) const {
    T* w = window->control<T>(id);
    EXPECT_NE(w, nullptr) << id;
    return w;
  }
  QString text(int id) const { return controlText(at(id)); }
  bool ticked(int id) const { return at<QCheckBox>(id)->isChecked(); }
  bool enabled(int id) const { return at(id)->isEnabled(); }
  // With an empty path the button is released where it was pressed and no move is sent, which
  // makes it a plain click. Otherwise the release happens at the last point of the path.
  void drag(QPoint from, std::vector<QPoint> path) {
    QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, from);
    for (QPoint p : path) QTest::mouseMove(window.get(), p);
    QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, path.empty() ? from : path.back());
  }
  // Red, green, blue of preview pixel (c, r) as the last paint left it.
  std::array<int, 3> previewPixel(int c, int r) const {
    // The buffer holds its bottom row first and each pixel as blue, green, red. With 540 rows,
    // preview row 100 is buffer row 439, and row 539 starts at offset 0.
    const std::uint8_t* p = window->previewBuffer() + (kPreviewHeight - 1 - r) * kPreviewRowBytes + 3 * c;
    return {p[2], p[1], p[0]};
  }
  // Paints the preview and waits until `ready` holds for the buffer. The window may put a
  // paint off while the chart view's picture is being composed, so the chart timer is
  // stopped first: its redraws would recompute masks a test has set by hand.
  bool paintedWhen(const std::function<bool()>& ready) {
    window->chartView()->stopChartTimer();
    window->repaint(window->previewRect());
    // The pointer is tested before ready() runs, because the conditions index into the buffer.
    return korvane::testing::waitFor([&] { return window->previewBuffer() && ready(); }, 3000);
  }
  // Sends single key presses instead of setting the text, so the edit handles the value as typed
  // input.
  void type(int id, const QString& value) {
    auto* edit = at<QLineEdit>(id);
    edit->clear();
    QTest::keyClicks(edit, value);
  }

  // Declared before the window, which was given a pointer to it, so that it is destroyed after the
  // window.
  SequenceSettings settings{};
  std::unique_ptr<ViewDlg> window;
};

// Compares each control's number, rectangle and font with a fixed table at 1920 x 1080, then lays
// the window out at twice that size.
TEST_F(ViewDlgTest, EveryControlLandsOnItsPlaceAt1920x1080) {
  struct Expected {
    int id, x, y, w, h;
  };
  // Rectangles in client pixels, which follow from integer divisions of the window size. For 1060
  // the width is 1920 / 2 - 1920 / 20 - 1920 / 32 = 960 - 96 - 60 = 804.
  const Expected table[] = {
      {1060, 5, 560, 804, 30},    {1035, 814, 560, 60, 24},   {1034, 874, 560, 75, 24},   {1016, 10, 610, 188, 30},
      {1015, 198, 610, 188, 30},  {1014, 386, 610, 188, 30},  {1017, 574, 610, 188, 30},  {1018, 762, 610, 188, 30},
      {1003, 960, 0, 960, 540},   {1011, 970, 560, 213, 30},  {1019, 1188, 560, 213, 30}, {1012, 1406, 560, 213, 30},
      {1013, 1624, 560, 213, 30}, {1052, 1842, 560, 50, 30},  {1020, 10, 660, 940, 365},  {1026, 20, 680, 920, 335},
      {1007, 970, 608, 920, 420}, {1010, 980, 648, 300, 195}, {1040, 990, 691, 100, 30},  {1046, 1100, 691, 20, 30},
      {1027, 1120, 691, 50, 24},  {1047, 1200, 691, 20, 30},  {1028, 1220, 691, 50, 24},  {1041, 990, 745, 100, 30},
      {1048, 1100, 745, 20, 30},  {1029, 1120, 745, 50, 24},  {1049, 1200, 745, 20, 30},  {1030, 1220, 745, 50, 24},
      {1042, 990, 799, 130, 30},  {1031, 1120, 799, 80, 24},  {1043, 1210, 799, 80, 30},  {1021, 1300, 648, 580, 195},
      {1023, 1315, 668, 175, 70}, {1058, 1325, 688, 120, 20}, {1068, 1325, 708, 110, 20}, {1071, 1440, 710, 40, 20},
      {1024, 1505, 668, 175, 70}, {1064, 1515, 688, 120, 20}, {1067, 1515, 708, 110, 20}, {1070, 1630, 710, 40, 20},
      {1025, 1695, 668, 175, 70}, {1059, 1705, 688, 120, 20}, {1036, 1315, 758, 555, 70}, {1066, 1325, 778, 120, 20},
      {1072, 1450, 780, 40, 20},  {1087, 1505, 778, 30, 20},  {1088, 1505, 803, 30, 20},  {1083, 1545, 778, 200, 20},
      {1084, 1545, 803, 200, 20}, {1085, 1750, 775, 50, 24},  {1086, 1750, 800, 50, 24},  {1089, 1810, 775, 50, 50},
      {1022, 980, 853, 900, 146}, {1050, 1005, 893, 90, 30},  {1032, 1100, 893, 60, 24},  {1051, 1165, 893, 90, 30},
      {1033, 1260, 893, 60, 24},  {1053, 1340, 893, 240, 30}, {1055, 1600, 893, 240, 30}, {1054, 1010, 943, 830, 30},
  };
  // Ties the table to the number of controls the layout declares, so adding a control without a
  // row here fails.
  EXPECT_EQ(std::size(table), kViewDlgControlCount);
  for (const Expected& e : table) {
    QWidget* w = at(e.id);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->objectName(), QString::number(e.id));
    EXPECT_EQ(w->geometry(), QRect(e.x, e.y, e.w, e.h)) << e.id;
    // Only the placeholder, the colour buttons, the nit sliders and their labels keep
    // the default font.
    const bool ownFont = e.id != 1003 && e.id != 1071 && e.id != 1070 && e.id != 1072 && e.id != 1083 &&
                         e.id != 1084 && e.id != 1087 && e.id != 1088;
    // The font height is the window height divided by 60: 1080 / 60 = 18, and 2160 / 60 = 36
    // further down.
    EXPECT_EQ(w->font().pixelSize() == 18, ownFont) << e.id;
  }
  EXPECT_EQ(window->pos(), QPoint(0, 0));
  EXPECT_EQ(window->size(), QSize(1920, 1080));
  // The placeholder stays hidden and lends its rectangle to the chart view, which must cover
  // exactly the same area.
  EXPECT_FALSE(at(1003)->isVisible());
  EXPECT_EQ(window->chartView()->geometry(), QRect(960, 0, 960, 540));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Lumarel - HDR/WCG - clip_960x540_%05d.exr"));

  window->layoutControls(3840, 2160);
  EXPECT_EQ(at(1060)->geometry(), QRect(10, 1120, 1608, 60));
  EXPECT_EQ(window->controlFont().pixelSize(), 36);
  EXPECT_EQ(at(1060)->font().pixelSize(), 36);
  EXPECT_EQ(window->size(), QSize(3840, 2160));
}

// Checks the state right after initialize(): the controls, the information text and the chart data
// for frame 0. The expected statistics come from a second conversion, so the window is not
// compared with itself.
TEST_F(ViewDlgTest, StartsOnFrameZeroWithTheSpecifiedControlStates) {
  EXPECT_EQ(settings.m_numberOfFrames, 3);
  // Frames count from 0, so a sequence of three ends at 2.
  EXPECT_EQ(text(1034), QStringLiteral("/ 2"));
  EXPECT_EQ(text(1035), QStringLiteral("0"));
  EXPECT_EQ(text(1032), QStringLiteral("0"));
  EXPECT_EQ(text(1033), QStringLiteral("2"));
  auto* slider = at<TrackBar>(1060);
  EXPECT_EQ(slider->minimum(), 0);
  EXPECT_EQ(slider->maximum(), 2);
  EXPECT_EQ(slider->value(), 0);
  EXPECT_EQ(slider->pageStep(), 10);
  for (int id : {1083, 1084, 1085, 1086, 1089, 1055}) EXPECT_FALSE(enabled(id)) << id;
  for (int id : {1053, 1060, 1014, 1015, 1016, 1017, 1018, 1052}) EXPECT_TRUE(enabled(id)) << id;
  EXPECT_EQ(at<TrackBar>(1083)->value(), 100);
  EXPECT_EQ(at<TrackBar>(1084)->value(), 10000);
  EXPECT_EQ(text(1085), QStringLiteral("100"));
  EXPECT_EQ(text(1086), QStringLiteral("10000"));
  // The three triangle boxes start ticked and the three overlay boxes start clear; other tests
  // count their clicks from this state.
  for (int id : {1058, 1064, 1059}) EXPECT_TRUE(ticked(id)) << id;
  for (int id : {1068, 1067, 1066}) EXPECT_FALSE(ticked(id)) << id;
  EXPECT_EQ(at<ColorButton>(1071)->color(), QColor(255, 255, 102));
  EXPECT_EQ(at<ColorButton>(1070)->color(), QColor(153, 255, 153));
  EXPECT_EQ(at<ColorButton>(1072)->color(), QColor(255, 255, 255));
  EXPECT_EQ(at<QProgressBar>(1054)->maximum(), 999);
  for (int id : {1027, 1028, 1029, 1030, 1031, 1034}) EXPECT_TRUE(at<QLineEdit>(id)->isReadOnly()) << id;
  EXPECT_TRUE(at<QPlainTextEdit>(1026)->isReadOnly());
  // The region is the whole frame, and its fields say so.
  EXPECT_EQ(text(1027), QStringLiteral("0"));
  EXPECT_EQ(text(1028), QStringLiteral("0"));
  EXPECT_EQ(text(1029), QString::number(kWidth - 1));
  EXPECT_EQ(text(1030), QString::number(kHeight - 1));
  EXPECT_EQ(text(1031), QString::number(kWidth * kHeight));

  // The information text and extremes are those of frame 0, converted independently.
  SequenceSettings other{};
  parse(other, {"-p", "SourceFile=" + sequence().pattern()});
  // The raw pointer returned by the factory is taken over here. The statistics are compared before
  // release() is called on the driver they came from.
  std::unique_ptr<HDRConvert> driver(createHDRConvert(other));
  driver->init(other);
  const FrameStatistics* stats = driver->convertFrame(other, 0);
  ASSERT_NE(stats, nullptr);
  QString expected = QString::fromStdString(formatInfoText(*stats));
  // The text box hands its content back with single line feeds, so the carriage returns must go
  // before comparing.
  expected.replace("\r\n", "\n");
  EXPECT_EQ(text(1026), expected);
  const ChartData& data = window->chartData();
  EXPECT_EQ(data.m_maxLuminance, stats->m_maxLuminance);
  EXPECT_EQ(data.m_minLuminance, stats->m_minLuminance);
  driver->release();

  // Names the frame after the one shown, so it is 1 while frame 0 is on display.
  EXPECT_EQ(window->nextFrame(), 1);
  EXPECT_EQ(data.m_frameWidth, kWidth);
  EXPECT_EQ(data.m_frameHeight, kHeight);
  // Four numbers: left, top, right, bottom, with the last two exclusive. The chart data does not
  // hold a copy; its start and end pointers must refer to elements 0 and 2 of this very array.
  const std::int32_t* roi = window->roiRect();
  EXPECT_EQ(std::vector<int>(roi, roi + 4), (std::vector<int>{0, 0, kWidth, kHeight}));
  EXPECT_EQ(data.m_roiStart, roi);
  EXPECT_EQ(data.m_roiEnd, roi + 2);
  EXPECT_NE(data.m_outside709Mask, nullptr);
  EXPECT_NE(data.m_rangeMask, nullptr);
  // Adding up the level counts shows that each pixel of the region fell into exactly one level:
  // 960 * 540 = 518400.
  int counted = 0;
  for (int n : data.m_nitCount) counted += n;
  EXPECT_EQ(counted, kWidth * kHeight);  // every pixel has a level from 0 to 9999
}

// An input name longer than the information box wraps inside it, and the box's tooltip
// holds the whole name.
TEST_F(ViewDlgTest, ALongInputNameStaysReadable) {
  auto* info = at<QPlainTextEdit>(1026);
  EXPECT_EQ(info->toolTip(), QString::fromLocal8Bit(settings.m_inputFile.m_name));
  // The 142 characters contain no space, so the line fits only if the box also breaks inside a
  // word.
  const QString name = QStringLiteral("/mnt/masters/") + QString(120, QLatin1Char('x')) + QStringLiteral("_%05d.exr");
  setControlText(info, QStringLiteral("[Sequence Info]\r\nInput: ") + name + QStringLiteral("\r\n"));
  QTest::qWait(20);
  // A maximum of 0 means that nothing extends past the visible width.
  EXPECT_EQ(info->horizontalScrollBar()->maximum(), 0);
}

// A press and release on one spot resets the region to the full frame. The selection corners are
// inclusive, ending at (959, 539), while the region array ends one further at 960 and 540.
TEST_F(ViewDlgTest, ClickWithoutDragSelectsTheWholeFrame) {
  drag({300, 200}, {});
  EXPECT_EQ(window->selectionStart(), QPoint(0, 0));
  EXPECT_EQ(window->selectionEnd(), QPoint(kWidth - 1, kHeight - 1));
  const std::int32_t* roi = window->roiRect();
  EXPECT_EQ(std::vector<int>(roi, roi + 4), (std::vector<int>{0, 0, kWidth, kHeight}));
  EXPECT_EQ(text(1031), QString::number(kWidth * kHeight));
  EXPECT_EQ(text(1029), QString::number(kWidth - 1));
  EXPECT_FALSE(window->selecting());
  EXPECT_FALSE(window->selectionShown());
}

// Follows one drag up and to the left, so that the moving corner becomes the top left one, and
// then checks the drawn rectangle and the cases where a press is ignored.
TEST_F(ViewDlgTest, DragSelectsTheRegionWithBothCorners) {
  QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, {200, 100});
  EXPECT_TRUE(window->selecting());
  EXPECT_EQ(text(1027), "200");
  EXPECT_EQ(text(1029), "0");
  QTest::mouseMove(window.get(), {150, 70});
  // Both corners belong to the region: 200 - 150 + 1 = 51 columns and 100 - 70 + 1 = 31 rows, 1581
  // pixels.
  EXPECT_EQ(text(1031), QString::number(51 * 31));
  // Standing on the start row: the end follows, the fields keep their values.
  QTest::mouseMove(window.get(), {120, 100});
  EXPECT_EQ(window->selectionEnd(), QPoint(120, 100));
  EXPECT_EQ(text(1029), "150");
  QTest::mouseMove(window.get(), {101, 41});
  // Columns 101 to 200 and rows 41 to 100 make 100 * 60 pixels.
  EXPECT_EQ(text(1031), "6000");
  // During the drag this field shows the moving corner, here left of the start. After the release
  // it shows the larger column, 200.
  EXPECT_EQ(text(1029), "101");
  EXPECT_TRUE(window->selectionShown());
  QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, {101, 41});

  // The release sorts the corners, so the start is now the top left although the drag began at the
  // bottom right.
  EXPECT_EQ(window->selectionStart(), QPoint(101, 41));
  EXPECT_EQ(window->selectionEnd(), QPoint(200, 100));
  const std::int32_t* roi = window->roiRect();
  // The exclusive ends are one past the inclusive corner (200, 100).
  EXPECT_EQ(std::vector<int>(roi, roi + 4), (std::vector<int>{101, 41, 201, 101}));
  EXPECT_EQ((QStringList{text(1027), text(1028), text(1029), text(1030), text(1031)}),
            (QStringList{"101", "41", "200", "100", "6000"}));
  int counted = 0;
  for (int n : window->chartData().m_nitCount) counted += n;
  EXPECT_EQ(counted, 6000);  // the counts follow the new region

  // The rectangle stays drawn (red 0) until the next button-down hides it.
  EXPECT_TRUE(paintedWhen([&] { return previewPixel(150, 100)[0] == 0; }));
  // Row 100 is the bottom edge of the rectangle and row 101 lies just outside it, so this pixel
  // keeps the red of the grey ramp.
  EXPECT_NE(previewPixel(150, 101)[0], 0);
  QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, {600, 300});
  EXPECT_TRUE(paintedWhen([&] { return previewPixel(150, 100)[0] != 0; }));
  QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, {600, 300});

  // Outside the preview, or while an analysis runs, a press starts nothing.
  QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, {1000, 300});
  // Column 1000 is to the right of the preview, which is 960 wide.
  EXPECT_FALSE(window->selecting());
  QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, {1000, 300});
  window->chartData().m_analysisRunning = 1;
  QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, {100, 100});
  EXPECT_FALSE(window->selecting());
  // Set by hand above, so it is also cleared by hand; no real analysis is there to end.
  window->chartData().m_analysisRunning = 0;
}

// Black display pixels whose masks are set, with the boxes ticked through their clicks.
TEST_F(ViewDlgTest, OverlayColoursReadBackFromThePreviewBuffer) {
  QTest::mouseClick(at(1068), Qt::LeftButton);
  QTest::mouseClick(at(1067), Qt::LeftButton);
  QTest::mouseClick(at(1066), Qt::LeftButton);
  ChartData& data = window->chartData();
  EXPECT_EQ(data.m_markOutside709, 1);
  EXPECT_EQ(data.m_markOutsideP3, 1);
  EXPECT_EQ(data.m_rangeOverlay, 1);

  // The accessor gives read-only planes. The cast lets the test blacken two pixels, so that the
  // painted result depends on the overlay colours alone.
  std::uint8_t* const* display = const_cast<std::uint8_t* const*>(window->displayPlanes());
  // The first pixel gets just the BT.709 mask, the second gets the three masks together.
  const int only709 = 10 + 300 * kWidth, all = 20 + 300 * kWidth;  // frame pixels (10, 300) and (20, 300)
  for (int i : {only709, all}) {
    // Masks are indexed by the frame width and display planes by the preview width, so the index
    // is split into column and row and built again.
    const int shown = i % kWidth + (i / kWidth) * kPreviewWidth;
    for (int c = 0; c < 3; ++c) display[c][shown] = 0;
    data.m_outside709Mask[i] = 1;
    data.m_outsideP3Mask[i] = i == all;
    data.m_rangeMask[i] = i == all;
  }
  // Each overlay averages the pixel with its colour and drops the fraction: (255, 255, 102) over
  // black gives (127, 127, 51).
  EXPECT_TRUE(paintedWhen([&] { return previewPixel(10, 300) == std::array<int, 3>{127, 127, 51}; }));
  // The order of blending shows in the result: P3 first gives (76, 127, 76), then BT.709 (165,
  // 191, 89), then the white range colour (210, 223, 172). Another order gives other numbers.
  EXPECT_EQ(previewPixel(20, 300), (std::array<int, 3>{210, 223, 172}));

  // A colour chosen on a button is used from the next paint on.
  at<ColorButton>(1071)->openPalette();
  // Picks through the popup as a user would, since a colour merely set on the button is not
  // reported. Over black, blue 254 then averages to 127.
  at<ColorButton>(1071)->palettePopup()->pick(QColor(0, 0, 254));
  EXPECT_EQ(window->overlayColor709().blue, 254);
  EXPECT_TRUE(paintedWhen([&] { return previewPixel(10, 300) == std::array<int, 3>{0, 0, 127}; }));
}

TEST_F(ViewDlgTest, OverlayRangeBoxEnablesTheRangeControlsAndTakesTheColour) {
  at<ColorButton>(1072)->setColor(QColor(1, 2, 3));  // shown but not reported as chosen
  QTest::mouseClick(at(1066), Qt::LeftButton);
  for (int id : {1083, 1084, 1085, 1086, 1089}) EXPECT_TRUE(enabled(id)) << id;
  // Ticking the box reads the colour from the button, which is how a value that was never reported
  // still arrives.
  EXPECT_EQ(window->overlayColorRange().red, 1);
  QTest::mouseClick(at(1066), Qt::LeftButton);
  for (int id : {1083, 1084, 1085, 1086, 1089}) EXPECT_FALSE(enabled(id)) << id;
  EXPECT_EQ(window->chartData().m_rangeOverlay, 0);
}

// Types pairs of limits and presses the button that applies them. An upper limit not above the
// lower becomes the lower plus one, so 300 and 200 give 300 and 301 and are not swapped. The lower
// limit stops at 9999, which leaves room for 10000 above it.
TEST_F(ViewDlgTest, ApplyOrdersTheTypedLimits) {
  QTest::mouseClick(at(1066), Qt::LeftButton);
  struct Case {
    const char *lo, *hi;
    int min, max;
  };
  for (const Case& c : {Case{"500", "500", 500, 501}, Case{"10000", "10000", 9999, 10000}, Case{"300", "200", 300, 301},
                        Case{"20", "7000", 20, 7000}}) {
    type(1085, c.lo);
    type(1086, c.hi);
    QTest::mouseClick(at(1089), Qt::LeftButton);
    EXPECT_EQ(window->chartData().m_rangeMin, c.min) << c.lo << " " << c.hi;
    EXPECT_EQ(window->chartData().m_rangeMax, c.max) << c.lo << " " << c.hi;
    EXPECT_EQ(at<TrackBar>(1083)->value(), c.min);
    EXPECT_EQ(at<TrackBar>(1084)->value(), c.max);
    EXPECT_EQ(text(1085), QString::number(c.min));
    EXPECT_EQ(text(1086), QString::number(c.max));
  }
  // The range mask follows the applied range at once (the bright band is 400 cd/m2).
  type(1085, "350");
  type(1086, "450");
  QTest::mouseClick(at(1089), Qt::LeftButton);
  // The first pixel lies in the bright band at 400, between 350 and 450. The second is on the ramp
  // at about 0.02, far below the range.
  EXPECT_EQ(window->chartData().m_rangeMask[5 + 520 * kWidth], 1);
  EXPECT_EQ(window->chartData().m_rangeMask[5 + 300 * kWidth], 0);
}

// Moves one slider and checks what happens to the other one and to the two edits. The lower edit
// stops at 9999 and the upper edit at 1, even where a slider itself stands at 10000 or 0.
TEST_F(ViewDlgTest, NitSliderFeedbackKeepsTheLowerBelowTheUpper) {
  QTest::mouseClick(at(1066), Qt::LeftButton);
  auto* lower = at<TrackBar>(1083);
  auto* upper = at<TrackBar>(1084);
  struct Case {
    TrackBar* moved;
    int lowerStart, upperStart, to;
    int lowerAfter, upperAfter;
    QString lowerText, upperText;
  };
  // In the first case the upper slider is at 5000, below 9999, so it is pushed to 10000. The third
  // case mirrors this at the bottom, where the lower slider is pulled from 5000 to 0. The last is
  // an ordinary move that leaves the other slider alone.
  const Case cases[] = {
      {lower, 100, 5000, 10000, 10000, 10000, "9999", "10000"},
      {lower, 100, 9999, 10000, 10000, 9999, "9999", "9999"},  // not below 9999: stays
      {upper, 5000, 10000, 0, 0, 0, "0", "1"},
      {upper, 1, 10000, 0, 1, 0, "1", "1"},  // not above 1: stays
      {lower, 100, 10000, 200, 200, 10000, "200", "10000"},
  };
  for (const Case& c : cases) {
    // Moves with their feedback, so the edits match the start positions.
    lower->setValue(c.lowerStart);
    upper->setValue(c.upperStart);
    // Set once more in case the upper slider's feedback moved it; the asserts then confirm the
    // start before the move under test.
    lower->setValue(c.lowerStart);
    ASSERT_EQ(lower->value(), c.lowerStart);
    ASSERT_EQ(upper->value(), c.upperStart);
    c.moved->setValue(c.to);
    EXPECT_EQ(lower->value(), c.lowerAfter) << c.to;
    EXPECT_EQ(upper->value(), c.upperAfter) << c.to;
    EXPECT_EQ(text(1085), c.lowerText) << c.to;
    EXPECT_EQ(text(1086), c.upperText) << c.to;
  }
  // The range in use changes through the apply button, so it still has its starting values after
  // these moves.
  EXPECT_EQ(window->chartData().m_rangeMin, 100);  // feedback never changes the range in use
  EXPECT_EQ(window->chartData().m_rangeMax, 10000);
}

// Sends the keys that usually close a dialog to the window, to a slider and to an edit, since each
// may handle or pass on a key differently.
TEST_F(ViewDlgTest, EnterEscapeAndAltF4LeaveTheWindowOpen) {
  at(1060)->setFocus();
  for (QWidget* target : {static_cast<QWidget*>(window.get()), at(1060), at(1032)}) {
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Return);
    QTest::keyClick(target, Qt::Key_Enter);
    QTest::keyClick(target, Qt::Key_Escape);
    QTest::keyClick(target, Qt::Key_F4, Qt::AltModifier);
  }
  // Lets queued events run, so that a close posted by one of the keys would have taken effect
  // before the checks.
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->isVisible());
  // Closing the window drops the driver, so a remaining driver shows that no release took place.
  EXPECT_NE(window->driver(), nullptr);
}

TEST_F(ViewDlgTest, ArrowKeysShowTheFrameTheSliderReaches) {
  auto* slider = at<TrackBar>(1060);
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_Right);  // press shows frame 0 again, release frame 1
  EXPECT_EQ(slider->value(), 1);
  // One past the frame shown, so frame 1 gives 2. The same value returns at the end, when Left
  // goes back from frame 2 to frame 1.
  EXPECT_EQ(window->nextFrame(), 2);
  EXPECT_TRUE(text(1026).contains("Frame number: 1")) << text(1026).toStdString();
  EXPECT_EQ(text(1035), "1");
  QTest::keyClick(slider, Qt::Key_End);  // the slider's own key: shows the frame reached
  EXPECT_EQ(slider->value(), 2);
  EXPECT_TRUE(text(1026).contains("Frame number: 2"));
  QTest::keyClick(slider, Qt::Key_Left);
  EXPECT_EQ(slider->value(), 1);
  EXPECT_TRUE(text(1026).contains("Frame number: 1"));
  EXPECT_EQ(window->nextFrame(), 2);
}

// Presses the chart buttons and checks mode, viewing distance and which boxes can be used. Mode 1
// comes before each other mode, so each of those must enable the triangle boxes again.
TEST_F(ViewDlgTest, ChartButtonsSelectTheModeAndTheTriangleBoxes) {
  struct Case {
    int button, mode;
    bool trianglesEnabled;
    float distance;
  };
  for (const Case& c : {Case{1019, 1, false, 3.5f}, Case{1011, 0, true, 2.0f}, Case{1019, 1, false, 3.5f},
                        Case{1012, 2, true, 2.0f}, Case{1019, 1, false, 3.5f}, Case{1013, 3, true, 2.5f}}) {
    // Disabled by hand before each click, so that an enabled state afterwards must come from the
    // button. Mode 1 leaves them as they are, which is why they stay disabled there.
    at(1068)->setEnabled(false);  // the other charts enable the overlay controls too
    at(1071)->setEnabled(false);
    QTest::mouseClick(at(c.button), Qt::LeftButton);
    EXPECT_EQ(window->chartData().m_chartMode, c.mode);
    EXPECT_FLOAT_EQ(window->chartView()->m_distance, c.distance);
    for (int id : {1058, 1064, 1059}) EXPECT_EQ(enabled(id), c.trianglesEnabled) << c.button << " " << id;
    EXPECT_EQ(enabled(1068), c.trianglesEnabled) << c.button;
    EXPECT_EQ(enabled(1071), c.trianglesEnabled) << c.button;
  }
  // "CIE1976 1D" brings the class counts of the region up to date.
  QTest::mouseClick(at(1019), Qt::LeftButton);
  // The classes must add up to the whole frame, so each pixel is counted in one class.
  int classes = 0;
  for (int n : window->chartData().m_lumaBins) classes += n;
  EXPECT_EQ(classes, kWidth * kHeight);
}

// The boxes start ticked, so the first click clears the flag and the second sets it again. The
// member pointer lets one loop check three different flags.
TEST_F(ViewDlgTest, TriangleBoxesSwitchTheTriangles) {
  struct Case {
    int id;
    std::int32_t ChartData::*flag;
  };
  for (const Case& c : {Case{1058, &ChartData::m_show709}, Case{1064, &ChartData::m_showP3},
                        Case{1059, &ChartData::m_show2020}}) {
    QTest::mouseClick(at(c.id), Qt::LeftButton);
    EXPECT_EQ(window->chartData().*c.flag, 0) << c.id;
    QTest::mouseClick(at(c.id), Qt::LeftButton);
    EXPECT_EQ(window->chartData().*c.flag, 1) << c.id;
  }
}

// Calls the state handler directly with a made-up screen size, so the expected numbers do not
// depend on the window manager or the real display.
TEST_F(ViewDlgTest, MaximiseLaysOutAtScreenSizeAndRestoreAt1920x1080) {
  window->windowStateChanged(Qt::WindowMaximized, QSize(2560, 1440));
  EXPECT_EQ(window->layoutWidth(), 2560);
  // 1280 - 128 - 80 = 1072 pixels.
  EXPECT_EQ(at(1060)->geometry().width(), 2560 / 2 - 2560 / 20 - 2560 / 32);
  EXPECT_EQ(window->chartView()->geometry(), QRect(1280, 0, 1280, 720));
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(window->maximizedOnce());
  // The preview follows the layout: client x 100 is preview column trunc(0.75 * 100).
  QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, {100, 100});
  // The 960 preview columns are spread over 1280 client pixels, and 100 * 960 / 1280 = 75.
  EXPECT_EQ(window->selectionStart(), QPoint(75, 75));
  QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, {100, 100});

  window->windowStateChanged(Qt::WindowNoState, QSize(2560, 1440));
  EXPECT_EQ(window->layoutWidth(), 1920);
  EXPECT_EQ(at(1060)->geometry(), QRect(5, 560, 804, 30));
  EXPECT_EQ(window->chartView()->geometry(), QRect(960, 0, 960, 540));
  // The flag set by maximising must go again on restore, and the window must still be visible
  // after its flags have changed.
  EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(window->isVisible());

  // Minimised and restored later: laid out at 1920 x 1080 again.
  window->layoutControls(1000, 600);
  window->windowStateChanged(Qt::WindowMinimized, QSize(2560, 1440));
  // Minimising leaves the layout alone: 500 - 50 - 31 = 419 pixels, still from the 1000 x 600
  // layout. The restore that follows lays it out again.
  EXPECT_EQ(at(1060)->geometry().width(), 1000 / 2 - 1000 / 20 - 1000 / 32);
  window->windowStateChanged(Qt::WindowNoState, QSize(2560, 1440));
  EXPECT_EQ(at(1060)->geometry(), QRect(5, 560, 804, 30));
}

// The mouse over the preview reads the frame pixel under it from the planes; Ctrl+click
// pins up to four pixels, whose readings follow the frame shown.
TEST_F(ViewDlgTest, InspectorReadsThePixelUnderTheMouseAndPinsFour) {
  QTest::mouseMove(window.get(), {400, 300});
  // The second XYZ plane holds the luminance Y, stored row by row from the top, so the expected
  // text is built from the same value the window reads.
  const float* yPlane = window->chartData().m_xyzPlane[1];
  const QString line = window->inspectorText();
  EXPECT_TRUE(line.startsWith(QStringLiteral("(400, 300)  R "))) << line.toStdString();
  EXPECT_TRUE(line.contains(QStringLiteral("Y %1 cd/m2").arg(yPlane[400 + 300 * kWidth], 0, 'f', 2)))
      << line.toStdString();
  EXPECT_TRUE(line.contains(QStringLiteral("inside BT.709")));
  // The saturated block at the top left is outside both gamuts.
  QTest::mouseMove(window.get(), {150, 50});
  // Column 150 in row 50 is in the green part of the colour block.
  EXPECT_TRUE(window->inspectorText().endsWith(QStringLiteral("outside BT.709, outside DCI-P3")));
  // Off the preview: no reading.
  QTest::mouseMove(window.get(), {1200, 300});
  EXPECT_TRUE(window->inspectorText().isEmpty());

  // Pins columns 10 to 14. The fifth pin drops the oldest, column 10, so column 11 moves to the
  // front.
  for (int k = 0; k < 5; ++k) QTest::mouseClick(window.get(), Qt::LeftButton, Qt::ControlModifier, {10 + k, 400});
  ASSERT_EQ(window->pinnedPixels().size(), 4u);
  EXPECT_EQ(window->pinnedPixels().front(), QPoint(11, 400));  // the first went
  EXPECT_FALSE(window->selecting());                             // a pin starts no selection
  const QString before = window->inspectorText();
  EXPECT_TRUE(before.startsWith(QStringLiteral("1: (11, 400)"))) << before.toStdString();
  // Four readings on separate lines have three line breaks between them.
  EXPECT_EQ(before.count(QLatin1Char('\n')), 3);
  // The pins keep their positions when the frame changes, so the text must differ while its start
  // stays the same.
  QTest::mouseClick(at(1015), Qt::LeftButton);  // "Next": brighter by a tenth, the readings follow
  EXPECT_TRUE(paintedWhen([&] { return window->inspectorText() != before; }));
  EXPECT_TRUE(window->inspectorText().startsWith(QStringLiteral("1: (11, 400)")));
}

// Every control, the preview and the chart view inside the window, and the window
// inside the area it was fitted to.
void expectWholeWindowInside(ViewDlg& window, QRect area) {
  // Built from the layout's own size, which is compared with the real window size below, so a
  // resize that did not follow the layout is noticed.
  const QRect client(0, 0, window.layoutWidth(), window.layoutHeight());
  EXPECT_TRUE(area.contains(QRect(window.pos(), window.size()))) << window.pos().x() << "," << window.pos().y();
  EXPECT_EQ(window.size(), client.size());
  EXPECT_TRUE(client.contains(window.previewRect()));
  EXPECT_TRUE(client.contains(window.chartView()->geometry()));
  for (QObject* child : window.children()) {
    auto* w = qobject_cast<QWidget*>(child);
    // The controls are recognised by their object names, which are their numbers. Hidden children
    // such as the placeholder and children that are windows of their own take no part in the
    // layout.
    if (w == nullptr || w->objectName().isEmpty() || w->isHidden() || w->isWindow()) continue;
    EXPECT_TRUE(client.contains(w->geometry())) << w->objectName().toStdString();
  }
}

// The 1920 x 1080 layout kept at a 1920 x 1080 area and scaled uniformly on any other
// screen, never cropped; maximise and restore come back to the fitted size.
TEST_F(ViewDlgTest, FitsTheScreenItOpensOn) {
  // The largest 16:9 size in each area, fractions dropped. 1366 x 768 is limited by its height:
  // 768 * 16 / 9 = 1365.3. 1440 x 900 is limited by its width: 1440 * 9 / 16 = 810. With 1048 rows
  // left the width is 1863.
  const struct {
    QRect area;
    int width, height;
  } cases[] = {
      {QRect(0, 0, 1366, 768), 1365, 768},   {QRect(0, 0, 1280, 720), 1280, 720},
      {QRect(0, 0, 1440, 900), 1440, 810},   {QRect(0, 0, 3840, 2160), 3840, 2160},
      {QRect(0, 0, 1920, 1080), 1920, 1080}, {QRect(0, 0, 1920, 1048), 1863, 1048},  // a panel below
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.area.width() << "x" << c.area.height());
    window->fitToScreen(c.area);
    EXPECT_EQ(window->startWidth(), c.width);
    EXPECT_EQ(window->startHeight(), c.height);
    EXPECT_EQ(window->layoutWidth(), c.width);
    EXPECT_EQ(window->controlFont().pixelSize(), c.height / 60);
    EXPECT_EQ(window->chartView()->geometry(), QRect(c.width / 2, 0, c.width / 2, c.height / 2));
    // Each term is divided separately and loses its own fraction. At 1365 x 768 this gives x = 226
    // + 40 + 7 = 273, y = 384 + 28 + 21 = 433, a width of 133 and a height of 21.
    EXPECT_EQ(at(1014)->geometry(), QRect(2 * (c.width / 12) + 2 * (c.width / 68) + c.width / 192,
                                          c.height / 2 + c.height / 27 + c.height / 36, c.width / 12 + c.width / 68,
                                          c.height / 36));
    expectWholeWindowInside(*window, c.area);
    // After maximise and restore the window must return to the size fitted to this area, not to a
    // fixed 1920 x 1080.
    window->windowStateChanged(Qt::WindowMaximized, c.area.size());
    window->windowStateChanged(Qt::WindowNoState, c.area.size());
    EXPECT_EQ(window->layoutWidth(), c.width);
    expectWholeWindowInside(*window, c.area);
  }
  // The layout of the dialog itself at 1920 x 1080, and the mouse on the scaled preview.
  window->fitToScreen(QRect(0, 0, 1366, 768));
  QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, {341, 192});
  // The scale uses the exact half width 682.5, which gives 479.6 and so column 479. A half width
  // cut to 682 would give 480.
  EXPECT_EQ(window->selectionStart(), QPoint(479, 270));  // trunc(960 / 682.5 * 341), trunc(540 / 384 * 192)
  QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, {341, 192});
  window->fitToScreen(QRect(0, 0, 1920, 1080));
  EXPECT_EQ(at(1060)->geometry(), QRect(5, 560, 804, 30));
}

// On the display the tests run on, start-up fitted the window to the screen.
TEST_F(ViewDlgTest, StartUpFitsTheScreen) {
  const QRect area = window->screen()->availableGeometry();
  const LayoutSize fit = viewDlgFitSize(area.width(), area.height());
  EXPECT_EQ(window->startWidth(), fit.width);
  EXPECT_EQ(window->startHeight(), fit.height);
  expectWholeWindowInside(*window, area);
}

// At any device pixel ratio (the ctest entry view_dlg_test_dpr2 runs this and the test
// above with QT_SCALE_FACTOR=2) the preview fills its rectangle at the screen's own
// pixels: each drawn pixel shows the preview sample under it (within its neighbours, as
// the stretch may round either way), over the grey ramp, the band and the middle.
TEST_F(ViewDlgTest, ThePreviewFillsItsRectangleAtTheScreensPixels) {
  QTest::qWait(50);
  const QRect rect = window->previewRect();
  const QImage shot = window->grab(rect).toImage();
  const qreal ratio = window->devicePixelRatioF();
  ASSERT_EQ(shot.width(), qRound(rect.width() * ratio));
  ASSERT_EQ(shot.height(), qRound(rect.height() * ratio));
  const std::uint8_t* buffer = window->previewBuffer();
  ASSERT_NE(buffer, nullptr);
  for (const QPointF at : {QPointF(0.25, 0.5), QPointF(0.5, 0.5), QPointF(0.75, 0.5), QPointF(0.5, 0.97)}) {
    const int x = static_cast<int>(at.x() * shot.width());
    const int y = static_cast<int>(at.y() * shot.height());
    const int column = x * kPreviewWidth / shot.width();
    const int row = y * kPreviewHeight / shot.height();  // from the top; the buffer's rows run upwards
    const QColor shown = shot.pixelColor(x, y);
    int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
    for (int r = std::max(0, row - 1); r <= std::min(kPreviewHeight - 1, row + 1); ++r) {
      for (int c = std::max(0, column - 1); c <= std::min(kPreviewWidth - 1, column + 1); ++c) {
        const std::uint8_t* bgr = buffer + (kPreviewHeight - 1 - r) * kPreviewRowBytes + c * 3;
        for (int k = 0; k < 3; ++k) {
          low[k] = std::min<int>(low[k], bgr[k]);
          high[k] = std::max<int>(high[k], bgr[k]);
        }
      }
    }
    SCOPED_TRACE(::testing::Message() << "ratio " << ratio << " at " << x << ", " << y);
    const int value[3] = {shown.blue(), shown.green(), shown.red()};
    for (int k = 0; k < 3; ++k) {
      EXPECT_GE(value[k], low[k]) << k;
      EXPECT_LE(value[k], high[k]) << k;
    }
    EXPECT_GT(high[0], 0);  // the picture, not a bar
  }
}

// A restore counts only after an earlier maximise. Here there was none, so the 1000 x 600 layout
// and its 419 pixel slider stay.
TEST_F(ViewDlgTest, RestoreWithoutMaximiseChangesNothing) {
  window->layoutControls(1000, 600);
  window->windowStateChanged(Qt::WindowNoState, QSize(2560, 1440));
  EXPECT_EQ(at(1060)->geometry().width(), 1000 / 2 - 1000 / 20 - 1000 / 32);
  EXPECT_FALSE(window->maximizedOnce());
}

// Closing gives up the driver, the preview buffer, the masks and the display planes and leaves
// null pointers behind. That makes a further release harmless, whether called here or when the
// fixture destroys the window.
TEST_F(ViewDlgTest, ClosingReleasesOnce) {
  window->close();
  EXPECT_EQ(window->driver(), nullptr);
  EXPECT_EQ(window->previewBuffer(), nullptr);
  EXPECT_EQ(window->chartData().m_outside709Mask, nullptr);
  EXPECT_EQ(window->displayPlanes()[0], nullptr);
  window->releaseViewer();  // a second run does nothing
  EXPECT_EQ(window->driver(), nullptr);
}

// A window that was shown but never initialised has no frame, yet it still receives paint events.
// The controls exist from construction, so one can be looked up here.
TEST_F(ViewDlgTest, WithoutADisplayFrameThePaintDrawsNothing) {
  ViewDlg bare(&settings);  // built, never initialised
  bare.resize(1920, 1080);
  bare.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bare));
  // Gives the paint event time to arrive before the buffer is checked.
  QTest::qWait(20);
  EXPECT_EQ(bare.previewBuffer(), nullptr);
  EXPECT_EQ(bare.control(1060)->objectName(), QStringLiteral("1060"));
  bare.close();
}

}  // namespace

namespace {

// A window over one EXR picture of w x h with a horizontal ramp.
std::unique_ptr<ViewDlg> windowOver(const korvane::testing::TempDir& dir, int w, int h, SequenceSettings& settings) {
  std::vector<float> r(static_cast<std::size_t>(w) * h), g(r.size()), b(r.size());
  // The ramp starts at 0.05, not at 0, so even its darkest column paints a value above black, and
  // it rises towards the right edge.
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = g[i] = b[i] = 0.05f + 0.5f * static_cast<float>(i % w) / w;
  char name[64];
  std::snprintf(name, sizeof name, "fit_%dx%d_%05d.exr", w, h, 0);
  fixtures::writeExrRgb(dir.file(name), w, h, r, g, b, {}, fixtures::ExrPixel::Half);
  // The doubled percent sign leaves %05d in the text for the sequence pattern, so 640 x 360 gives
  // fit_640x360_%05d.exr, which matches the file numbered 00000 written above.
  std::snprintf(name, sizeof name, "fit_%dx%d_%%05d.exr", w, h);
  parse(settings, {"-p", "SourceFile=" + dir.file(name), "-p", "NumberOfFrames=1"});
  auto window = std::make_unique<ViewDlg>(&settings);
  window->initialize();
  window->show();
  return window;
}

}  // namespace

// Pictures smaller and larger than the preview are shown whole, and a drag over them
// selects the frame pixels under the mouse.
TEST(ViewDlgFit, DragOverAFittedPictureSelectsThePixelsUnderIt) {
  // This test has no fixture, so it makes the same checks and preparations in the same order
  // itself.
  KORVANE_REQUIRE_DISPLAY();
  setChartSurfaceFormat();
  korvane::testing::testApplication(true);
  const struct {
    int w, h;
  } cases[] = {{640, 360}, {1280, 720}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    korvane::testing::TempDir dir;
    SequenceSettings settings{};
    auto window = windowOver(dir, c.w, c.h, settings);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The whole preview: the whole frame, nothing left black.
    QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, {0, 0});
    // Ends on the last preview pixel. For a width of 1280, 959 * 1280 / 960 alone truncates to
    // 1278, yet the region must still reach the full 1280.
    QTest::mouseMove(window.get(), {959, 539});
    QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, {959, 539});
    // Points at the window's own array, so after the second drag the same pointer shows the new
    // region.
    const std::int32_t* roi = window->roiRect();
    EXPECT_EQ(std::vector<int>(roi, roi + 4), (std::vector<int>{0, 0, c.w, c.h}));
    EXPECT_EQ(controlText(window->control(1031)), QString::number(c.w * c.h));
    // A part of it: client (x, y) is frame (x * w / 960, y * h / 540).
    QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, {300, 150});
    QTest::mouseMove(window.get(), {600, 450});
    QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, {600, 450});
    // For 640 x 360 this is 200, 100, 400, 300, so the region array ends at 401 and 301. For 1280
    // x 720 it is 400, 200, 800, 600.
    const int left = 300 * c.w / 960, top = 150 * c.h / 540, right = 600 * c.w / 960, bottom = 450 * c.h / 540;
    EXPECT_EQ(std::vector<int>(roi, roi + 4), (std::vector<int>{left, top, right + 1, bottom + 1}));
    EXPECT_EQ((QStringList{controlText(window->control(1027)), controlText(window->control(1028)),
                           controlText(window->control(1029)), controlText(window->control(1030))}),
              (QStringList{QString::number(left), QString::number(top), QString::number(right),
                           QString::number(bottom)}));
    int counted = 0;
    for (int n : window->chartData().m_nitCount) counted += n;
    // The corners are inclusive: 201 * 201 = 40401 pixels for the small picture and 401 * 401 =
    // 160801 for the large one.
    EXPECT_EQ(counted, (right - left + 1) * (bottom - top + 1));
    // The preview shows the picture to its last pixel: the ramp's brightest column.
    window->repaint(window->previewRect());
    ASSERT_TRUE(korvane::testing::waitFor([&] { return window->previewBuffer() != nullptr; }, 3000));
    const std::uint8_t* last = window->previewBuffer() + 959 * 3;  // bottom row, last column
    // The buffer starts with the bottom row, so this is the darkest column of the ramp and the
    // other pointer its brightest. Byte 2 of a pixel is red.
    const std::uint8_t* first = window->previewBuffer();
    EXPECT_GT(last[2], first[2]);
    EXPECT_GT(first[2], 0);
    // The window goes first, while its settings and the directory with its picture still exist.
    window.reset();
  }
}
