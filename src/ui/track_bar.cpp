#include "ui/track_bar.h"

#include <QMouseEvent>
#include <QSignalBlocker>

namespace korvane {

TrackBar::TrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setTickPosition(QSlider::NoTicks);
  connect(this, &QSlider::valueChanged, this, &TrackBar::positionChanged);
}

void TrackBar::setup(int minimum, int maximum, int position, int tickFrequency, int lineSize, int pageSize) {
  // Setting a bar up is no move: its owner reads the bar when it next draws, so the
  // intermediate positions of range and position changes must not be reported.
  const QSignalBlocker quiet(this);
  setRange(minimum, maximum);
  setValue(position);
  setTickInterval(tickFrequency);
  setSingleStep(lineSize);
  setPageStep(pageSize);
}

void TrackBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_pressed = true;
  QSlider::mousePressEvent(event);
}

void TrackBar::mouseReleaseEvent(QMouseEvent* event) {
  QSlider::mouseReleaseEvent(event);
  // One notification per press, whether the handle was dragged or the channel clicked
  // (sliderReleased alone misses the channel click).
  if (event->button() == Qt::LeftButton && m_pressed) {
    m_pressed = false;
    Q_EMIT released();
  }
}

}  // namespace korvane
