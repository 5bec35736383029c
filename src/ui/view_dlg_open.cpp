// Opening another sequence from the main window: File > Open (Ctrl+O), the recent
// sequences, and a file dropped onto the window. The new sequence is opened with a
// driver of its own first; only when it opens does the window stop its worker, release
// the old driver and set itself up as at start-up, so a sequence that fails shows its
// message and leaves the one shown before as it was.
#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QUrl>

#include "charts/opengl_control.h"
#include "convert/hdr_convert.h"
#include "core/fatal_error.h"
#include "ui/control_ids.h"
#include "ui/goto_dlg.h"
#include "ui/output_capture.h"
#include "ui/recent_sequences.h"
#include "ui/sequence_files.h"
#include "ui/toolkit.h"
#include "ui/view_dlg.h"

namespace korvane {

namespace {

QString localFileOf(const QMimeData* mime) {
  if (mime == nullptr || !mime->hasUrls()) return QString();
  for (const QUrl& url : mime->urls()) {
    if (url.isLocalFile()) return url.toLocalFile();
  }
  return QString();
}

}  // namespace

void ViewDlg::createFileMenu() {
  m_menuBar = new QMenuBar(this);
  m_menuBar->setObjectName(QStringLiteral("menu"));
  QMenu* file = m_menuBar->addMenu(QStringLiteral("&File"));
  QAction* open = file->addAction(QStringLiteral("&Open..."), this, [this] { openSequenceDialog(); });
  open->setShortcut(QKeySequence::Open);
  open->setShortcutContext(Qt::WindowShortcut);
  addAction(open);  // Ctrl+O wherever the focus is in the window
  m_recentMenu = file->addMenu(QStringLiteral("Open &Recent"));
  connect(m_recentMenu, &QMenu::aboutToShow, this, [this] { fillRecentMenu(); });
  fillRecentMenu();
  // Playback at the sequence's rate unless this is ticked; read when "Play" starts.
  QMenu* playback = m_menuBar->addMenu(QStringLiteral("&Playback"));
  m_fastestAction = playback->addAction(QStringLiteral("as fast as possible"));
  m_fastestAction->setCheckable(true);
  connect(m_fastestAction, &QAction::toggled, this, [this](bool on) { m_playFastest = on; });
  m_rateLabel = new QLabel(this);
  m_rateLabel->setObjectName(QStringLiteral("rate"));
  setAcceptDrops(true);
  placeExtras(m_layoutWidth, m_layoutHeight);
}

void ViewDlg::fillRecentMenu() {
  m_recentMenu->clear();
  const QStringList files = recentSequences();
  for (const QString& f : files) {
    m_recentMenu->addAction(f, this, [this, f] { openSequenceFile(f); });
  }
  m_recentMenu->setEnabled(!files.isEmpty());
}

void ViewDlg::openSequenceDialog() {
  const QString folder = QFileInfo(QString::fromLocal8Bit(m_settings->m_inputFile.m_name)).absolutePath();
  const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Open Sequence"), folder,
                                                    QStringLiteral("Pictures and video (*.exr *.tif *.tiff *.dpx *.yuv *.mov *.mp4 *.mkv *.mxf *.ts *.hevc *.ivf);;"
                                                                   "All files (*)"));
  if (!file.isEmpty()) openSequenceFile(file);
}

bool ViewDlg::openSequenceFile(const QString& file) {
  const std::string picked = QFileInfo(file).absoluteFilePath().toStdString();
  auto settings = std::make_unique<SequenceSettings>();
  SequenceSettings given;
  HDRConvert* driver = nullptr;
  {
    OutputCapture capture;
    try {
      settingsForSequence(m_givenSettings, sequenceFromFile(picked), picked, given);
      *settings = given;
      driver = createHDRConvert(*settings);
      if (!driver) refuseUnconvertibleInput(*settings);
      driver->init(*settings);
    } catch (const FatalError& error) {
      const std::string printed = capture.finish();
      if (driver) driver->release();
      delete driver;
      if (error.status != 1 || printed.empty()) forgetSequence(file);
      showMessageBox(this, failureText(printed, QStringLiteral("The sequence of \"%1\" could not be opened.").arg(file)));
      return false;
    }
  }
  m_playWorker.stop();
  m_analysisWorker.stop();
  releaseSequence();
  // The old settings go only now: the old driver read them until its release.
  m_openedSettings = std::move(settings);
  m_settings = m_openedSettings.get();
  m_givenSettings = given;
  m_driver = driver;
  setUpControls();
  setStartUpEnabling();
  selectChart(0);
  setUpSequence();
  if (m_chartView) m_chartView->drawChart();
  repaintPreview();
  rememberSequence(QFileInfo(file).absoluteFilePath());
  return true;
}

void ViewDlg::releaseSequence() {
  delete m_gotoDialog;
  m_gotoDialog = nullptr;
  std::lock_guard<std::mutex> lock(m_frameLock);
  if (m_driver) {
    m_driver->release();
    delete m_driver;
    m_driver = nullptr;
  }
  for (auto*& plane : m_displayPlane) plane = nullptr;
  delete[] m_chartData.m_outside709Mask;
  delete[] m_chartData.m_outsideP3Mask;
  delete[] m_chartData.m_rangeMask;
  m_analysisMaps = AnalysisMaps();
  // The record as the window was constructed with it; the chart views see a new generation.
  const std::uint64_t generation = m_chartData.m_generation;
  m_chartData = ChartData();
  m_chartData.m_generation = generation + 1;
  m_nextFrame = 0;
  m_playedFrame = -1;
  m_selecting = false;
  m_selectionShown = false;
  m_selStart = m_selEnd = QPoint(0, 0);
  clearInspector();
}

void ViewDlg::setStartUpEnabling() {
  setAnalysisControls(false);
  setPlayingControls(false);
  setEnabledIds({IDC_PAUSE, IDC_STOP, IDC_FRAME_NUMBER, IDC_COLOR_RANGE}, true);
  control(IDC_END_ANALYSIS)->setEnabled(false);
  static_cast<QProgressBar*>(m_progress)->setValue(0);
}

void ViewDlg::setPlayAsFastAsPossible(bool fastest) {
  if (m_fastestAction) m_fastestAction->setChecked(fastest);
  m_playFastest = fastest;
}

QString ViewDlg::playbackFigures() const { return m_rateLabel ? m_rateLabel->text() : QString(); }

void ViewDlg::placeExtras(int W, int H) {
  // The strip below the information box, left of the middle.
  const int y = H / 2 + H / 9 + (H / 2 - H / 8 - H / 27) + H / 216;
  if (m_menuBar) {
    m_menuBar->setFont(m_font);
    m_menuBar->setGeometry(W / 192, y, W / 8, H / 36);
  }
  placeInspector(W, H);
  // Below the frame counter (1035 and 1034), the playback figures.
  if (m_rateLabel) {
    m_rateLabel->setFont(dialogFont(H / 72));
    m_rateLabel->setGeometry(W / 2 - W / 20 - W / 32 + W / 192, H / 2 + H / 54 + H / 45, W / 20 + W / 32, H / 54);
  }
}

void ViewDlg::dragEnterEvent(QDragEnterEvent* event) {
  if (!localFileOf(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void ViewDlg::dropEvent(QDropEvent* event) {
  const QString file = localFileOf(event->mimeData());
  if (file.isEmpty()) return;
  event->acceptProposedAction();
  // Opened once the drop has ended: a message box must not run inside the drag.
  QMetaObject::invokeMethod(this, [this, file] { openSequenceFile(file); }, Qt::QueuedConnection);
}

}  // namespace korvane
