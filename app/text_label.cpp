#include "text_label.h"

namespace qvg {

namespace {
// A flat border of one pixel and one pixel of padding on every side, drawn
// in the background colour.
constexpr int INNER_SPACING = 2;
}  // namespace

TextLabel::TextLabel(QWidget* parent,
                     const QString& name,
                     const QString& text,
                     const QColor& foreground,
                     const QColor& background,
                     const QFont& font,
                     const QPoint& position)
    : QLabel(parent) {
  setObjectName(name);
  setTextFormat(Qt::PlainText);
  setTextInteractionFlags(Qt::NoTextInteraction);
  setWordWrap(false);
  setFocusPolicy(Qt::NoFocus);
  setContentsMargins(INNER_SPACING, INNER_SPACING, INNER_SPACING, INNER_SPACING);
  setAutoFillBackground(true);
  QPalette colours = palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    colours.setColor(group, QPalette::Window, background);
    colours.setColor(group, QPalette::WindowText, foreground);
  }
  setPalette(colours);
  setFont(font);
  move(position);
  set_text(text);
}

void TextLabel::set_text(const QString& text) {
  setText(text);
  resize(sizeHint());
}

}  // namespace qvg
