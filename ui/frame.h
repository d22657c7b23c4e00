#pragma once
// A plain frame: a widget of a fixed place and size that paints one colour.

#include <QColor>
#include <QRect>
#include <QWidget>

namespace qvg {

QWidget* make_frame(QWidget* parent, const QString& name, const QColor& background, const QRect& geometry);

// Gives `widget` the solid background `colour`.
void paint_background(QWidget* widget, const QColor& colour);

}  // namespace qvg
