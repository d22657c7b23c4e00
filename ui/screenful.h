#pragma once
// Texts of any length (a device's answer, a long run's results) shown at a
// cost bounded by what a screen can show: what lies beyond a screen's
// height in lines, or beyond its width on a line, is never laid out.

#include <cstddef>
#include <deque>
#include <functional>

#include <QFont>
#include <QSize>
#include <QString>
#include <QStringView>

class QWidget;

namespace qvg {

// How much text a place can show: lines, and characters (UTF-16 code
// units) on each.
struct TextRoom {
  int lines = 0;
  int columns = 0;

  bool operator==(const TextRoom&) const = default;
};

// What a screen shows of `widget`: its screen's size, or its window's when
// that is the larger.
QSize screen_area(const QWidget& widget);

// The room in `font` on `widget`'s screen, or in its window when that is the
// larger: the height in lines and the width in the font's narrowest
// printable ASCII character, each with one more to spare.
TextRoom screen_room(const QWidget& widget, const QFont& font);

// A room that screen_room(widget, font) holds: the same lines, and the
// width in the space's width, which is no narrower than the narrowest
// character. It measures no glyph but the space, where screen_room
// measures all 95 of printable ASCII (a few milliseconds for each new
// font as the window is built); no columns when the space has no width.
TextRoom screen_room_within(const QWidget& widget, const QFont& font);

// Whether `room` shows all of `text`: fit_to_room(text, room) == text.
bool fits_whole(QStringView text, TextRoom room);

// fit_to_room(text, screen_room(widget, font)), which it is also when
// `text` fits whole in screen_room_within: then the font's narrowest
// character is never measured.
QString fit_to_screen(QStringView text, const QWidget& widget, const QFont& font);

// The first `room.lines` lines of `text`, each cut after `room.columns`
// characters (never inside a surrogate pair): all of `text` when it fits.
// A line ends at a line feed, U+2028 or U+2029, as the labels break them.
QString fit_to_room(QStringView text, TextRoom room);

// A list that only grows, such as a run's results, as an explanation: its
// last entries, each fitted to the room, as many as fill the room's lines,
// after one line that says how many earlier ones it leaves out. Adding an
// entry and reading the text cost what the shown part costs, however many
// entries came before.
class RecentEntries final {
 public:
  // The line that stands for the `left_out` earlier entries.
  using LeftOutLine = std::function<QString(std::size_t left_out)>;

  explicit RecentEntries(LeftOutLine left_out_line);

  void clear();
  // One more entry, shown in `room` (the room of the place it is shown in
  // now), with as many of the entries before it as fit.
  void add(const QString& entry, TextRoom room);
  // How many entries were added since the last clear.
  std::size_t count() const { return _count; }
  // Empty when no entry was added.
  QString text() const;

 private:
  struct Kept {
    QString text;
    int lines;
  };

  LeftOutLine _left_out_line;
  std::size_t _count = 0;
  // The last entries, fitted, and how many lines each takes; never more
  // than fill the room.
  std::deque<Kept> _kept;
  int _kept_lines = 0;
};

// `n` with a comma between groups of three digits, whatever the locale:
// "19,950".
QString grouped_number(std::size_t n);

}  // namespace qvg
