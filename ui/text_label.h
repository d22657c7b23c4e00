#pragma once
// A text label that always shows plain text (device answers end up here) and
// always has its natural size: every new text resizes it from its top-left
// corner. It holds its own font. Of a text longer than a screen can show it
// takes what a screen shows (screenful.h), so that any text costs a
// bounded time to lay out.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QStaticText>

#include "screenful.h"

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
  TextRoom _room();

  QStaticText _line;
  QFont _line_font;
  bool _has_line = false;
  // The room for the last font and area asked about: measuring a font's
  // narrowest character at each of a display's texts would cost more
  // than the rest.
  TextRoom _known_room;
  QFont _room_font;
  QSize _room_area;
};

}  // namespace qvg
