#include "status_dot.h"

#include <QPainter>

namespace qvg {

StatusDot::StatusDot(QWidget* parent, const QString& name, const QColor& background, const QRect& geometry)
    : QWidget(parent), _background(background), _color(background) {
  setObjectName(name);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setGeometry(geometry);
}

void StatusDot::set_color(const QColor& color) {
  _color = color;
  update();
}

void StatusDot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), _background);
  painter.setPen(_color);
  painter.setBrush(_color);
  // The square from (2, 2) to (10, 10); with its one-pixel outline the disc
  // covers columns and rows 2 to 10.
  painter.drawEllipse(QRect(2, 2, 8, 8));
}

}  // namespace qvg
