/*
 * Builds the main window from a control table, starts a converting driver on the sequence and
 * tears both down again. The constructor makes and wires the widgets; initialize() then creates
 * the driver, fills the controls, points m_chartData at the driver's planes and starts the chart
 * view on it. showFrame() is the path from m_nextFrame to the screen: it converts the frame under
 * m_frameLock, refreshes statistics and slider, then draws chart and preview. Playback, analysis
 * and timeline scan must stop before releaseViewer() drops the driver, planes and masks.
 */
#include "ui/view_dlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <cstdio>
#include <new>

#include "analysis/frame_statistics.h"
#include "analysis/region_statistics.h"
#include "charts/opengl_control.h"
#include "convert/hdr_convert.h"
#include "core/fatal_error.h"
#include "ui/color_button.h"
#include "ui/control_ids.h"
#include "ui/goto_dlg.h"
#include "ui/opengl_full_screen_dlg.h"
#include "ui/sequence_files.h"
#include "ui/toolkit.h"
#include "ui/track_bar.h"
#include "ui/view_dlg_layout.h"

namespace korvane {

namespace {

// Keys the frame slider moves itself by.
bool movesSlider(int key) {
  // Left and Right are left out on purpose of this test: eventFilter() has a branch of its own for
  // them, which acts on press and release alike.
  return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown ||
         key == Qt::Key_Home || key == Qt::Key_End;
}

// Timer period of the chart inside this window, 20 ticks a second; the full-screen view runs on a
// shorter period of its own.
constexpr int kChartPeriodMs = 50;

// Controls that keep the dialog's default font.
bool keepsDefaultFont(int id) {
  switch (id) {
    case IDC_CHART_FRAME:
    case IDC_COLOR_709:
    case IDC_COLOR_P3:
    case IDC_COLOR_RANGE:
    case IDC_NIT_MIN_SLIDER:
    case IDC_NIT_MAX_SLIDER:
    case IDC_LABEL_MIN:
    case IDC_LABEL_MAX:
      return true;
    default:
      return false;
  }
}

OverlayColor toOverlay(const QColor& c) {
  return {static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
          static_cast<std::uint8_t>(c.blue())};
}

std::uint8_t* newMask(std::int64_t size) {
  // The trailing () zeroes the array, so a new mask marks no pixel. The nothrow form returns null
  // instead of throwing, which lets the message below name the size. The caller owns the array and
  // gives it back through freeArray().
  auto* mask = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]();
  if (!mask) {
    std::fprintf(stderr, "Cannot allocate the %lld bytes of a frame mask.\n", static_cast<long long>(size));
    std::fflush(stderr);
    throw FatalError(-1);
  }
  return mask;
}

template <class T>
void freeArray(T*& p) {
  // Setting the pointer to null makes a second call harmless, which matters because closeViewer()
  // can run from closeEvent() and again from the destructor.
  delete[] p;
  p = nullptr;
}

}  // namespace

// The order counts: connectControls() looks the widgets up by id, so they must exist by then. The
// filter sits on the application and therefore sees events of other windows too; eventFilter() has
// to sort them out.
ViewDlg::ViewDlg(SequenceSettings* settings, QWidget* parent) : QWidget(parent), m_settings(settings) {
  createControls();
  connectControls();
  createLightTimeline();
  qApp->installEventFilter(this);
}

ViewDlg::~ViewDlg() {
  // The filter goes first, so that events caused by the teardown no longer enter eventFilter().
  qApp->removeEventFilter(this);
  closeViewer();
  // The chart view reads m_chartData, which goes before the children do.
  delete m_chartView;
  m_chartView = nullptr;
}

