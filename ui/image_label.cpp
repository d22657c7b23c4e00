#include "image_label.h"

#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>

#include "accessible_factory.h"

namespace qvg {

namespace {
// How much of the picture shows through in the dimmed look.
constexpr double DIMMED_OPACITY = 0.4;

// Qt's own interface for a widget that paints itself has the role "client"
// and no action; this one reads the role and state off the label.
class ImageLabelAccessible final : public QAccessibleWidget {
 public:
  explicit ImageLabelAccessible(ImageLabel* label) : QAccessibleWidget(label) {}

  QAccessible::Role role() const override { return label()->accessible_role(); }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    if (role() == QAccessible::PageTab) {
      state.selectable = true;
      state.selected = label()->selected();
    }
    return state;
  }

  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    if (label()->has_press_binding()) names.prepend(pressAction());
    return names;
  }

  void doAction(const QString& name) override {
    if (name == pressAction()) {
      label()->press();
      return;
    }
    QAccessibleWidget::doAction(name);
  }

 private:
  ImageLabel* label() const { return static_cast<ImageLabel*>(widget()); }
};

}  // namespace

ImageLabel::ImageLabel(QWidget* parent,
                       const QString& name,
                       QPixmap picture,
                       const QColor& background,
                       const QRect& geometry)
    : QWidget(parent), _picture(std::move(picture)), _background(background) {
  install_accessible_interface<ImageLabel, ImageLabelAccessible>();
  setObjectName(name);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setGeometry(geometry);
}

void ImageLabel::bind_press(std::function<void()> handler) { _on_press = std::move(handler); }

void ImageLabel::unbind_press() { _on_press = nullptr; }

void ImageLabel::press() {
  // Copied first: the handler may rebind this label.
  if (auto handler = _on_press) handler();
}

void ImageLabel::set_accessible(QAccessible::Role role, const QString& name, const QString& description) {
  _role = role;
  setAccessibleName(name);
  setAccessibleDescription(description);
}

void ImageLabel::set_selected(bool selected) {
  if (selected == _selected) return;
  _selected = selected;
  QAccessible::State changed;
  changed.selected = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
}

void ImageLabel::set_look_enabled(bool enabled) {
  if (enabled == _look_enabled) return;
  _look_enabled = enabled;
  update();
}

void ImageLabel::set_picture(QPixmap picture) {
  _picture = std::move(picture);
  update();
}

void ImageLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), _background);
  if (_picture.isNull()) return;
  // A picture larger than the box starts left of or above it; the widget's
  // own clip cuts what lies outside.
  const QSize size = _picture.deviceIndependentSize().toSize();
  const QPoint origin((width() - size.width()) / 2, (height() - size.height()) / 2);
  if (!_look_enabled) painter.setOpacity(DIMMED_OPACITY);
  // A picture of more pixels than the screen gives it (the @2x one at
  // 150 %) is reduced: nearest neighbour would drop whole columns of its
  // strokes. Where the two agree, as at 100 % and 200 %, it is drawn pixel
  // for pixel and the hint changes nothing.
  if (_picture.devicePixelRatio() > devicePixelRatioF()) painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(origin, _picture);
}

void ImageLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  event->accept();
  press();
}

}  // namespace qvg
