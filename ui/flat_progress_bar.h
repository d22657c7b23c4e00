#pragma once
// A flat determinate bar from 0 to 100: a trough with a one-pixel border,
// filled from the left in the bar colour, with no shading. The value is a
// real number, so a bar at 99.9996 is not drawn as 99. Assistive technology
// sees a progress bar, by its accessible name, with its value, and is told
// of each change of it.

#include <QColor>
#include <QWidget>

namespace qvg {

struct BarColours {
  QColor trough;
  QColor border;
  QColor bar;
};

class FlatProgressBar final : public QWidget {
  Q_OBJECT
  Q_PROPERTY(double value READ value)

 public:
  FlatProgressBar(QWidget* parent, const QString& name, BarColours colours, const QRect& geometry);

  // Clamped to 0 … 100.
  void set_value(double value);
  double value() const { return _value; }
  const BarColours& colours() const { return _colours; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // How many columns from the left the bar covers.
  int _filled_width() const;

  BarColours _colours;
  double _value = 0.0;
};

}  // namespace qvg
