/*
 * Colours widgets through their palette, with no paint handler of their own.
 */
#include "frame.h"

#include <QPalette>

namespace qvg {

void paint_background(QWidget* widget, const QColor& colour) {
  QPalette colours = widget->palette();
  // All three groups, or the colour could change when the window loses focus or the widget is
  // disabled.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    colours.setColor(group, QPalette::Window, colour);
  widget->setPalette(colours);
  // Without this a plain child widget doesn't paint its Window colour.
  widget->setAutoFillBackground(true);
}

QWidget* make_frame(QWidget* parent, const QString& name, const QColor& background, const QRect& geometry) {
  auto* frame = new QWidget(parent);
  frame->setObjectName(name);
  paint_background(frame, background);
  frame->setGeometry(geometry);
  return frame;
}

}  // namespace qvg