// Makes one widget per table entry, in table order, and files it in m_controls under its id.
// Nothing is placed here; positions and fonts come later from layoutControls().
void ViewDlg::createControls() {
  for (std::size_t i = 0; i < kViewDlgControlCount; ++i) {
    const ControlTemplate& t = kViewDlgControls[i];
    const QString caption = QString::fromLatin1(t.caption);
    QWidget* w = nullptr;
    switch (t.kind) {
      // The frame is never drawn; it serves as a movable rectangle. initialize() reads the
      // geometry of IDC_CHART_FRAME to place the chart view.
      case ControlKind::HiddenFrame: {
        auto* frame = new QFrame(this);
        frame->hide();
        w = frame;
        break;
      }
      case ControlKind::TrackBar:
        w = new TrackBar(this);
        break;
      case ControlKind::DigitEdit: {
        auto* edit = new QLineEdit(this);
        // Typing is restricted to digits; values set by the window may carry a sign.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        w = edit;
        break;
      }
      // No read-only state is set here in spite of the kind's name; setUpControls() sets it by id.
      case ControlKind::ReadOnlyEdit:
      case ControlKind::ScrollingEdit: {
        auto* edit = new QLineEdit(this);
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        w = edit;
        break;
      }
      case ControlKind::ReadOnlyText: {
        auto* edit = new QLineEdit(this);
        edit->setFrame(false);
        w = edit;
        break;
      }
      case ControlKind::MultiLineEdit: {
        auto* text = new QPlainTextEdit(this);
        // Long lines (an input name without spaces) wrap anywhere rather than run out of sight.
        text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        w = text;
        break;
      }
      case ControlKind::PushButton: {
        auto* button = new QPushButton(caption, this);
        // Enter never presses a button of this window.
        button->setAutoDefault(false);
        button->setDefault(false);
        w = button;
        break;
      }
      case ControlKind::GroupBox:
        w = new QGroupBox(caption, this);
        break;
      case ControlKind::Label:
        w = new QLabel(caption, this);
        break;
      case ControlKind::CheckBox:
        w = new QCheckBox(caption, this);
        break;
      case ControlKind::ColorButton:
        w = new ColorButton(this);
        break;
      case ControlKind::ProgressBar: {
        auto* bar = new QProgressBar(this);
        bar->setTextVisible(false);
        w = bar;
        break;
      }
    }
    // The id in decimal doubles as the object name, so a widget can also be found through Qt's own
    // lookup.
    w->setObjectName(QString::number(t.id));
    m_controls[t.id] = w;
  }
  // Group boxes lie behind the controls they frame.
  for (std::size_t i = 0; i < kViewDlgControlCount; ++i) {
    if (kViewDlgControls[i].kind == ControlKind::GroupBox) m_controls[kViewDlgControls[i].id]->lower();
  }
  m_frameSlider = control<TrackBar>(IDC_FRAME_SLIDER);
  m_minNitSlider = control<TrackBar>(IDC_NIT_MIN_SLIDER);
  m_maxNitSlider = control<TrackBar>(IDC_NIT_MAX_SLIDER);
  m_progress = control(IDC_PROGRESS);
  m_color709Button = control<ColorButton>(IDC_COLOR_709);
  m_colorP3Button = control<ColorButton>(IDC_COLOR_P3);
  m_colorRangeButton = control<ColorButton>(IDC_COLOR_RANGE);
}

void ViewDlg::connectControls() {
  const std::pair<int, int> charts[] = {
      {IDC_CIE1931, 0}, {IDC_CIE1976_1D, 1}, {IDC_CIE1976_2D, 2}, {IDC_CIE1976_3D, 3}};
  for (const auto& [id, mode] : charts) {
    // The mode is copied into a capture of its own, because before C++20 a lambda cannot capture a
    // structured binding by name.
    connect(control<QPushButton>(id), &QPushButton::clicked, this, [this, m = mode] { selectChart(m); });
  }
  for (int id : {IDC_TRIANGLE_709, IDC_TRIANGLE_P3, IDC_TRIANGLE_2020}) {
    // clicked() comes from the user's action and not from setChecked(), so the initial states set
    // in setUpControls() do not run these handlers.
    connect(control<QCheckBox>(id), &QCheckBox::clicked, this, [this, id] { triangleClicked(id); });
  }
  for (int id : {IDC_OUT_OF_RANGE_709, IDC_OUT_OF_RANGE_P3}) {
    connect(control<QCheckBox>(id), &QCheckBox::clicked, this, [this, id] { outOfRangeClicked(id); });
  }
  connect(control<QCheckBox>(IDC_OVERLAY_RANGE), &QCheckBox::clicked, this, [this] { overlayRangeClicked(); });
  for (int id : {IDC_COLOR_709, IDC_COLOR_P3, IDC_COLOR_RANGE}) {
    connect(control<ColorButton>(id), &ColorButton::colorChosen, this, [this, id] { overlayColorChosen(id); });
  }
  connect(m_minNitSlider, &TrackBar::positionChanged, this, &ViewDlg::lowerLimitFeedback);
  connect(m_maxNitSlider, &TrackBar::positionChanged, this, &ViewDlg::upperLimitFeedback);
  connect(control<QPushButton>(IDC_APPLY), &QPushButton::clicked, this, [this] { applyRange(); });
  // Moving the bar and ending the move are separate: positionChanged gives feedback along the way,
  // while released, which comes once per mouse press, calls the handler that shows the frame
  // reached.
  connect(m_frameSlider, &TrackBar::positionChanged, this, &ViewDlg::frameSliderFeedback);
  connect(m_frameSlider, &TrackBar::released, this, &ViewDlg::frameSliderReleased);
  const std::pair<int, void (ViewDlg::*)()> commands[] = {
      {IDC_NEXT, &ViewDlg::nextFrameClicked},
      {IDC_PREV, &ViewDlg::prevFrameClicked},
      {IDC_PLAY, &ViewDlg::play},
      {IDC_PAUSE, &ViewDlg::pause},
      {IDC_STOP, &ViewDlg::stopPlayback},
      {IDC_START_ANALYSIS, &ViewDlg::startAnalysis},
      {IDC_END_ANALYSIS, &ViewDlg::endAnalysis},
      {IDC_FULL, &ViewDlg::openFullScreen},
  };
  for (const auto& [id, command] : commands) {
    connect(control<QPushButton>(id), &QPushButton::clicked, this, command);
  }
}

