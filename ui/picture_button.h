#pragma once
// A picture control built in one go: its picture in its box, its cursor, what
// a press does, and how assistive technology names it. Every button and page
// tab of the window is one.

#include <functional>

#include <QAccessible>
#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QString>

#include "image_label.h"

namespace qvg {

struct PictureButton {
  QString name;  // the objectName, which tests find it by
  QPixmap picture;
  QColor background;
  QRect geometry;
  Qt::CursorShape cursor = Qt::PointingHandCursor;
  QAccessible::Role role = QAccessible::Button;
  QString caption;                   // the words on the picture: its accessible name
  QString description;               // what it does
  std::function<void()> on_press{};  // none: nothing is bound yet
};

// The control as `button` describes it, owned by `parent`.
ImageLabel* make_picture_button(QWidget* parent, const PictureButton& button);

}  // namespace qvg
