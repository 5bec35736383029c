// The main window's frame navigation and playback: "Next", "Prev", the slider release,
// the go-to jump, and "Play", "Pause" and "Stop" with the playback worker.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>
#include <string>

#include "analysis/frame_statistics.h"
#include "analysis/region_statistics.h"
#include "convert/hdr_convert.h"
#include "ui/control_ids.h"
#include "ui/frame_pacer.h"
#include "ui/toolkit.h"
#include "ui/track_bar.h"
#include "ui/view_dlg.h"

namespace korvane {

namespace {

constexpr std::chrono::milliseconds kFastestRefresh{100};

}  // namespace

void ViewDlg::nextFrameClicked() {
  if (workerRunning() || !m_driver) return;
  if (m_nextFrame < m_settings->m_numberOfFrames) {
    showFrame();
    m_nextFrame = m_nextFrame + 1;
  }
}

void ViewDlg::prevFrameClicked() {
  if (workerRunning() || !m_driver) return;
  if (m_nextFrame >= 2) {
    m_nextFrame = m_nextFrame - 2;
    showFrame();
    m_nextFrame = m_nextFrame + 1;
  }
}

void ViewDlg::frameSliderReleased() {
  if (workerRunning() || !m_driver) return;
  m_nextFrame = m_frameSlider->value();
  showFrame();
  m_nextFrame = m_nextFrame + 1;
}

void ViewDlg::gotoFrame(int n) {
  if (workerRunning() || !m_driver) return;
  m_frameSlider->setValue(n);
  m_nextFrame = n;
  showFrame();
  m_nextFrame = n + 1;
}

void ViewDlg::setPlayingControls(bool playing) {
  setEnabledIds({IDC_PREV, IDC_NEXT, IDC_FRAME_SLIDER, IDC_PLAY, IDC_START_ANALYSIS, IDC_START_FRAME, IDC_END_FRAME},
                !playing);
}

void ViewDlg::play() {
  if (!m_driver || m_nextFrame >= m_settings->m_numberOfFrames || m_playWorker.exists()) return;
  setPlayingControls(true);
  control(IDC_PAUSE)->setEnabled(true);
  m_analysisWorker.stop();
  m_playedFrame = -1;
  m_playWorker.start([this](std::stop_token stop, std::uint64_t generation) { playFrames(stop, generation); });
}

void ViewDlg::playFrames(std::stop_token stop, std::uint64_t generation) {
  // The window thread neither converts nor writes m_nextFrame while this runs, and the
  // frame count only falls inside convertFrame, under the lock taken here.
  int i = m_nextFrame;
  FramePacer pacer(m_playFastest ? 0.0 : m_settings->m_sourceFormat.m_frameRate);
  auto lastShown = std::chrono::steady_clock::now() - kFastestRefresh;
  int skipped = -1;  // a frame converted but not handed over yet
  std::string skippedText;
  while (i < m_settings->m_numberOfFrames && !stop.stop_requested()) {
    std::string text;
    {
      std::lock_guard<std::mutex> lock(m_frameLock);
      FrameStatistics* stats = m_driver->convertFrame(*m_settings, i);
      if (!stats) {
        i = i + 1;
        continue;
      }
      // The class counts are drawn by "CIE1976 1D" alone, which counts them again when
      // it is chosen; in the other charts a full pass over the frame less per frame.
      if (m_chartData.m_chartMode == 1) updateRegionStatistics(m_chartData);
      updateNitCount(m_chartData);
      ++m_chartData.m_generation;
      stats->m_frameNumber = m_nextFrame;
      text = formatInfoText(*stats);
      m_playedFrame = m_nextFrame;
      m_playedText = text;
    }
    // Shown when it is due; a stop while waiting leaves it to "Pause" (m_playedFrame),
    // which shows the frame the planes hold.
    if (!pacer.awaitTurn(stop)) {
      m_nextFrame = m_nextFrame + 1;
      break;
    }
    // As fast as possible, the window shows the frames reached at a steady refresh
    // rather than every one: each update makes the window compose itself anew, which
    // would take the time the conversion needs. The last frame is always shown.
    const auto now = std::chrono::steady_clock::now();
    const bool last = i + 1 >= m_settings->m_numberOfFrames;
    if (!m_playFastest || last || now - lastShown >= kFastestRefresh) {
      lastShown = now;
      showPlayed(generation, m_nextFrame, std::move(text), pacer.text());
      skipped = -1;
    } else {
      skipped = m_nextFrame;
      skippedText = std::move(text);
    }
    m_nextFrame = m_nextFrame + 1;
    i = i + 1;
  }
  // The sequence ended early (an unreadable frame): the last frame converted is shown.
  if (skipped >= 0 && !stop.stop_requested()) showPlayed(generation, skipped, std::move(skippedText), pacer.text());
}

void ViewDlg::showPlayed(std::uint64_t generation, int frame, std::string text, std::string rate) {
  handOver(this, m_generations, generation,
           [this, frame, text = std::move(text), rate = std::move(rate)] {
             m_frameSlider->setValue(frame);
             setControlText(control(IDC_INFO_TEXT), QString::fromStdString(text));
             if (m_rateLabel) m_rateLabel->setText(QString::fromStdString(rate));
             repaintPreview();
           });
}

void ViewDlg::pause() {
  if (!m_playWorker.exists()) return;
  m_playWorker.stop();
  // The frame reached is the one the planes hold now, whether or not the window had
  // applied the worker's updates for it when the stop dropped them.
  if (m_playedFrame >= 0) {
    m_frameSlider->setValue(m_playedFrame);
    setControlText(control(IDC_INFO_TEXT), QString::fromStdString(m_playedText));
  }
  setPlayingControls(false);
  control(IDC_PAUSE)->setEnabled(false);
  if (!m_chartData.m_analysisDone) {
    std::lock_guard<std::mutex> lock(m_frameLock);
    updateNitCount(m_chartData);
    updateRegionStatistics(m_chartData);
    ++m_chartData.m_generation;
  }
  repaintPreview();
}

void ViewDlg::stopPlayback() {
  m_playWorker.stop();
  m_nextFrame = 0;
  showFrame();
  m_nextFrame = 1;
  setPlayingControls(false);
  control(IDC_PAUSE)->setEnabled(true);
}

}  // namespace korvane