QWidget* ViewDlg::control(int id) const {
  const auto it = m_controls.find(id);
  // An id that was not in the table gives null.
  return it == m_controls.end() ? nullptr : it->second;
}

void ViewDlg::setEnabledIds(std::initializer_list<int> ids, bool enabled) {
  // The result of control() is used directly, so the ids passed must be ones createControls() has
  // made.
  for (int id : ids) control(id)->setEnabled(enabled);
}

// Second stage of the set-up, run once the window exists. The driver is initialised before the
// controls read the frame range, and setUpSequence() fills m_chartData before the chart view and
// its timer start reading it.
void ViewDlg::initialize() {
  // 1-2
  setWindowTitle(QString::fromLatin1(kViewerCaption));
  setWindowIcon(QApplication::windowIcon());
  fitToScreen(availableArea());
  // 9, before the controls: a video file counts its own pictures when it is opened.
  HDRConvert* driver = createHDRConvert(*m_settings);
  // The refusal throws, so the code below can rely on a driver being there.
  if (!driver) refuseUnconvertibleInput(*m_settings);
  m_driver = driver;
  // Copied before init(), so it holds the settings as they stood before the driver opened the
  // input.
  m_givenSettings = *m_settings;
  m_driver->init(*m_settings);
  setUpControls();
  setUpSequence();
  // 14, 16
  const QRect chartRect = control(IDC_CHART_FRAME)->geometry();
  // The view keeps working on this window's m_chartData and mutex, so it has to be deleted before
  // those members go; the destructor sees to that.
  m_chartView = new OpenGLControl(this, &m_chartData, &m_frameLock);
  m_chartView->resetView(0);
  m_chartView->createChartWindow(chartRect);
  m_chartView->startChartTimer(kChartPeriodMs);
  createFileMenu();
  createInspector();
}

void ViewDlg::refuseUnconvertibleInput(const SequenceSettings& s) {
  std::fprintf(stderr,
               "The input \"%s\" cannot be shown: the viewer converts OpenEXR (.exr), TIFF (.tif, .tiff) "
               "and DPX (.dpx) sequences, raw (.yuv, .rgb) files and video files only.\n",
               s.m_inputFile.m_name);
  // Flushed before the throw, so the message is out whatever the handler of the error does next.
  std::fflush(stderr);
  throw FatalError(1);
}

