/*
 * Checks the toolkit helpers for parsing integers, setting and reading control text, choosing the
 * dialog font and showing message boxes. Tests that create widgets or fonts call testApplication
 * first, because Qt needs an application object for them. The message box is tested both as a real
 * modal box and through a handler that replaces it.
 */
#include "ui/toolkit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "ui_test_app.h"

using namespace korvane;
using korvane::testing::testApplication;

namespace {

TEST(Toolkit, ParsesSignedIntegersAsDialogEditsDo) {
  struct Case {
    const char* text;
    int value;
  };
  // Leading spaces are skipped and digits count up to the first other character. A value outside
  // the int range gives 0 and is not clamped: 2147483647 is kept, 2147483648 becomes 0.
  for (const Case& c : {Case{"500", 500}, Case{"  -5", -5}, Case{"12abc", 12}, Case{"", 0}, Case{"abc", 0},
                        Case{"-", 0}, Case{"2147483647", 2147483647}, Case{"-2147483648", -2147483647 - 1},
                        Case{"2147483648", 0}, Case{"99999999999999", 0}, Case{"007", 7}}) {
    EXPECT_EQ(parseSignedInt(QString::fromLatin1(c.text)), c.value) << c.text;
  }
}

TEST(Toolkit, MultiLineTextShowsCrLfAsLineBreaks) {
  testApplication();
  QPlainTextEdit edit;
  setControlText(&edit, QStringLiteral("[Sequence Info]\r\nA\r\n"));
  // Two lines plus the empty block after the final break.
  EXPECT_EQ(edit.document()->blockCount(), 3);
  EXPECT_EQ(controlText(&edit), QStringLiteral("[Sequence Info]\nA\n"));
  QLineEdit line;
  setControlInt(&line, -12);
  EXPECT_EQ(controlInt(&line), -12);
}

TEST(Toolkit, DialogFontIsACloseSansFaceOfTheGivenPixelHeight) {
  testApplication();
  for (int height : {18, 36}) {
    const QFont font = dialogFont(height);
    EXPECT_EQ(font.pixelSize(), height);
    EXPECT_EQ(font.weight(), QFont::Normal);
    EXPECT_FALSE(font.italic() || font.underline() || font.strikeOut());
    // QFontInfo reports the face actually found on the machine, not the one requested.
    const QString family = QFontInfo(font).family();
    EXPECT_TRUE(family == "Tahoma" || family == "Liberation Sans Narrow" || family == "Liberation Sans" ||
                family == "DejaVu Sans")
        << family.toStdString();
  }
}

TEST(Toolkit, MessageBoxIsModalWithTextAndOk) {
  testApplication();
  QWidget owner;
  owner.show();
  QString seenText, seenTitle;
  int buttons = 0;
  bool modal = false;
  // Queued before the box opens, because showMessageBox blocks until OK is clicked; the timer
  // fires inside the box's own event loop.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    seenText = box->text();
    seenTitle = box->windowTitle();
    buttons = box->buttons().size();
    modal = box->isModal() && box->parentWidget() == &owner;
    box->button(QMessageBox::Ok)->click();
  });
  showMessageBox(&owner, QStringLiteral("End frame number must bigger or equal than start frame number"));
  EXPECT_EQ(seenText, QStringLiteral("End frame number must bigger or equal than start frame number"));
  EXPECT_EQ(seenTitle, QString::fromLatin1(kViewerCaption));
  EXPECT_EQ(buttons, 1);
  EXPECT_TRUE(modal);
}

TEST(Toolkit, MessageBoxHandlerStandsInForTheBox) {
  QString recorded;
  auto previous = setMessageBoxHandler([&](QWidget*, const QString& text) { recorded = text; });
  showMessageBox(nullptr, QStringLiteral("hello"));
  // The handler refers to the local recorded, so it must be replaced before this test returns.
  setMessageBoxHandler(previous);
  EXPECT_EQ(recorded, QStringLiteral("hello"));
}

}  // namespace
