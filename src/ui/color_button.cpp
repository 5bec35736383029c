/*
 * Paints a push button as a colour swatch and lets the user change that colour through a pop-up
 * grid or a full chooser. A click shows the pop-up, which reports the chosen colour with picked();
 * the button stores it, repaints and passes it on with colorChosen(). The pop-up is a child of its
 * button, which it also asks for the chooser's starting colour.
 */
#include "ui/color_button.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QPainter>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace korvane {

namespace {

// Eight rows of five: greys, then saturated hues, then their lighter and darker tints.
constexpr QRgb kPaletteColors[] = {
    0x000000, 0x404040, 0x808080, 0xc0c0c0, 0xffffff,  //
    0xff0000, 0xff8000, 0xffff00, 0x00ff00, 0x00ffff,  //
    0x0000ff, 0x8000ff, 0xff00ff, 0xff0080, 0x804000,  //
    0xff8080, 0xffc080, 0xffff66, 0x99ff99, 0x80ffff,  //
    0x8080ff, 0xc080ff, 0xff80ff, 0xff80c0, 0xc08040,  //
    0x800000, 0x804000, 0x808000, 0x008000, 0x008080,  //
    0x000080, 0x400080, 0x800080, 0x800040, 0x402000,  //
    0xffc0c0, 0xffe0c0, 0xffffc0, 0xc0ffc0, 0xc0ffff,  //
};
constexpr int kPaletteSize = sizeof(kPaletteColors) / sizeof(kPaletteColors[0]);

}  // namespace

ColorButton::ColorButton(QWidget* parent) : QPushButton(parent) {
  // Inside a dialog, Enter would otherwise press this button when it has the focus.
  setAutoDefault(false);
  connect(this, &QPushButton::clicked, this, &ColorButton::openPalette);
}

void ColorButton::setColor(const QColor& color) {
  m_color = color;
  update();
}

void ColorButton::openPalette() {
  // The pop-up is built once and then reused, so picked() is connected a single time and one pick
  // gives one colorChosen().
  if (!m_palette) {
    m_palette = new ColorPalette(this);
    connect(m_palette, &ColorPalette::picked, this, &ColorButton::choose);
  }
  m_palette->adjustSize();
  // A pop-up is a window of its own, so its position has to be in screen coordinates: here the
  // button's lower left corner.
  m_palette->move(mapToGlobal(QPoint(0, height())));
  m_palette->show();
}

void ColorButton::choose(const QColor& color) {
  // Stored before the signal goes out, so a slot that reads color() gets the new value.
  setColor(color);
  Q_EMIT colorChosen(color);
}

void ColorButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  option.text.clear();
  style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
  // A sixth of the shorter side, but at least 2 pixels: a 60 x 24 button gets 4, one 10 high gets
  // 2.
  const int inset = std::max(2, std::min(width(), height()) / 6);
  const QRect swatchRect = rect().adjusted(inset, inset, -inset, -inset);
  // A disabled button shows its colour faded toward the face, as the other controls fade.
  const QColor shown = isEnabled() ? m_color
                                   : QColor((m_color.red() + 192) / 2, (m_color.green() + 192) / 2,
                                            (m_color.blue() + 192) / 2);
  painter.fillRect(swatchRect, shown);
  painter.setPen(isEnabled() ? Qt::black : Qt::gray);
  // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and height,
  // hence the -1.
  painter.drawRect(swatchRect.adjusted(0, 0, -1, -1));
}

ColorPalette::ColorPalette(QWidget* owner) : QWidget(owner, Qt::Popup) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(4);
  m_grid = new QGridLayout;
  m_grid->setSpacing(2);
  for (int i = 0; i < kPaletteSize; ++i) {
    const QColor c = QColor::fromRgb(kPaletteColors[i]);
    auto* swatchButton = new QToolButton(this);
    swatchButton->setObjectName(QStringLiteral("swatch%1").arg(i));
    swatchButton->setFixedSize(20, 20);
    swatchButton->setToolTip(c.name());
    swatchButton->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid #606060; }").arg(c.name()));
    swatchButton->setProperty("swatchColor", c);
    // The colour is captured by value because c ends with each turn of the loop.
    connect(swatchButton, &QToolButton::clicked, this, [this, c] { pick(c); });
    // Filled row by row: swatch 7 lands in row 1, column 2.
    m_grid->addWidget(swatchButton, i / kColumns, i % kColumns);
  }
  column->addLayout(m_grid);
  m_more = new QPushButton(tr("More Colors..."), this);
  m_more->setAutoDefault(false);
  connect(m_more, &QPushButton::clicked, this, &ColorPalette::openColorDialog);
  column->addWidget(m_more);
}

int ColorPalette::swatchCount() const { return kPaletteSize; }

QColor ColorPalette::swatchColor(int index) const { return QColor::fromRgb(kPaletteColors[index]); }

// Works because the grid holds nothing but swatches, added in palette order; the index must be
// below swatchCount().
QWidget* ColorPalette::swatch(int index) const { return m_grid->itemAt(index)->widget(); }

void ColorPalette::pick(const QColor& color) {
  // Hidden first, so the pop-up is already gone when the receivers of picked() run.
  hide();
  Q_EMIT picked(color);
}

void ColorPalette::openColorDialog() {
  auto* owner = qobject_cast<ColorButton*>(parentWidget());
  const QColor start = owner ? owner->color() : QColor(Qt::white);
  hide();
  QColorDialog dialog(start, owner ? owner->window() : nullptr);
  dialog.setOption(QColorDialog::DontUseNativeDialog);
  // The chooser lives on the stack, so this pointer is valid only during exec() and is cleared
  // before picked() is emitted. Cancelling emits nothing.
  m_dialog = &dialog;
  const int result = dialog.exec();
  m_dialog = nullptr;
  if (result == QDialog::Accepted && dialog.selectedColor().isValid()) Q_EMIT picked(dialog.selectedColor());
}

}  // namespace korvane