void ViewDlg::setUpControls() {
  const SequenceSettings& s = *m_settings;
  // 3
  for (int id : {IDC_ROI_LEFT, IDC_ROI_TOP, IDC_ROI_RIGHT, IDC_ROI_BOTTOM, IDC_ROI_PIXELS, IDC_LAST_FRAME}) {
    control<QLineEdit>(id)->setReadOnly(true);
  }
  control<QPlainTextEdit>(IDC_INFO_TEXT)->setReadOnly(true);
  control(IDC_INFO_TEXT)->setToolTip(QString::fromLocal8Bit(s.m_inputFile.m_name));

  // 4
  control<QCheckBox>(IDC_OUT_OF_RANGE_709)->setChecked(false);
  m_color709Button->setColor(QColor(255, 255, 102));
  // The overlay colour is read back from the button, so swatch and tint start out equal.
  m_overlayColor709 = toOverlay(m_color709Button->color());
  control<QCheckBox>(IDC_OUT_OF_RANGE_P3)->setChecked(false);
  m_colorP3Button->setColor(QColor(153, 255, 153));
  m_overlayColorP3 = toOverlay(m_colorP3Button->color());
  m_colorRangeButton->setColor(QColor(255, 255, 255));
  m_overlayColorRange = toOverlay(m_colorRangeButton->color());
  control<QCheckBox>(IDC_OVERLAY_RANGE)->setChecked(false);
  for (int id : {IDC_TRIANGLE_709, IDC_TRIANGLE_P3, IDC_TRIANGLE_2020}) control<QCheckBox>(id)->setChecked(true);

  // 5-6
  setControlInt(control(IDC_START_FRAME), s.m_firstFrame);
  setControlInt(control(IDC_END_FRAME), s.m_lastFrame);
  control(IDC_END_ANALYSIS)->setEnabled(false);
  static_cast<QProgressBar*>(m_progress)->setRange(0, kTimeSectionProgressEnd);

  // 7-8; a track bar reports its first drawing, which fills the fields that follow it.
  m_frameSlider->setup(s.m_firstFrame, s.m_lastFrame, s.m_firstFrame, 1, 1, 10);
  // setup() blocks the bar's signals, so the feedback method is called by hand; the same holds for
  // the two limit bars below.
  frameSliderFeedback(m_frameSlider->value());
  setEnabledIds({IDC_NIT_MIN_SLIDER, IDC_NIT_MAX_SLIDER, IDC_NIT_MIN_EDIT, IDC_NIT_MAX_EDIT, IDC_APPLY}, false);
  m_minNitSlider->setup(0, 10000, 100, 1, 1, 1);
  m_maxNitSlider->setup(0, 10000, 10000, 1, 1, 1);
  lowerLimitFeedback(m_minNitSlider->value());
  upperLimitFeedback(m_maxNitSlider->value());
}

void ViewDlg::setUpSequence() {
  SequenceSettings& s = *m_settings;
  // 9: the first frame of the initialised driver.
  if (FrameStatistics* stats = m_driver->convertFrame(s, s.m_firstFrame)) {
    setControlText(control(IDC_INFO_TEXT), QString::fromStdString(formatInfoText(*stats)));
    m_chartData.m_minLuminance = stats->m_minLuminance;
    m_chartData.m_maxLuminance = stats->m_maxLuminance;
    m_nextFrame = s.m_firstFrame + 1;
  }

  // 10
  Frame* display = m_driver->getDisplayFrame();
  Frame* xyz = m_driver->getXYZFrame();
  Frame* yupvp = m_driver->getYUpVpFrame();
  // The plane pointers are borrowed from the driver's frames, not copied. They are valid as long
  // as the driver is, and releaseViewer() clears them with it.
  for (int c = 0; c < 3; ++c) {
    m_displayPlane[c] = display->m_dataPlane[c];
    m_chartData.m_xyzPlane[c] = xyz->m_floatPlane[c];
    m_chartData.m_yupvpPlane[c] = yupvp->m_floatPlane[c];
  }

  // 11
  const int w = s.m_sourceFormat.m_width[0];
  const int h = s.m_sourceFormat.m_height[0];
  // The region is stored as left, top, right, bottom with the right and bottom ends exclusive,
  // whereas showRegionFields() gets inclusive corners. A 1920 x 1080 frame gives 0, 0, 1920, 1080
  // here and (0, 0), (1919, 1079) there.
  m_roiRect[0] = 0;
  m_roiRect[1] = 0;
  m_roiRect[2] = w;
  m_roiRect[3] = h;
  m_chartData.m_frameWidth = w;
  m_chartData.m_frameHeight = h;
  // Both pointers lead into m_roiRect, elements 0-1 and 2-3, so a later change of the rectangle
  // shows in m_chartData without another assignment.
  m_chartData.m_roiStart = &m_roiRect[0];
  m_chartData.m_roiEnd = &m_roiRect[2];
  showRegionFields(QPoint(0, 0), QPoint(w - 1, h - 1));

  // 13
  const std::int64_t pixels = static_cast<std::int64_t>(w) * h;
  // The old pointers are overwritten, so masks of an earlier sequence must have been freed before
  // this point.
  m_chartData.m_outside709Mask = newMask(pixels);
  m_chartData.m_outsideP3Mask = newMask(pixels);
  m_chartData.m_rangeMask = newMask(pixels);

  // 15
  {
    std::lock_guard<std::mutex> lock(m_frameLock);
    updateNitCount(m_chartData);
  }
  bumpChart();
  setWindowTitle(sequenceCaption(s));
  // The strip scans the sequence now shown, with a driver of its own.
  restartTimelineScan();
}

