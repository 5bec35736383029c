#pragma once
// The main window (dialog 131): the preview in the top-left quarter, the chart view in
// the top-right quarter, the information text, and the controls, all placed by the
// proportional layout of view_dlg_layout.h. The window owns the conversion driver, the
// ChartData record the chart views read, the masks, the preview buffer, the chart view
// and the dialogs; it finds its controls by id.
//
// Life: construct with the run parameters, then initialize() (start-up steps 1 to 16;
// a failure prints its message and throws FatalError), then show(). Closing stops a
// running worker, waits for it and releases everything (releaseViewer, safe twice).
//
// Threads: everything here runs on the window thread. The frame lock guards the driver,
// its planes and statistics and the ChartData fields a worker writes; a worker converts
// under it and hands window updates over (frame_worker.h). Paints take it with try_lock
// and show the last preview while a worker holds it.
//
// Playback and navigation (view_dlg_playback.cpp), the time-section analysis
// (view_dlg_analysis.cpp), the go-to dialog and the full-screen chart live in their own
// files: the workers m_playWorker and m_analysisWorker, m_gotoDialog and m_fullScreen
// (owned, destroyed by releaseViewer) with m_fullScreenView (its chart view, kept in step
// with the chart buttons and with "Start Analysis").
//
// At most one worker runs. Every command that shows a frame does nothing while one runs;
// starting a worker stops the other one first. Stopping waits for the frame being
// converted while the window keeps handling its own events (not user input), and drops
// whatever the stopped worker handed over and the window has not applied yet.
//
// Beside them, the light-level timeline's scan (light_timeline_scan.h) converts the
// sequence on a driver of its own, never takes the frame lock and holds back while a
// worker runs; the open path calls restartTimelineScan() once the new driver is up.
// For a sequence that declares HDR10 metadata, the line under the "Prev" ... "Stop" row
// shows the scan's verdicts on it (view_dlg_timeline.cpp).

#include <QFont>
#include <QPoint>
#include <QPointer>
#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "analysis/chart_data.h"
#include "analysis/time_section.h"
#include "core/settings.h"
#include "ui/frame_worker.h"
#include "ui/preview_image.h"

namespace korvane {

class HDRConvert;
class OpenGLControl;
class ColorButton;
class TrackBar;
class GotoDlg;
class OpenGLFullScreenDlg;
class LightTimeline;

class ViewDlg : public QWidget {
  Q_OBJECT

 public:
  // Builds every control of dialog 131 with its caption; nothing else happens yet.
  explicit ViewDlg(SequenceSettings* settings, QWidget* parent = nullptr);
  ~ViewDlg() override;

  // Start-up steps 1 to 16: caption and icon, layout at 1920 x 1080, initial control
  // states, the driver (created, initialised, first frame converted), planes, region of
  // interest, masks, chart view and its 50 ms timer. Raw YUV/RGB input, for which no
  // driver exists, is refused with a message on stderr and FatalError(1).
  void initialize();

  // Moves the window to the origin of its screen's area with a client area of W x H,
  // renews the font (H/60 pixels) and places every control.
  void layoutControls(int W, int H);

  // Fits the window into `available` (screen coordinates, the part of a screen windows
  // may cover): the start layout becomes the largest of the 1920 x 1080 layout's aspect
  // ratio whose window, frame included, fits there (view_dlg_layout.h); the window is
  // laid out at it, placed at the area's top-left corner, and the chart view follows.
  // Start-up does this for the screen the window opens on (view_dlg_screen.cpp).
  void fitToScreen(QRect available);
  int startWidth() const { return m_startWidth; }
  int startHeight() const { return m_startHeight; }

  // What the window does when its state becomes `state` on a screen of `screen` pixels:
  // maximised lays out at the screen size and stays on top; restored after a maximise
  // lays out at the start size again.
  void windowStateChanged(Qt::WindowStates state, QSize screen);

  // Converts frame m_nextFrame and shows it (slider, information text, extremes, chart,
  // preview); false when it cannot be read.
  bool showFrame();

