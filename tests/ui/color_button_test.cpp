/*
 * Drives a colour button and its pop-up palette with synthetic clicks, then reads back a painted
 * pixel, the stored colour and the chosen signal. The tests keep two paths apart: setColor stores
 * a colour silently, while a swatch click or an accepted dialog stores it and also emits. Each
 * test gets a fresh window and button, so no signal count carries over.
 */
#include "ui/color_button.h"

#include <gtest/gtest.h>

#include <QColorDialog>
#include <QGridLayout>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "ui_test_app.h"

using namespace korvane;
using korvane::testing::testApplication;

namespace {

// The window member is built before SetUp runs, and a QWidget needs an existing QApplication, so
// only a base class can come early enough to provide one. The window owns the button as its Qt
// parent.
class ColorButtonTest : public ::testing::Test, public korvane::testing::WithApplication {
 protected:
  void SetUp() override {
    testApplication();
    window.resize(200, 100);
    button = new ColorButton(&window);
    button->setGeometry(10, 10, 40, 20);
    window.show();
  }
  QWidget window;
  ColorButton* button = nullptr;
};

TEST_F(ColorButtonTest, ShowsItsColour) {
  button->setColor(QColor(255, 255, 102));
  const QImage picture = button->grab().toImage();
  EXPECT_EQ(QColor(picture.pixel(picture.width() / 2, picture.height() / 2)), QColor(255, 255, 102));
  EXPECT_EQ(button->color(), QColor(255, 255, 102));
}

TEST_F(ColorButtonTest, ClickOpensAFiveColumnPaletteWithoutAutomaticEntry) {
  QSignalSpy chosen(button, &ColorButton::colorChosen);
  button->setColor(Qt::white);
  EXPECT_EQ(chosen.count(), 0);  // setting the colour is no choice
  QTest::mouseClick(button, Qt::LeftButton);
  ColorPalette* palette = button->palettePopup();
  ASSERT_NE(palette, nullptr);
  EXPECT_TRUE(palette->isVisible());
  EXPECT_EQ(palette->grid()->columnCount(), ColorPalette::kColumns);
  EXPECT_EQ(ColorPalette::kColumns, 5);
  for (QAbstractButton* b : palette->findChildren<QAbstractButton*>()) {
    EXPECT_FALSE(b->text().contains("Automatic", Qt::CaseInsensitive));
  }
  ASSERT_NE(palette->moreColorsButton(), nullptr);

  const int index = 7;
  QTest::mouseClick(palette->swatch(index), Qt::LeftButton);
  EXPECT_FALSE(palette->isVisible());
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen.at(0).at(0).value<QColor>(), palette->swatchColor(index));
  EXPECT_EQ(button->color(), palette->swatchColor(index));
}

TEST_F(ColorButtonTest, FullChooserReportsAcceptedColourOnly) {
  QSignalSpy chosen(button, &ColorButton::colorChosen);
  button->setColor(QColor(153, 255, 153));
  button->openPalette();
  ColorPalette* palette = button->palettePopup();

  bool sawStart = false;
  // Queued before the click, because the click does not return until the dialog closes: the timer
  // fires inside the dialog's own event loop and ends it from there.
  QTimer::singleShot(0, [&] {
    QColorDialog* dialog = palette->colorDialog();
    ASSERT_NE(dialog, nullptr);
    sawStart = dialog->currentColor() == QColor(153, 255, 153);
    dialog->reject();
  });
  QTest::mouseClick(palette->moreColorsButton(), Qt::LeftButton);
  EXPECT_TRUE(sawStart);
  EXPECT_EQ(chosen.count(), 0);
  EXPECT_EQ(button->color(), QColor(153, 255, 153));

  // The palette pointer from the first opening is used again, so reopening must keep the same
  // object.
  button->openPalette();
  QTimer::singleShot(0, [&] {
    QColorDialog* dialog = palette->colorDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->setCurrentColor(QColor(10, 20, 30));
    dialog->accept();
  });
  QTest::mouseClick(palette->moreColorsButton(), Qt::LeftButton);
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(button->color(), QColor(10, 20, 30));
}

}  // namespace
