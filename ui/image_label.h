#pragma once
// A picture control: shows its picture at the picture's own size (in logical
// pixels: one at device pixel ratio 2 covers half its pixel size), centred in
// its box and cut to it, over its background colour. It acts on a press of
// the left button (not the release), takes no keyboard focus, and has an
// enabled and a dimmed look; a press runs its handler in either look.
// Assistive technology sees it in the role it is given, by the caption its
// picture shows, and can press it as a click does.

#include <functional>

#include <QAccessible>
#include <QColor>
#include <QPixmap>
#include <QWidget>

namespace qvg {

class ImageLabel final : public QWidget {
  Q_OBJECT
  Q_PROPERTY(bool look_enabled READ look_enabled)
  Q_PROPERTY(bool has_press_binding READ has_press_binding)

 public:
  ImageLabel(QWidget* parent, const QString& name, QPixmap picture, const QColor& background, const QRect& geometry);

  // At most one handler: binding replaces the one before.
  void bind_press(std::function<void()> handler);
  void unbind_press();
  bool has_press_binding() const { return static_cast<bool>(_on_press); }
  // Runs the handler, if one is bound, as a press of the left button does.
  void press();

  // The role (a button, a page tab; a picture until given one), the
  // caption drawn on the picture, and what the control does.
  void set_accessible(QAccessible::Role role, const QString& name, const QString& description);
  QAccessible::Role accessible_role() const { return _role; }
  // For a page tab: whether its page is the one shown.
  void set_selected(bool selected);
  bool selected() const { return _selected; }

  void set_look_enabled(bool enabled);
  bool look_enabled() const { return _look_enabled; }

  const QPixmap& picture() const { return _picture; }
  void set_picture(QPixmap picture);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QPixmap _picture;
  QColor _background;
  bool _look_enabled = true;
  std::function<void()> _on_press;
  QAccessible::Role _role = QAccessible::Graphic;
  bool _selected = false;
};

}  // namespace qvg
