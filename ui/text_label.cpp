#include "text_label.h"

#include <cmath>

#include <QPainter>

namespace qvg {

namespace {
// A flat border of one pixel and one pixel of padding on every side, drawn
// in the background colour. QLabel's own margin, which, unlike contents
// margins, polishing leaves alone.
constexpr int INNER_SPACING = 2;

// Whether QStaticText lays `text` out as QLabel does: one line, no tab, no
// control character, nothing that turns the writing direction.
bool is_plain_ltr_line(const QString& text) {
  for (const QChar c : text) {
    const ushort code = c.unicode();
    if (code < 0x20 || (code >= 0x7f && code < 0xa0) || code == 0x2028 || code == 0x2029) return false;
    switch (c.direction()) {
      case QChar::DirR:
      case QChar::DirAL:
      case QChar::DirRLE:
      case QChar::DirRLO:
      case QChar::DirLRE:
      case QChar::DirLRO:
      case QChar::DirPDF:
      case QChar::DirRLI:
      case QChar::DirLRI:
      case QChar::DirFSI:
      case QChar::DirPDI:
        return false;
      default:
        break;
    }
  }
  return true;
}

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
  // A text that fits whole in the room measured by the space needs no
  // measure of the font's narrowest character.
  setText(fits_whole(text, screen_room_within(*this, font())) ? text : fit_to_room(text, _room()));
  _lay_out();
  resize(natural_size());
}

void TextLabel::_lay_out() {
  ensurePolished();
  _has_line = !text().isEmpty() && is_plain_ltr_line(text());
  if (!_has_line) return;
  _line.setText(text());
  _line.setTextFormat(Qt::PlainText);
  _line.prepare(QTransform(), font());
  _line_font = font();
}

TextRoom TextLabel::_room() {
  const QSize area = screen_area(*this);
  if (_known_room.lines == 0 || area != _room_area || font() != _room_font) {
    _known_room = screen_room(*this, font());
    _room_font = font();
    _room_area = area;
  }
  return _known_room;
}

bool TextLabel::_line_fits() const { return _has_line && _line.text() == text() && _line_font == font(); }

QSize TextLabel::natural_size() const {
  // An empty label has a size of its own making; that case is rare.
  if (text().isEmpty()) return sizeHint();
  ensurePolished();
  // What QLabel works out as its size hint for plain text that doesn't
  // wrap, with one text layout where the hint takes three.
  QSize text_box;
  if (_line_fits()) {
    const QSizeF line = _line.size();
    text_box = QSize(static_cast<int>(std::ceil(line.width())), static_cast<int>(std::ceil(line.height())));
  } else {
    text_box = fontMetrics().boundingRect(0, 0, 0, 0, Qt::AlignLeft | Qt::TextExpandTabs, text()).size();
  }
  const QMargins margins = contentsMargins();
  return {text_box.width() + margins.left() + margins.right() + 2 * margin(),
          text_box.height() + margins.top() + margins.bottom() + 2 * margin()};
}

void TextLabel::paintEvent(QPaintEvent* event) {
  // The line drawn from its own layout lands on the same pixels as QLabel
  // draws it, when the label has its natural size.
  if (!_line_fits() || size() != natural_size()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawStaticText(contentsRect().topLeft() + QPoint(margin(), margin()), _line);
}

}  // namespace qvg
