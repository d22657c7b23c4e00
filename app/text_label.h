#pragma once
// A text label that always shows plain text (device answers end up here) and
// always has its natural size: every new text resizes it from its top-left
// corner. It holds its own font.

#include <QColor>
#include <QFont>
#include <QLabel>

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
};

}  // namespace qvg
