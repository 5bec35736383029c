#pragma once
// A button that shows its colour. A click opens a palette of swatches in 5 columns with
// a further button to the full colour chooser (there is no "automatic" entry); a colour
// picked in either is stored and reported with colorChosen(), which the owner treats as
// the button's click.

#include <QColor>
#include <QPushButton>
#include <QWidget>

class QColorDialog;
class QGridLayout;

namespace korvane {

class ColorPalette;

class ColorButton : public QPushButton {
  Q_OBJECT

 public:
  explicit ColorButton(QWidget* parent = nullptr);

  QColor color() const { return m_color; }
  // Programmatic change: no colorChosen().
  void setColor(const QColor& color);

  // The pop-up; created at the first click.
  ColorPalette* palettePopup() const { return m_palette; }
  void openPalette();

 Q_SIGNALS:
  void colorChosen(const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void choose(const QColor& color);

  QColor m_color{Qt::white};
  ColorPalette* m_palette = nullptr;
};

// The palette pop-up of a ColorButton.
class ColorPalette : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kColumns = 5;

  explicit ColorPalette(QWidget* owner);

  int swatchCount() const;
  QColor swatchColor(int index) const;
  QWidget* swatch(int index) const;
  QPushButton* moreColorsButton() const { return m_more; }
  QGridLayout* grid() const { return m_grid; }
  // The full chooser while it is open (tests answer it), else null.
  QColorDialog* colorDialog() const { return m_dialog; }

  void pick(const QColor& color);
  void openColorDialog();

 Q_SIGNALS:
  void picked(const QColor& color);

 private:
  QGridLayout* m_grid = nullptr;
  QPushButton* m_more = nullptr;
  QColorDialog* m_dialog = nullptr;
};

}  // namespace korvane