  // Navigation (view_dlg_playback.cpp). "Next": the frame m_nextFrame while it exists;
  // "Prev": the frame before the one shown, from frame 1 on; slider release: the frame
  // at the slider. Each does nothing while a worker runs and advances m_nextFrame past
  // the frame asked for even when it cannot be read.
  void nextFrameClicked();
  void prevFrameClicked();
  void frameSliderReleased();
  // "Play": from m_nextFrame on a worker, refused at the end of the sequence and while a
  // playback worker exists. The window stays in the playing state until "Pause" or
  // "Stop", also after the worker has shown the last frame. "Pause" keeps the frame
  // reached (nothing when nothing plays); "Stop" shows frame 0.
  void play();
  void pause();
  void stopPlayback();
  // Slider position and m_nextFrame = n, showFrame, m_nextFrame = n + 1; nothing while a
  // worker runs. The go-to dialog's OK, with n clamped to the sequence.
  void gotoFrame(int n);

  // Time-section analysis (view_dlg_analysis.cpp). "Start Analysis" takes the range of
  // edits 1032 and 1033: an end before the start (as typed) shows the message box and
  // leaves the window waiting for "End Analysis"; otherwise the range is clamped to the
  // sequence, the corrections are written back into the edits and a worker converts and
  // accumulates the frames with the progress bar (0 to 999) advancing after each.
  // - An empty range (the start past the last frame) converts nothing: the bar goes to
  //   999 and the charts show the empty results; the information text and the slider
  //   keep what they showed.
  // - A frame that cannot be read ends the range there: the frames accumulated before it
  //   stay, the text is that of the last frame read, and the worker finishes as after
  //   the last frame (with none read, as for an empty range).
  // "End Analysis" stops the worker, drops the partial or final results, restores every
  // control and shows frame 0 as "Stop" does.
  void startAnalysis();
  void endAnalysis();

  // Go-to dialog (gaining the focus of edit 1035) and full-screen chart ("FULL").
  void openGotoDialog();
  void openFullScreen();
  GotoDlg* gotoDialog() const { return m_gotoDialog; }
  OpenGLFullScreenDlg* fullScreen() const { return m_fullScreen; }
  OpenGLControl* fullScreenView() const { return m_fullScreenView; }
  bool playWorkerExists() const { return m_playWorker.exists(); }
  bool analysisWorkerExists() const { return m_analysisWorker.exists(); }

  // Opens the sequence of one picked frame file (sequence_files.h): with a driver of its
  // own first, then, once it has opened, the running worker stops, the old driver is
  // released and the window is set up as at start-up over the new sequence, which joins
  // the recent sequences. A sequence that cannot be opened shows what its reader or the
  // settings said in a message box and leaves the window as it was; false then.
  // File > Open (Ctrl+O) asks for the file with a dialog; a dropped file opens too.
  bool openSequenceFile(const QString& file);
  // Playback shows frames at the sequence's rate (SourceRate, or the reader's) against a
  // steady clock, or, with "as fast as possible" (the Playback menu), as fast as they
  // convert. The achieved rate and the frames dropped show beside the frame counter.
  void setPlayAsFastAsPossible(bool fastest);
  // The pixel inspector's lines: the pixel under the mouse over the preview, then the
  // pinned ones ("1: ", ...); Ctrl+click on the preview pins a pixel (four at most, the
  // oldest goes first). Readings follow each frame shown.
  QString inspectorText() const;
  const std::vector<QPoint>& pinnedPixels() const { return m_pinned; }
  QString playbackFigures() const;
  void openSequenceDialog();
  const SequenceSettings& settings() const { return *m_settings; }
  // The light-level timeline under the frame slider (view_dlg_timeline.cpp). A new
  // sequence restarts its scan for the current run parameters; closing stops it.
  LightTimeline* lightTimeline() const { return m_lightTimeline; }
  void restartTimelineScan();
  void stopTimelineScan();

  // Stops a running worker and waits for it; then releaseViewer.
  void closeViewer();
  // Stops the chart timer, releases and deletes the driver, frees the preview buffer,
  // maps, masks and dialogs. Each pointer is cleared once freed: a second call does
  // nothing.
  void releaseViewer();

  // Control of dialog 131 by id (null for an id it does not have).
  QWidget* control(int id) const;
  template <class T>
  T* control(int id) const {
    return qobject_cast<T*>(control(id));
  }

