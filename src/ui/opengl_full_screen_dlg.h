#pragma once
// The full-screen chart window (dialog 134): a second chart view over the whole screen
// reading the main window's ChartData, redrawn every 10 ms. It has no controls: the main
// window keeps its chart mode in step. Escape, Enter and the close button hide it; the
// view and its timer live on until the main window destroys the dialog.

#include <QDialog>
#include <mutex>

#include "analysis/chart_data.h"

class QFrame;

namespace korvane {

class OpenGLControl;

inline constexpr const char* kFullScreenCaption = "Lumarel - HDR/WCG - Full Screen Mode";

class OpenGLFullScreenDlg : public QDialog {
  Q_OBJECT

 public:
  // Lays the window out over the screen and starts the view on the current chart mode.
  OpenGLFullScreenDlg(QWidget* owner, ChartData* chartData, std::mutex* frameLock);
  ~OpenGLFullScreenDlg() override;

  OpenGLControl* chartView() const { return m_chartView; }
  // The placeholder 1050 the view is created over (hidden).
  QFrame* placeholder() const { return m_placeholder; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  ChartData* m_chartData;
  QFrame* m_placeholder;
  OpenGLControl* m_chartView;
};

}  // namespace korvane
