#include "flat_progress_bar.h"

#include <algorithm>
#include <cmath>

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QPainter>

#include "accessible_factory.h"

namespace qvg {

namespace {

// Qt gives a widget that paints itself the role "client" and no value.
class FlatProgressBarAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit FlatProgressBarAccessible(FlatProgressBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QVariant currentValue() const override { return bar()->value(); }
  // The bar shows what a worker reports; nobody else moves it.
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return 100.0; }
  QVariant minimumValue() const override { return 0.0; }
  QVariant minimumStepSize() const override { return 0.0; }

 private:
  FlatProgressBar* bar() const { return static_cast<FlatProgressBar*>(widget()); }
};

}  // namespace

FlatProgressBar::FlatProgressBar(QWidget* parent, const QString& name, BarColours colours, const QRect& geometry)
    : QWidget(parent), _colours(std::move(colours)) {
  install_accessible_interface<FlatProgressBar, FlatProgressBarAccessible>();
  setObjectName(name);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setGeometry(geometry);
}

void FlatProgressBar::set_value(double value) {
  const double clamped = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 100.0);
  if (clamped == _value) return;
  const int was_filled = _filled_width();
  _value = clamped;
  QAccessibleValueChangeEvent changed(this, _value);
  QAccessible::updateAccessibility(&changed);
  // Only the columns between the old and the new end of the bar change.
  const int filled = _filled_width();
  if (filled != was_filled) update(QRect(std::min(filled, was_filled), 0, std::abs(filled - was_filled), height()));
}

int FlatProgressBar::_filled_width() const { return static_cast<int>(std::lround(width() * _value / 100.0)); }

void FlatProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect box = rect();
  painter.fillRect(box, _colours.trough);
  if (_colours.border != _colours.trough) {
    // A one-pixel frame as four fills: the same pixels as an outline drawn
    // with a pen, at a fraction of the cost.
    painter.fillRect(QRect(box.left(), box.top(), box.width(), 1), _colours.border);
    painter.fillRect(QRect(box.left(), box.bottom(), box.width(), 1), _colours.border);
    painter.fillRect(QRect(box.left(), box.top(), 1, box.height()), _colours.border);
    painter.fillRect(QRect(box.right(), box.top(), 1, box.height()), _colours.border);
  }
  const int filled = _filled_width();
  if (filled > 0) painter.fillRect(QRect(0, 0, filled, height()), _colours.bar);
}

}  // namespace qvg