  // State the tests and the pieces built on the window read.
  ChartData& chartData() { return m_chartData; }
  const ChartData& chartData() const { return m_chartData; }
  const std::int32_t* roiRect() const { return m_roiRect; }
  const std::uint8_t* previewBuffer() const { return m_previewBuffer; }
  const std::uint8_t* const* displayPlanes() const { return m_displayPlane; }
  HDRConvert* driver() const { return m_driver; }
  OpenGLControl* chartView() const { return m_chartView; }
  std::mutex& frameLock() { return m_frameLock; }
  int nextFrame() const { return m_nextFrame; }
  QPoint selectionStart() const { return m_selStart; }
  QPoint selectionEnd() const { return m_selEnd; }
  bool selecting() const { return m_selecting; }
  bool selectionShown() const { return m_selectionShown; }
  int layoutWidth() const { return m_layoutWidth; }
  int layoutHeight() const { return m_layoutHeight; }
  const QFont& controlFont() const { return m_font; }
  bool maximizedOnce() const { return m_maximized; }
  OverlayColor overlayColor709() const { return m_overlayColor709; }
  OverlayColor overlayColorP3() const { return m_overlayColorP3; }
  OverlayColor overlayColorRange() const { return m_overlayColorRange; }
  bool workerRunning() const;

  // The client rectangle of the preview, (0, 0, W/2, H/2).
  QRect previewRect() const;
  // Invalidates the preview rectangle; the paint follows.
  void repaintPreview();
  // The region fields: first and last column and row (inclusive) and the pixel count.
  void showRegionFields(QPoint first, QPoint last);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  // Part of the window the playback, analysis and dialog pieces share.
  OpenGLControl* m_chartView = nullptr;
  GotoDlg* m_gotoDialog = nullptr;
  ChartData m_chartData;
  std::uint8_t* m_displayPlane[3] = {};
  std::uint8_t* m_previewBuffer = nullptr;
  HDRConvert* m_driver = nullptr;
  std::int32_t m_nextFrame = 0;
  SequenceSettings* m_settings;
  bool m_selecting = false;
  QPoint m_selStart;
  QPoint m_selEnd;
  bool m_selectionShown = false;
  // The widget that lost the keyboard focus last: focus handed on by a control that is
  // being disabled does not open the go-to dialog.
  QPointer<QWidget> m_focusLeft;
  OpenGLFullScreenDlg* m_fullScreen = nullptr;
  OpenGLControl* m_fullScreenView = nullptr;
  std::int32_t m_roiRect[4] = {};
  WorkerGenerations m_generations;
  FrameWorker m_playWorker{m_generations};
  FrameWorker m_analysisWorker{m_generations};
  AnalysisMaps m_analysisMaps;
  // States of boxes 1068, 1067, 1058, 1064, 1059, 1066, read when a box's handler runs.
  std::int32_t m_checkOutOfRange709 = 0;
  std::int32_t m_checkOutOfRangeP3 = 0;
  std::int32_t m_checkTriangle709 = 0;
  std::int32_t m_checkTriangleP3 = 0;
  std::int32_t m_checkTriangle2020 = 0;
  std::int32_t m_checkOverlayRange = 0;
  std::int32_t m_layoutWidth = 0;
  std::int32_t m_layoutHeight = 0;
  QFont m_font;
  TrackBar* m_frameSlider = nullptr;
  TrackBar* m_minNitSlider = nullptr;
  TrackBar* m_maxNitSlider = nullptr;
  QWidget* m_progress = nullptr;
  ColorButton* m_color709Button = nullptr;
  ColorButton* m_colorP3Button = nullptr;
  ColorButton* m_colorRangeButton = nullptr;
  OverlayColor m_overlayColor709{255, 255, 102};
  OverlayColor m_overlayColorP3{153, 255, 153};
  OverlayColor m_overlayColorRange{255, 255, 255};
  bool m_maximized = false;
  std::mutex m_frameLock;
  // The layout of start-up and of a restore, and where the window sits on its screen.
  std::int32_t m_startWidth = 1920;
  std::int32_t m_startHeight = 1080;
  QPoint m_screenOrigin;

