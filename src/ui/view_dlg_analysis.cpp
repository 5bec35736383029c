// The main window's side of the time-section analysis: "Start Analysis" with the range
// checks and the control states, the worker that converts and accumulates the range
// with the progress bar, and "End Analysis".
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <chrono>
#include <optional>
#include <string>

#include "analysis/frame_statistics.h"
#include "analysis/time_section.h"
#include "charts/opengl_control.h"
#include "convert/hdr_convert.h"
#include "ui/control_ids.h"
#include "ui/toolkit.h"
#include "ui/track_bar.h"
#include "ui/view_dlg.h"

namespace korvane {

namespace {

// How often the progress bar is painted at most. Each paint makes the window compose
// itself anew, which costs about what the conversion of a frame does.
constexpr std::chrono::milliseconds kProgressRefresh{100};

// A null widget, or one that is not a line edit, is left alone. Read-only, unlike disabled, still
// lets the typed range be selected and copied.
void setReadOnlyEdit(QWidget* w, bool readOnly) {
  if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setReadOnly(readOnly);
}

// The bar takes the positions of frames first..last (counted from 1) of the range one
// after the other, as each would have one by one, and is painted once.
void showProgress(QProgressBar* bar, std::int64_t first, std::int64_t last, std::int64_t count) {
  bar->setUpdatesEnabled(false);
  for (std::int64_t done = first; done <= last; ++done) bar->setValue(timeSectionProgress(done, count));
  bar->setUpdatesEnabled(true);
}

}  // namespace

// Passing false undoes what passing true did. The nit limit controls are left out because their
// return depends on the "Overlay Range" box, so startAnalysis and endAnalysis set them separately.
void ViewDlg::setAnalysisControls(bool analysing) {
  control(IDC_START_ANALYSIS)->setEnabled(!analysing);
  control(IDC_END_ANALYSIS)->setEnabled(analysing);
  setEnabledIds({IDC_PREV, IDC_NEXT, IDC_PLAY, IDC_PAUSE, IDC_STOP, IDC_FULL, IDC_CIE1931, IDC_CIE1976_1D,
                 IDC_CIE1976_2D, IDC_CIE1976_3D},
                !analysing);
  setReadOnlyEdit(control(IDC_START_FRAME), analysing);
  setReadOnlyEdit(control(IDC_END_FRAME), analysing);
  setEnabledIds({IDC_TRIANGLE_709, IDC_TRIANGLE_P3, IDC_TRIANGLE_2020, IDC_FRAME_SLIDER, IDC_OUT_OF_RANGE_709,
                 IDC_COLOR_709, IDC_OUT_OF_RANGE_P3, IDC_COLOR_P3, IDC_OVERLAY_RANGE},
                !analysing);
}

void ViewDlg::startAnalysis() {
  if (!m_driver) return;
  {
    // Playback may still be converting at this point, since it is stopped only further down.
    std::lock_guard<std::mutex> lock(m_frameLock);
    m_analysisMaps.attach(m_chartData);
  }
  setAnalysisControls(true);
  setEnabledIds({IDC_FRAME_NUMBER, IDC_COLOR_RANGE, IDC_NIT_MIN_SLIDER, IDC_NIT_MAX_SLIDER, IDC_NIT_MIN_EDIT,
                 IDC_NIT_MAX_EDIT, IDC_APPLY},
                false);
  if (m_chartData.m_chartMode == 3) {
    if (m_chartView) m_chartView->resetView(0);
    {
      std::lock_guard<std::mutex> lock(m_frameLock);  // a playback worker reads the mode
      m_chartData.m_chartMode = 0;
    }
    if (m_fullScreenView) m_fullScreenView->resetView(0);
  }
  // Must be called without the frame lock: stop() waits for the worker, which may itself be
  // waiting for that lock to convert its frame.
  m_playWorker.stop();
  {
    std::lock_guard<std::mutex> lock(m_frameLock);
    m_chartData.m_analysisRunning = 1;
    ++m_chartData.m_generation;
  }
  // The charts go black now, before the worker holds the frame lock for most of every
  // tick, so the picture from before the analysis is not kept on screen.
  if (m_chartView) m_chartView->drawChart();
  if (m_fullScreenView) m_fullScreenView->drawChart();

  const int typedStart = controlInt(control(IDC_START_FRAME));
  const int typedEnd = controlInt(control(IDC_END_FRAME));
  // The values are compared as typed, before clamping, so 20 to 10 is refused whatever the length
  // of the sequence. The controls and m_analysisRunning were already switched above and no worker
  // has started; endAnalysis puts them back.
  if (typedEnd < typedStart) {
    showMessageBox(this, QStringLiteral("End frame number must bigger or equal than start frame number"));
    return;
  }
  const TimeSectionRange range = clampTimeSectionRange(typedStart, typedEnd, m_settings->m_numberOfFrames);
  if (range.start != typedStart) setControlInt(control(IDC_START_FRAME), range.start);
  if (range.end != typedEnd) setControlInt(control(IDC_END_FRAME), range.end);
  // The range is captured by value because the worker goes on after this call has returned.
  m_analysisWorker.start([this, range](std::stop_token stop, std::uint64_t generation) {
    runTimeSection(range.start, range.end, stop, generation);
  });
}

void ViewDlg::runTimeSection(int start, int end, std::stop_token stop, std::uint64_t generation) {
  auto* bar = static_cast<QProgressBar*>(m_progress);
  const std::int64_t count = static_cast<std::int64_t>(end) - start + 1;
  {
    std::lock_guard<std::mutex> lock(m_frameLock);
    resetTimeSection(m_chartData);
  }
  // A copy of the last record read: the driver's own may be left half written by a frame
  // that could not be read.
  std::optional<FrameStatistics> last;
  // The frames analysed since the bar was last handed its positions: handed over a
  // batch at a time, at most every kProgressRefresh, the last frame always.
  std::int64_t shown = 0;
  std::int64_t done = 0;
  auto lastShown = std::chrono::steady_clock::now() - kProgressRefresh;
  const auto handProgress = [&] {
    if (done == shown) return;
    handOver(this, m_generations, generation,
             [bar, first = shown + 1, to = done, count] { showProgress(bar, first, to, count); });
    shown = done;
    lastShown = std::chrono::steady_clock::now();
  };
  for (int i = start; i <= end; ++i) {
    if (stop.stop_requested()) return;
    {
      std::lock_guard<std::mutex> lock(m_frameLock);
      FrameStatistics* stats = m_driver->convertFrame(*m_settings, i);
      if (!stats) break;
      last = *stats;
      const Frame* xyz = m_driver->getXYZFrame();
      const Frame* yupvp = m_driver->getYUpVpFrame();
      const float* const xyzPlanes[3] = {xyz->m_floatPlane[0], xyz->m_floatPlane[1], xyz->m_floatPlane[2]};
      const float* const yupvpPlanes[3] = {yupvp->m_floatPlane[0], yupvp->m_floatPlane[1], yupvp->m_floatPlane[2]};
      m_nextFrame = i;
      accumulateTimeSectionFrame(m_chartData, xyzPlanes, xyz->m_planeWidth[0], xyz->m_planeHeight[0], yupvpPlanes,
                                 yupvp->m_planeWidth[0], yupvp->m_planeHeight[0]);
    }
    done = static_cast<std::int64_t>(i) - start + 1;
    if (done == count || std::chrono::steady_clock::now() - lastShown >= kProgressRefresh) handProgress();
  }
  handProgress();  // a frame that could not be read ended the range early
  handOver(this, m_generations, generation, [bar] { bar->setValue(kTimeSectionProgressEnd); });

  std::optional<std::string> text;
  {
    std::lock_guard<std::mutex> lock(m_frameLock);
    finishTimeSection(m_chartData);
    if (last) {
      last->m_frameNumber = m_nextFrame;
      text = formatInfoText(*last);
    }
  }
  handOver(this, m_generations, generation, [this, frame = m_nextFrame, text = std::move(text)] {
    if (text) {
      m_frameSlider->setValue(frame);
      setControlText(control(IDC_INFO_TEXT), QString::fromStdString(*text));
    }
    setEnabledIds({IDC_FULL, IDC_CIE1931, IDC_CIE1976_1D, IDC_CIE1976_2D, IDC_TRIANGLE_709, IDC_TRIANGLE_P3,
                   IDC_TRIANGLE_2020, IDC_OUT_OF_RANGE_709, IDC_COLOR_709, IDC_OUT_OF_RANGE_P3, IDC_COLOR_P3},
                  true);
    repaintPreview();
  });
}

void ViewDlg::endAnalysis() {
  // Comes first, so that no further frame is accumulated and no update still waiting can move the
  // bar or enable controls after the resets below.
  m_analysisWorker.stop();
  setAnalysisControls(false);
  setControlInt(control(IDC_START_FRAME), m_settings->m_firstFrame);
  setControlInt(control(IDC_END_FRAME), m_settings->m_lastFrame);
  setEnabledIds({IDC_FRAME_NUMBER, IDC_COLOR_RANGE}, true);
  // The range controls follow "Overlay Range", as its own clicks make them.
  setEnabledIds({IDC_NIT_MIN_SLIDER, IDC_NIT_MAX_SLIDER, IDC_NIT_MIN_EDIT, IDC_NIT_MAX_EDIT, IDC_APPLY},
                control<QCheckBox>(IDC_OVERLAY_RANGE)->isChecked());
  {
    std::lock_guard<std::mutex> lock(m_frameLock);
    endTimeSection(m_chartData);
  }
  static_cast<QProgressBar*>(m_progress)->setValue(0);
  m_frameSlider->setValue(0);
  // Comes last: showing frame 0 needs the worker gone and the analysis state ended.
  stopPlayback();
}

}  // namespace korvane
