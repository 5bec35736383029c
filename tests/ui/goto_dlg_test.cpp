// The go-to dialog: its placement and layout, OK with the clamping, Cancel, and its
// opening by the focus of the frame number edit.
#include "ui/goto_dlg.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "playback_fixture.h"
#include "ui/control_ids.h"
#include "ui/track_bar.h"
#include "ui_test_app.h"

using namespace korvane;
using korvane::testing::waitFor;

namespace {

TEST(GotoDlgRules, TargetRectangleAndControlsFollowTheirProportions) {
  EXPECT_EQ(gotoTargetRect(0, 23, 1904, 1041), QRect(876, 491, 152, 81));
  korvane::testing::testApplication();
  const std::int32_t frames = 3;
  GotoDlg dialog(nullptr, QRect(0, 0, 1000, 700), &frames, {});
  dialog.placeControls(1000, 700);
  EXPECT_EQ(dialog.frameEdit()->geometry(), QRect(100, 70, 800, 233));
  EXPECT_EQ(dialog.okButton()->geometry(), QRect(100, 349, 400, 233));
  EXPECT_EQ(dialog.cancelButton()->geometry(), QRect(500, 349, 400, 233));
  EXPECT_EQ(dialog.size(), QSize(1000, 700));
  EXPECT_TRUE(dialog.okButton()->isDefault());

  struct Case {
    int typed, frame;
  };
  for (const Case& c : {Case{-4, 0}, Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{7, 2}}) {
    EXPECT_EQ(clampGotoFrame(c.typed, 3), c.frame) << c.typed;
  }
}

class GotoWindowTest : public korvane::testing::ViewerTest {
 protected:
  GotoDlg* openByFocus() {
    QPointer<GotoDlg> before = window->gotoDialog();
    // As a click into the edit does: the main window becomes active, the edit takes the focus.
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::mouseClick(at(IDC_FRAME_NUMBER), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return window->gotoDialog() && window->gotoDialog() != before; }));
    return window->gotoDialog();
  }
  void typeAndOk(const QString& value) {
    GotoDlg* dialog = openByFocus();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->frameEdit()->text().isEmpty());
    QTest::keyClicks(dialog->frameEdit(), value);
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
  }
};

TEST_F(GotoWindowTest, OkGoesToTheClampedFrame) {
  struct Case {
    QString typed;
    int frame;
  };
  for (const Case& c : {Case{"7", 2}, Case{"", 0}, Case{"1", 1}}) {
    typeAndOk(c.typed);
    EXPECT_EQ(frameShown(), c.frame) << c.typed.toStdString();
    EXPECT_EQ(at<TrackBar>(IDC_FRAME_SLIDER)->value(), c.frame);
    EXPECT_EQ(window->nextFrame(), c.frame + 1);
    // The main window's focus went to the slider, so the edit can open the dialog again.
    EXPECT_EQ(window->focusWidget(), at(IDC_FRAME_SLIDER));
  }
  click(IDC_NEXT);  // after going to 1
  EXPECT_EQ(frameShown(), 2);
}

TEST_F(GotoWindowTest, ReopeningReplacesTheDialogAtTheSamePlaceAndCancelGoesNowhere) {
  GotoDlg* first = openByFocus();
  ASSERT_NE(first, nullptr);
  const QPoint origin = window->mapToGlobal(QPoint(0, 0));
  const QRect expected = gotoTargetRect(origin.x(), origin.y(), window->width(), window->height());
  EXPECT_EQ(first->geometry(), expected);
  QPointer<GotoDlg> watch = first;
  GotoDlg* second = openByFocus();
  EXPECT_TRUE(watch.isNull());
  EXPECT_EQ(second->geometry(), expected);
  EXPECT_EQ(window->findChildren<GotoDlg*>().size(), 1);

  QTest::keyClicks(second->frameEdit(), "2");
  QTest::mouseClick(second->cancelButton(), Qt::LeftButton);
  EXPECT_FALSE(second->isVisible());
  EXPECT_EQ(frameShown(), 0);
  EXPECT_EQ(window->gotoDialog(), second);  // hidden, kept until the next opening
}

}  // namespace
