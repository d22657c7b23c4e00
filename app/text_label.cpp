#include "text_label.h"

namespace qvg {

namespace {
// A flat border of one pixel and one pixel of padding on every side, drawn
// in the background colour. QLabel's own margin, which, unlike contents
// margins, polishing leaves alone.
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
  setMargin(INNER_SPACING);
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
  resize(natural_size());
}

QSize TextLabel::natural_size() const {
  // An empty label has a size of its own making; that case is rare.
  if (text().isEmpty()) return sizeHint();
  ensurePolished();
  // What QLabel works out as its size hint for plain text that doesn't
  // wrap, with one text layout where the hint takes three: the progress
  // display sets a new text a hundred times a second.
  const QRect text_box = fontMetrics().boundingRect(0, 0, 0, 0, Qt::AlignLeft | Qt::TextExpandTabs, text());
  const QMargins margins = contentsMargins();
  return {text_box.width() + margins.left() + margins.right() + 2 * margin(),
          text_box.height() + margins.top() + margins.bottom() + 2 * margin()};
}

}  // namespace qvg
