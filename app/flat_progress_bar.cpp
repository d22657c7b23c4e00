/*
 * Draws a flat bar filled from the left in proportion to a value from 0 to 100; a changed value
 * schedules the repaint.
 */
#include "flat_progress_bar.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

namespace qvg {

FlatProgressBar::FlatProgressBar(QWidget* parent,
                                 const QString& name,
                                 BarColours colours,
                                 const QRect& geometry)
    : QWidget(parent), _colours(std::move(colours)) {
  setObjectName(name);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setGeometry(geometry);
}

void FlatProgressBar::set_value(double value) {
  // NaN is caught first, since std::clamp would let it through to the rounding in paintEvent.
  const double clamped = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 100.0);
  if (clamped == _value) return;
  _value = clamped;
  update();
}

void FlatProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), _colours.trough);
  painter.setPen(_colours.border);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  // At width 250 and value 33, 82.5 rounds to 83 pixels. Drawn last, the fill covers the border
  // there.
  const int filled = static_cast<int>(std::lround(width() * _value / 100.0));
  if (filled > 0) painter.fillRect(QRect(0, 0, filled, height()), _colours.bar);
}

}  // namespace qvg