void ViewDlg::layoutControls(int W, int H) {
  // A maximised window already covers the screen, and moving it would end the maximised
  // state under most window managers. Otherwise the client area is W x H: the layout
  // covers it to the last pixel, and fitToScreen has left room for the frame.
  if (!(windowState() & Qt::WindowMaximized)) {
    move(m_screenOrigin);
    resize(W, H);
  }

  m_font = dialogFont(viewDlgFontHeight(H));
  // The controls that keep the dialog's font get it scaled with the layout, as the rest.
  QFont defaultFont = QApplication::font();
  // A font sized in pixels reports a point size of -1 and is left alone. Otherwise the size
  // follows the height: 9 points at 1080 rows become 18 at 2160.
  if (H != 1080 && defaultFont.pointSizeF() > 0) defaultFont.setPointSizeF(defaultFont.pointSizeF() * H / 1080.0);
  ControlPlacement placements[kPlacedControlCount];
  viewDlgPlacements(W, H, placements);
  for (const ControlPlacement& p : placements) {
    QWidget* w = control(p.id);
    w->setFont(keepsDefaultFont(p.id) ? defaultFont : m_font);
    w->setGeometry(p.x, p.y, p.w, p.h);
  }
  placeExtras(W, H);
  placeLightTimeline(W, H);
}

// Switches between the layout for the whole screen and the one for the start size. A minimised
// window keeps the layout it has.
void ViewDlg::windowStateChanged(Qt::WindowStates state, QSize screen) {
  if (m_inStateChange || (state & Qt::WindowMinimized)) return;
  // setWindowFlag() and show() below can bring further state changes through changeEvent(); the
  // flag turns those nested calls away.
  m_inStateChange = true;
  if (state & Qt::WindowMaximized) {
    m_layoutWidth = screen.width();
    m_layoutHeight = screen.height();
    layoutControls(m_layoutWidth, m_layoutHeight);
    if (m_chartView) {
      // The chart view is not in the placement table, so it is placed here in the top right
      // quarter: on a 1920 x 1080 screen at x 960, y 0, 960 wide and 540 high.
      m_chartView->setGeometry(m_layoutWidth / 2, 0, m_layoutWidth / 2, m_layoutHeight / 2);
      m_chartView->update();
    }
    if (!(windowFlags() & Qt::WindowStaysOnTopHint)) {
      // Changing the flags hides a shown window; it comes back in the same state.
      const bool shown = isVisible();
      setWindowFlag(Qt::WindowStaysOnTopHint, true);
      if (shown) show();
    }
    update();
    m_maximized = true;
  } else if (m_maximized && !(state & Qt::WindowFullScreen)) {
    m_layoutWidth = m_startWidth;
    m_layoutHeight = m_startHeight;
    layoutControls(m_startWidth, m_startHeight);
    if (m_chartView) {
      m_chartView->setGeometry(m_startWidth / 2, 0, m_startWidth / 2, m_startHeight / 2);
      m_chartView->update();
    }
    if (windowFlags() & Qt::WindowStaysOnTopHint) setWindowFlag(Qt::WindowStaysOnTopHint, false);
    // Dropping the stay-on-top flag hides the window, so it has to be shown again.
    show();
    update();
  }
  m_inStateChange = false;
}

void ViewDlg::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    windowStateChanged(windowState(), s ? s->size() : QSize(m_startWidth, m_startHeight));
  }
}

bool ViewDlg::workerRunning() const { return m_playWorker.running() || m_analysisWorker.running(); }

