/*
 * Paints a small indicator dot and presents it to assistive technology as static text. Building
 * the first dot installs the accessibility factory. After that, set_color() stores a colour and
 * schedules the repaint in which paintEvent() uses it.
 */
#include "status_dot.h"

#include <mutex>

#include <QAccessibleWidget>
#include <QPainter>

namespace qvg {

namespace {

QAccessibleInterface* status_dot_interface(const QString& class_name, QObject* object) {
  if (class_name != QLatin1String(StatusDot::staticMetaObject.className())) return nullptr;
  return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StaticText);
}

}  // namespace

StatusDot::StatusDot(QWidget* parent, const QString& name, const QColor& background, const QRect& geometry)
    : QWidget(parent), _background(background), _color(background) {
  static std::once_flag installed;
  std::call_once(installed, [] { QAccessible::installFactory(status_dot_interface); });
  setObjectName(name);
  setFocusPolicy(Qt::NoFocus);
  // Qt doesn't erase the area before painting, so paintEvent() must cover the whole rectangle
  // itself; its background fill can't be left out.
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
