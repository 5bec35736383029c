/*
 * Reads and writes control text by trying the widget kinds in turn, and supplies the shared font
 * and message box. Messages go through one replaceable handler held in a function-local static;
 * while it is empty, a real QMessageBox is shown. The font family is looked up on the first call
 * and kept, so later calls vary in size alone.
 */
#include "ui/toolkit.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <algorithm>
#include <cstdint>

namespace korvane {

namespace {

MessageBoxHandler& messageBoxHandler() {
  static MessageBoxHandler handler;
  return handler;
}

}  // namespace

int parseSignedInt(const QString& text) {
  int i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && text[i] == u'-') {
    negative = true;
    ++i;
  }
  std::int64_t value = 0;
  int digits = 0;
  // Whatever follows the digits is ignored: " -12px" gives -12, while "+5" gives 0 because the
  // plus sign is no digit.
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits) {
    value = value * 10 + (text[i].unicode() - u'0');
    // Stopping here keeps the 64-bit value from overflowing on long input. 2147483648 itself
    // passes, since -2147483648 is a valid result; without the minus the range check below turns
    // it into 0.
    if (value > std::int64_t{1} << 31) return 0;
  }
  if (digits == 0) return 0;
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return 0;
  return static_cast<int>(value);
}

QString controlText(const QWidget* control) {
  if (auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
  if (auto* text = qobject_cast<const QPlainTextEdit*>(control)) return text->toPlainText();
  if (auto* label = qobject_cast<const QLabel*>(control)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
  if (auto* group = qobject_cast<const QGroupBox*>(control)) return group->title();
  return QString();
}

void setControlText(QWidget* control, const QString& text) {
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setText(text);
    // Setting the text leaves the cursor at its end, which would scroll the start of a long text
    // out of view.
    edit->setCursorPosition(0);
  } else if (auto* multi = qobject_cast<QPlainTextEdit*>(control)) {
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    multi->setPlainText(plain);
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
    group->setTitle(text);
  }
}

void setControlInt(QWidget* control, int value) { setControlText(control, QString::number(value)); }

QFont dialogFont(int pixelHeight) {
  static const QString family = [] {
    const QStringList installed = QFontDatabase::families();
    for (const char* face : {"Tahoma", "Liberation Sans Narrow", "Liberation Sans", "DejaVu Sans"}) {
      if (installed.contains(QString::fromLatin1(face), Qt::CaseInsensitive)) return QString::fromLatin1(face);
    }
    return QString::fromLatin1("Sans Serif");
  }();
  QFont font(family);
  font.setStyleHint(QFont::SansSerif);
  // Qt rejects a pixel size of zero or less, so the height is held at one or more.
  font.setPixelSize(std::max(1, pixelHeight));
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  font.setUnderline(false);
  font.setStrikeOut(false);
  return font;
}

void showMessageBox(QWidget* owner, const QString& text) {
  if (messageBoxHandler()) {
    messageBoxHandler()(owner, text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kViewerCaption), text, QMessageBox::Ok, owner);
  box.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
  box.exec();
}

MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler) {
  // A moved-from std::function has an unspecified state, so it is assigned anew before anything
  // tests it.
  MessageBoxHandler previous = std::move(messageBoxHandler());
  messageBoxHandler() = std::move(handler);
  return previous;
}

}  // namespace korvane
