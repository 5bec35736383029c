/*
 * Drives a slider widget with synthetic key and mouse input and checks its value and its two
 * signals. The fixture shows a fresh window with one slider from 0 to 100 for each test, and the
 * tests count signals with spies created after that setup.
 */
#include "ui/track_bar.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include "ui_test_app.h"

using namespace korvane;
using korvane::testing::testApplication;

namespace {

class TrackBarTest : public ::testing::Test, public korvane::testing::WithApplication {
 protected:
  void SetUp() override {
    testApplication();
    window.resize(900, 100);
    // The window is the parent and so deletes the bar; the fixture keeps a plain pointer.
    bar = new TrackBar(&window);
    bar->setGeometry(5, 10, 804, 30);
    bar->setup(0, 100, 0, 1, 1, 10);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  // Asks the style for the handle's rectangle at the bar's present position, so a press hits the
  // handle whatever the style draws.
  QPoint handleCentre() const {
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Horizontal;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    return bar->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, bar).center();
  }
  QWidget window;
  TrackBar* bar = nullptr;
};

// A start value of 7 above the maximum 2 ends at 2, while the page step stays 10 although it
// exceeds the range.
TEST_F(TrackBarTest, SetupClampsAndKeepsSizes) {
  bar->setup(0, 2, 7, 1, 1, 10);
  EXPECT_EQ(bar->value(), 2);
  EXPECT_EQ(bar->singleStep(), 1);
  EXPECT_EQ(bar->pageStep(), 10);
  EXPECT_EQ(bar->tickPosition(), QSlider::NoTicks);
  EXPECT_EQ(bar->orientation(), Qt::Horizontal);
}

TEST_F(TrackBarTest, KeysMoveThePositionWithoutReleaseNotification) {
  QSignalSpy moved(bar, &TrackBar::positionChanged);
  QSignalSpy released(bar, &TrackBar::released);
  bar->setFocus();
  QTest::keyClick(bar, Qt::Key_Right);
  QTest::keyClick(bar, Qt::Key_PageUp);
  QTest::keyClick(bar, Qt::Key_End);
  QTest::keyClick(bar, Qt::Key_Home);
  // From 0 the four keys give 0 + 1 = 1, 1 + 10 = 11, then the two ends 100 and 0.
  ASSERT_EQ(moved.count(), 4);
  EXPECT_EQ(moved.at(0).at(0).toInt(), 1);
  EXPECT_EQ(moved.at(1).at(0).toInt(), 11);
  EXPECT_EQ(moved.at(2).at(0).toInt(), 100);
  EXPECT_EQ(moved.at(3).at(0).toInt(), 0);
  EXPECT_EQ(released.count(), 0);
}

TEST_F(TrackBarTest, DragOfTheHandleAndClickOnTheChannelEachNotifyOnceOnRelease) {
  QSignalSpy moved(bar, &TrackBar::positionChanged);
  QSignalSpy released(bar, &TrackBar::released);
  const QPoint start = handleCentre();
  QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, start);
  QTest::mouseMove(bar, start + QPoint(200, 0));
  QTest::mouseMove(bar, start + QPoint(400, 0));
  EXPECT_EQ(released.count(), 0);
  QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, start + QPoint(400, 0));
  EXPECT_EQ(released.count(), 1);
  EXPECT_GT(bar->value(), 0);
  EXPECT_GE(moved.count(), 1);

  const int before = bar->value();
  // Three pixels from the right edge is beyond the handle, which the drag left near the middle.
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() - 3, bar->height() / 2));
  EXPECT_EQ(released.count(), 2);
  EXPECT_GT(bar->value(), before);
}

}  // namespace