bool ViewDlg::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // Qt sends FocusOut before the matching FocusIn, so when the next test runs, m_focusLeft is the
  // widget the focus came from.
  if (type == QEvent::FocusOut && watched->isWidgetType()) m_focusLeft = static_cast<QWidget*>(watched);
  if (type == QEvent::FocusIn && watched == control(IDC_FRAME_NUMBER) && m_driver) {
    // A click or Tab into the edit opens the dialog; a disabled control (Start Analysis)
    // handing the focus on to the next one in the chain does not.
    if (m_focusLeft && !m_focusLeft->isEnabled()) return false;
    // Opened after the focus has settled: the dialog moves the focus away again.
    QMetaObject::invokeMethod(
        this, [this] { openGotoDialog(); }, Qt::QueuedConnection);
    return false;
  }
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  // The application delivers a key to the focus widget first and then to its parents;
  // the filter acts once, at the first receiver, and only for this window's keys.
  QWidget* first = QApplication::focusWidget();
  if (!first) first = this;
  if (watched != first || (first != this && !isAncestorOf(first))) return false;

  const auto* key = static_cast<QKeyEvent*>(event);
  // Returning true swallows the event: Alt+F4 does not reach the window, and the same goes for
  // Enter and Escape below.
  if (type == QEvent::KeyPress && key->key() == Qt::Key_F4 && (key->modifiers() & Qt::AltModifier)) return true;
  if (type == QEvent::KeyPress &&
      (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape)) {
    return true;
  }
  // The slider's own keys move it; the release shows the frame reached, as the release
  // of a drag does.
  if (type == QEvent::KeyRelease && watched == m_frameSlider && movesSlider(key->key())) {
    frameSliderReleased();
    return false;
  }
  // The type is not tested, so this runs on press and on release. The filter comes before the
  // slider: with Right at frame 10, the press shows 10, the slider then steps to 11, and the
  // release shows 11 and leaves m_nextFrame at 12.
  if ((key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) && !workerRunning() && m_driver) {
    m_nextFrame = m_frameSlider->value();
    showFrame();
    m_nextFrame = m_nextFrame + 1;
  }
  return false;
}

// Shows frame m_nextFrame and leaves that number unchanged; moving on is up to the caller. Returns
// false without touching controls or chart data when there is no driver or no converted frame.
bool ViewDlg::showFrame() {
  {
    std::lock_guard<std::mutex> lock(m_frameLock);
    FrameStatistics* stats = m_driver ? m_driver->convertFrame(*m_settings, m_nextFrame) : nullptr;
    if (!stats) return false;
    // Once an analysis is done, its figures stand and a newly shown frame does not replace them.
    if (!m_chartData.m_analysisDone) {
      updateRegionStatistics(m_chartData);
      updateNitCount(m_chartData);
    }
    // A changed value emits positionChanged at once, so frameSliderFeedback() runs while
    // m_frameLock is held. It must not lock the mutex itself, as std::mutex is not recursive.
    m_frameSlider->setValue(m_nextFrame);
    setControlText(control(IDC_INFO_TEXT), QString::fromStdString(formatInfoText(*stats)));
    m_chartData.m_minLuminance = stats->m_minLuminance;
    m_chartData.m_maxLuminance = stats->m_maxLuminance;
    ++m_chartData.m_generation;
  }
  // The view was given the same mutex, so drawing waits until the block above has let go of it.
  if (m_chartView) m_chartView->drawChart();
  repaintPreview();
  return true;
}

void ViewDlg::readCheckBoxes() {
  m_checkOutOfRange709 = control<QCheckBox>(IDC_OUT_OF_RANGE_709)->isChecked();
  m_checkOutOfRangeP3 = control<QCheckBox>(IDC_OUT_OF_RANGE_P3)->isChecked();
  m_checkTriangle709 = control<QCheckBox>(IDC_TRIANGLE_709)->isChecked();
  m_checkTriangleP3 = control<QCheckBox>(IDC_TRIANGLE_P3)->isChecked();
  m_checkTriangle2020 = control<QCheckBox>(IDC_TRIANGLE_2020)->isChecked();
  m_checkOverlayRange = control<QCheckBox>(IDC_OVERLAY_RANGE)->isChecked();
}

