#include "shown_text.h"

#include <algorithm>
#include <limits>

#include "utf8_character.h"

namespace qvg {

namespace {

constexpr std::string_view REPLACEMENT = "\uFFFD";

// The first character of `text`: its length in bytes, and whether it shows
// as it is on one line. A byte that begins no valid character is a
// character of one byte that does not show.
struct Character {
  std::size_t length;
  bool shown;
};

Character first_character(std::string_view text) {
  const auto [length, point] = first_utf8_character(text);
  if (length == 0) return {1, false};
  if (length == 1) return {1, point >= 0x20U && point != 0x7FU};
  return {length, point > 0x9FU && point != 0x2028U && point != 0x2029U};
}

}  // namespace

std::string shown_text(std::string_view text, std::size_t max_bytes) {
  std::string line;
  line.reserve(std::min(text.size(), max_bytes) + 3);
  for (std::size_t at = 0; at < text.size();) {
    const Character c = first_character(text.substr(at));
    const std::string_view shown = c.shown ? text.substr(at, c.length) : REPLACEMENT;
    if (line.size() + shown.size() > max_bytes) {
      line += "…";
      break;
    }
    line += shown;
    at += c.length;
  }
  return line;
}

std::string shown_text(std::string_view text) { return shown_text(text, std::numeric_limits<std::size_t>::max()); }

}  // namespace qvg
