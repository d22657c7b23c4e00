/*
 * Cuts text down to what a screen could show. A room in lines and columns is worked out from the
 * screen and the font, and fit_to_room copies the part of the text inside it; fit_to_screen tries
 * the cheaper measurement first. RecentEntries holds fitted entries with a running total of their
 * lines, which add() trims from the front and text() joins.
 */
#include "screenful.h"

#include <algorithm>
#include <climits>

#include <QFontMetrics>
#include <QScreen>
#include <QStringList>
#include <QWidget>

namespace qvg {

namespace {

bool is_line_break(QChar c) {
  const char16_t code = c.unicode();
  return code == u'\n' || code == u'\u2028' || code == u'\u2029';
}

int line_count(QStringView text) {
  int lines = 1;
  for (const QChar c : text) lines += is_line_break(c) ? 1 : 0;
  return lines;
}

}  // namespace

QSize screen_area(const QWidget& widget) {
  const QSize window = widget.window()->size();
  const QScreen* screen = widget.screen();
  // virtualSize spans the whole virtual desktop the screen belongs to; expandedTo takes the larger
  // width and height separately.
  return screen != nullptr ? window.expandedTo(screen->virtualSize()) : window;
}

TextRoom screen_room(const QWidget& widget, const QFont& font) {
  const QSize area = screen_area(widget);
  const QFontMetrics metrics(font);
  int narrowest = INT_MAX;
  for (char16_t code = u' '; code <= u'~'; ++code) {
    const int advance = metrics.horizontalAdvance(QChar(code));
    if (advance > 0) narrowest = std::min(narrowest, advance);
  }
  // Without a character of positive width, one pixel gives the widest room instead of a single
  // column.
  if (narrowest == INT_MAX) narrowest = 1;
  // The added one covers a partly visible line: 1080 pixels at 16 a line give 67 + 1 = 68.
  return {area.height() / std::max(1, metrics.lineSpacing()) + 1, area.width() / narrowest + 1};
}

TextRoom screen_room_within(const QWidget& widget, const QFont& font) {
  const QSize area = screen_area(widget);
  const QFontMetrics metrics(font);
  const int space = metrics.horizontalAdvance(QChar(u' '));
  // Zero columns make fits_whole fail, so fit_to_screen falls back to the full measurement.
  return {area.height() / std::max(1, metrics.lineSpacing()) + 1, space > 0 ? area.width() / space + 1 : 0};
}

bool fits_whole(QStringView text, TextRoom room) {
  if (room.lines <= 0 || room.columns <= 0) return false;
  int lines = 1;
  qsizetype line_length = 0;
  for (const QChar c : text) {
    if (is_line_break(c)) {
      if (++lines > room.lines) return false;
      line_length = 0;
    } else if (++line_length > room.columns) {
      return false;
    }
  }
  return true;
}

QString fit_to_screen(QStringView text, const QWidget& widget, const QFont& font) {
  if (fits_whole(text, screen_room_within(widget, font))) return text.toString();
  return fit_to_room(text, screen_room(widget, font));
}

QString fit_to_room(QStringView text, TextRoom room) {
  if (room.lines <= 0 || room.columns <= 0) return {};
  QString fitted;
  qsizetype start = 0;
  for (int line = 1;; ++line) {
    qsizetype end = start;
    while (end < text.size() && !is_line_break(text[end])) ++end;
    qsizetype keep = std::min<qsizetype>(end - start, room.columns);
    // A character outside the BMP is two units: it goes whole or not at all.
    if (keep < end - start && keep > 0 && text[start + keep - 1].isHighSurrogate()) --keep;
    if (start == 0 && keep == end && end == text.size()) return text.toString();  // one line that fits
    fitted.append(text.sliced(start, keep));
    if (end == text.size() || line == room.lines) return fitted;
    fitted.append(text[end]);
    // After a final break, start equals the size, so the next pass appends an empty line and
    // returns.
    start = end + 1;
  }
}

RecentEntries::RecentEntries(LeftOutLine left_out_line) : _left_out_line(std::move(left_out_line)) {}

void RecentEntries::clear() {
  _count = 0;
  _kept.clear();
  _kept_lines = 0;
}

void RecentEntries::add(const QString& entry, TextRoom room) {
  // Room for one entry's line beside the one that counts the others.
  room = {std::max(room.lines, 2), std::max(room.columns, 1)};
  ++_count;
  QString fitted = fit_to_room(entry, room);
  const int lines = line_count(fitted);
  _kept.push_back({std::move(fitted), lines});
  _kept_lines += lines;
  // The oldest go first; the line that counts them takes one of the room's.
  for (;;) {
    // Worked out again on each pass, because the first entry dropped also costs a line: in a room
    // of 3, a fourth one-line entry drops two.
    const bool any_left_out = _count > _kept.size();
    const int room_for_entries = room.lines - (any_left_out ? 1 : 0);
    if (_kept_lines <= room_for_entries) return;
    if (_kept.size() == 1) {
      Kept& only = _kept.front();
      // The newest entry is shortened, never dropped; it keeps at least one line because the room
      // has two or more.
      only.text = fit_to_room(only.text, {room_for_entries, room.columns});
      only.lines = line_count(only.text);
      _kept_lines = only.lines;
      return;
    }
    _kept_lines -= _kept.front().lines;
    _kept.pop_front();
  }
}

QString RecentEntries::text() const {
  QStringList lines;
  if (_count > _kept.size()) lines.push_back(_left_out_line(_count - _kept.size()));
  for (const Kept& kept : _kept) lines.push_back(kept.text);
  return lines.join(QLatin1Char('\n'));
}

QString grouped_number(std::size_t n) {
  QString digits = QString::number(n);
  // Working from the right keeps the remaining positions valid: 1234567 becomes 1234,567, then
  // 1,234,567.
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
  return digits;
}

}  // namespace qvg
