#pragma once
// How a widget of ours gets an accessible interface of its own: a factory,
// installed once per widget class, that Qt asks for each object.

#include <mutex>

#include <QAccessible>
#include <QString>

namespace qvg {

// Call from Widget's constructor; from then on Qt gives every Widget an
// Interface, built from the widget.
template <typename Widget, typename Interface>
void install_accessible_interface() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    QAccessible::installFactory([](const QString& class_name, QObject* object) -> QAccessibleInterface* {
      // Asked with the class name of each class of the object, most derived
      // first; while the widget's own constructor has not run yet it is
      // asked as a QWidget only.
      if (class_name != QLatin1String(Widget::staticMetaObject.className())) return nullptr;
      return new Interface(static_cast<Widget*>(object));
    });
  });
}

}  // namespace qvg
