/*
 * Copies the description's fields into a new label, which needs nothing from it afterwards.
 */
#include "picture_button.h"

namespace qvg {

ImageLabel* make_picture_button(QWidget* parent, const PictureButton& button) {
  auto* label = new ImageLabel(parent, button.name, button.picture, button.background, button.geometry);
  label->setCursor(button.cursor);
  // Without a handler, has_press_binding() stays false until a later bind_press().
  if (button.on_press) label->bind_press(button.on_press);
  label->set_accessible(button.role, button.caption, button.description);
  return label;
}

}  // namespace qvg