 private:
  void createControls();
  void connectControls();
  // Start-up steps 3 to 8: the controls' states before a sequence is shown.
  void setUpControls();
  // Start-up steps 9 to 13 and 15 for m_driver, initialised for *m_settings: the first
  // frame, the planes, the region of interest, the masks and the level counts; the title
  // names the sequence.
  void setUpSequence();
  [[noreturn]] static void refuseUnconvertibleInput(const SequenceSettings& s);
  // Opening (view_dlg_open.cpp): the menu bar in the strip below the information text,
  // the recent sequences, the release of the sequence shown, the enabling of start-up.
  void createFileMenu();
  void fillRecentMenu();
  void releaseSequence();
  void setStartUpEnabling();
  // Places what the window adds to the dialog's controls (the menu bar) for W x H.
  void placeExtras(int W, int H);
  // Pixel inspector (view_dlg_inspector.cpp): the label, the frame pixel under the
  // mouse ((-1, -1) when none) and the pinned ones, oldest first.
  static constexpr std::size_t kPinnedPixels = 4;
  void createInspector();
  void placeInspector(int W, int H);
  void inspectAt(QPoint client);
  bool pinAt(QPoint client);
  void clearInspector();
  // With the frame lock held: the readings of the pixels, into the label.
  void refreshInspector();
  QLabel* m_inspectorLabel = nullptr;
  QPoint m_hoverPixel{-1, -1};
  std::vector<QPoint> m_pinned;
  QMenuBar* m_menuBar = nullptr;
  QMenu* m_recentMenu = nullptr;
  QAction* m_fastestAction = nullptr;
  QLabel* m_rateLabel = nullptr;
  // "as fast as possible": playback converts and shows frames without waiting for their time.
  bool m_playFastest = false;
  // The settings of a sequence opened from the window (the start-up record is not ours).
  std::unique_ptr<SequenceSettings> m_openedSettings;
  // The settings of the sequence shown as they were before its driver's start, which
  // fills in what the files say (the source format becomes the reader's). Drivers made
  // again for the same sequence, or a sequence opened next, start from these.
  SequenceSettings m_givenSettings;
  // The part of the window's screen that windows may cover.
  QRect availableArea() const;
  void setEnabledIds(std::initializer_list<int> ids, bool enabled);
  void readCheckBoxes();
  // For writers that do not hold the frame lock: a worker bumps the counter too.
  void bumpChart() {
    std::lock_guard<std::mutex> lock(m_frameLock);
    ++m_chartData.m_generation;
  }

  // The timeline's strip and the line of its HDR10 verdicts: created with the
  // controls, placed with them.
  void createLightTimeline();
  void placeLightTimeline(int W, int H);
  void showTimelineRange();
  void showTimelineVerdicts();
  LightTimeline* m_lightTimeline = nullptr;
  QLabel* m_verdictLine = nullptr;

  // Playback and analysis workers (view_dlg_playback.cpp, view_dlg_analysis.cpp).
  void playFrames(std::stop_token stop, std::uint64_t generation);
  // Hands the window frame `frame` of playback: slider, information text, figures, preview.
  void showPlayed(std::uint64_t generation, int frame, std::string text, std::string rate);
  void runTimeSection(int start, int end, std::stop_token stop, std::uint64_t generation);
  void setPlayingControls(bool playing);
  void setAnalysisControls(bool analysing);

  // Part of the main window this file serves: chart selection and triangle boxes.
  void selectChart(int mode);
  void triangleClicked(int id);

  // Preview, region selection and overlays (view_dlg_preview.cpp).
  QPoint mapToPreview(QPoint client) const;
  // The frame pixel a preview pixel shows, by the fit of the whole frame into the preview.
  QPoint previewToFrame(QPoint preview) const;
  void outOfRangeClicked(int id);
  void overlayRangeClicked();
  void overlayColorChosen(int id);
  void lowerLimitFeedback(int position);
  void upperLimitFeedback(int position);
  void applyRange();
  void frameSliderFeedback(int position);

  // The last frame the playback worker converted and its information text (under the
  // frame lock): "Pause" brings the slider and the text to it, since what the worker
  // handed over for it may have been dropped by the stop.
  int m_playedFrame = -1;
  std::string m_playedText;

  std::map<int, QWidget*> m_controls;
  bool m_inStateChange = false;
  bool m_shownOnce = false;
};

}  // namespace korvane
