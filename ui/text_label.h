#pragma once
// A text label that always shows plain text (device answers end up here) and
// always has its natural size: every new text resizes it from its top-left
// corner. It holds its own font.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QStaticText>

namespace qvg {

class TextLabel final : public QLabel {
  Q_OBJECT

 public:
  TextLabel(QWidget* parent,
            const QString& name,
            const QString& text,
            const QColor& foreground,
            const QColor& background,
            const QFont& font,
            const QPoint& position);

  void set_text(const QString& text);

  // The size its text needs: the same as QLabel::sizeHint(), cheaper.
  QSize natural_size() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // A text that is one left-to-right line is laid out once, here, for both
  // its size and its drawing: the progress display sets a new text a
  // hundred times a second. Other texts are left to QLabel.
  void _lay_out();
  bool _line_fits() const;

  QStaticText _line;
  QFont _line_font;
  bool _has_line = false;
};

}  // namespace qvg
