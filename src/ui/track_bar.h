#pragma once
// A horizontal track bar without tick marks. positionChanged() comes with every change
// of the position (the notification the dialog code reacts to when the bar redraws);
// released() comes when a mouse drag of the handle or a click on the channel ends.
// Keyboard moves (arrows, Page Up/Down, Home, End) change the position without released().

#include <QSlider>

namespace korvane {

class TrackBar : public QSlider {
  Q_OBJECT

 public:
  explicit TrackBar(QWidget* parent = nullptr);

  // Range, position (clamped to the range), tick frequency, line size, page size;
  // reports nothing.
  void setup(int minimum, int maximum, int position, int tickFrequency, int lineSize, int pageSize);

 Q_SIGNALS:
  void positionChanged(int position);
  void released();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool m_pressed = false;
};

}  // namespace korvane
