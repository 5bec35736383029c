// The full-screen chart window: its caption and placement, one at a time, and its chart
// mode kept in step with the main window's chart buttons and "Start Analysis".
#include <QFrame>
#include <QPointer>
#include <QTest>

#include "charts/opengl_control.h"
#include "playback_fixture.h"
#include "ui/control_ids.h"
#include "ui/opengl_full_screen_dlg.h"
#include "ui/toolkit.h"
#include "ui_test_app.h"

using namespace korvane;

namespace {

class FullScreenTest : public korvane::testing::ViewerTest {};

TEST_F(FullScreenTest, FullTwiceLeavesOneWindowOverTheScreen) {
  click(IDC_FULL);
  QPointer<OpenGLFullScreenDlg> first = window->fullScreen();
  ASSERT_FALSE(first.isNull());
  click(IDC_FULL);
  EXPECT_TRUE(first.isNull());
  OpenGLFullScreenDlg* full = window->fullScreen();
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(window->findChildren<OpenGLFullScreenDlg*>().size(), 1);
  EXPECT_TRUE(full->isVisible());
  EXPECT_EQ(full->windowTitle(), QStringLiteral("Lumarel - HDR/WCG - Full Screen Mode"));
  EXPECT_EQ(full->frameGeometry().topLeft(), QPoint(0, 0));
  EXPECT_EQ(full->frameGeometry().size(), QSize(1920, 1080));
  EXPECT_EQ(full->chartView()->geometry(), QRect(0, 0, 1920, 1080));
  EXPECT_EQ(full->chartView(), window->fullScreenView());
  EXPECT_FALSE(full->placeholder()->isVisible());
  // The view reads the main window's record and draws on its own timer.
  EXPECT_EQ(full->chartView()->m_chartData, &window->chartData());
  const std::uint64_t painted = full->chartView()->paintCount();
  EXPECT_TRUE(korvane::testing::waitFor([&] { return full->chartView()->paintCount() > painted; }));

  // Escape hides it; it stays until the next "FULL" or the release.
  QTest::keyClick(full, Qt::Key_Escape);
  EXPECT_FALSE(full->isVisible());
  EXPECT_EQ(window->fullScreen(), full);
  window->close();
  EXPECT_EQ(window->fullScreen(), nullptr);
}

TEST_F(FullScreenTest, ChartButtonsAndStartAnalysisSwitchBothViews) {
  click(IDC_FULL);
  OpenGLControl* full = window->fullScreenView();
  OpenGLControl* embedded = window->chartView();
  click(IDC_CIE1976_3D);
  EXPECT_EQ(window->chartData().m_chartMode, 3);
  for (OpenGLControl* view : {full, embedded}) EXPECT_FLOAT_EQ(view->m_distance, 2.5f);

  // Start Analysis turns the 3D chart into the CIE 1931 one in both views, and "FULL"
  // is off until the results are shown.
  click(IDC_START_ANALYSIS);
  EXPECT_FALSE(enabled(IDC_FULL));
  EXPECT_EQ(window->chartData().m_chartMode, 0);
  for (OpenGLControl* view : {full, embedded}) EXPECT_FLOAT_EQ(view->m_distance, 2.0f);
  ASSERT_TRUE(workerFinished());
  EXPECT_TRUE(enabled(IDC_FULL));
  EXPECT_FALSE(enabled(IDC_CIE1976_3D));
  click(IDC_END_ANALYSIS);
}

}  // namespace
