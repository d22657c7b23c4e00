#pragma once
// The status indicator's dot: a 12 × 12 area showing an 8-pixel disc,
// filled and outlined in one colour. Assistive technology sees it as text:
// its accessible name says what the colour means.

#include <QColor>
#include <QWidget>

namespace qvg {

class StatusDot final : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QColor color READ color)

 public:
  StatusDot(QWidget* parent, const QString& name, const QColor& background, const QRect& geometry);

  void set_color(const QColor& color);
  const QColor& color() const { return _color; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor _background;
  QColor _color;
};

}  // namespace qvg