void ViewDlg::selectChart(int mode) {
  if (mode == 1) {
    setEnabledIds({IDC_TRIANGLE_709, IDC_TRIANGLE_P3, IDC_TRIANGLE_2020}, false);
    // This guard ends with the branch, so the second lock further down does not meet a mutex this
    // thread already holds.
    std::lock_guard<std::mutex> lock(m_frameLock);
    updateRegionStatistics(m_chartData);
  } else {
    setEnabledIds({IDC_OUT_OF_RANGE_709, IDC_COLOR_709, IDC_OUT_OF_RANGE_P3, IDC_OVERLAY_RANGE, IDC_COLOR_P3,
                   IDC_TRIANGLE_709, IDC_TRIANGLE_P3, IDC_TRIANGLE_2020},
                  true);
  }
  if (m_chartView) m_chartView->resetView(mode);
  {
    // A playback worker reads the mode to know whether it counts the classes.
    std::lock_guard<std::mutex> lock(m_frameLock);
    m_chartData.m_chartMode = mode;
    ++m_chartData.m_generation;
  }
  // The full-screen view draws from the same chart data and has to be reset to the same mode, or
  // the two would disagree.
  if (m_fullScreen && m_fullScreenView) m_fullScreenView->resetView(mode);
}

void ViewDlg::openGotoDialog() {
  const QPoint origin = mapToGlobal(QPoint(0, 0));
  const QRect target = gotoTargetRect(origin.x(), origin.y(), width(), height());
  // At most one dialog exists: an earlier one is deleted first, and deleting null does nothing.
  delete m_gotoDialog;
  m_gotoDialog = new GotoDlg(this, target, &m_settings->m_numberOfFrames, [this](int n) { gotoFrame(n); });
  m_gotoDialog->show();
  // Were the frame number edit to keep the focus, coming back to this window would give it FocusIn
  // again and eventFilter() would open another dialog.
  m_frameSlider->setFocus();
  // The dialog is where the user types; the slider holds the main window's focus.
  m_gotoDialog->activateWindow();
  m_gotoDialog->frameEdit()->setFocus();
}

void ViewDlg::openFullScreen() {
  // Closing the full-screen window merely hides it, so the earlier one is deleted here. Its view
  // dies with it, which is why both pointers are cleared together.
  delete m_fullScreen;
  m_fullScreen = nullptr;
  m_fullScreenView = nullptr;
  m_fullScreen = new OpenGLFullScreenDlg(this, &m_chartData, &m_frameLock);
  m_fullScreenView = m_fullScreen->chartView();
  m_fullScreen->show();
}

void ViewDlg::triangleClicked(int id) {
  readCheckBoxes();
  if (id == IDC_TRIANGLE_709) m_chartData.m_show709 = m_checkTriangle709;
  if (id == IDC_TRIANGLE_P3) m_chartData.m_showP3 = m_checkTriangleP3;
  if (id == IDC_TRIANGLE_2020) m_chartData.m_show2020 = m_checkTriangle2020;
  bumpChart();
}

void ViewDlg::closeEvent(QCloseEvent* event) {
  closeViewer();
  event->accept();
}

// The workers and the scan stop before anything is released, since they would otherwise go on
// using data that is being freed. It runs at closing and again in the destructor, so each step has
// to bear a repeat.
void ViewDlg::closeViewer() {
  m_playWorker.stop();
  m_analysisWorker.stop();
  stopTimelineScan();
  releaseViewer();
}

void ViewDlg::releaseViewer() {
  // The timer stops first, so no tick draws while the planes and masks go away.
  if (m_chartView) m_chartView->stopChartTimer();
  if (m_driver) {
    m_driver->release();
    delete m_driver;
    m_driver = nullptr;
  }
  // The planes went with the driver; nothing may draw from them any more.
  for (int c = 0; c < 3; ++c) {
    m_displayPlane[c] = nullptr;
    m_chartData.m_xyzPlane[c] = nullptr;
    m_chartData.m_yupvpPlane[c] = nullptr;
  }
  freeArray(m_previewBuffer);
  // The map pointers in m_chartData are cleared along with the maps, as the plane pointers are
  // with the driver.
  m_analysisMaps = AnalysisMaps();
  m_chartData.m_xyMap = nullptr;
  m_chartData.m_upvpMap = nullptr;
  m_font = QFont();
  freeArray(m_chartData.m_outside709Mask);
  freeArray(m_chartData.m_outsideP3Mask);
  freeArray(m_chartData.m_rangeMask);
  delete m_fullScreen;
  m_fullScreen = nullptr;
  m_fullScreenView = nullptr;
  delete m_gotoDialog;
  m_gotoDialog = nullptr;
  ++m_chartData.m_generation;
}

}  // namespace korvane
