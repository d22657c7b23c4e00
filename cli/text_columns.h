#pragma once
// How many columns of a terminal a text takes, and how much of it fits in
// a number of columns, so that a line of CJK names or emoji fits the width
// it is drawn in. By a table of our own (text_columns_table.py) rather than
// the C library's wcwidth(), whose answers depend on the locale (none at
// all for non-ASCII in the C locale a command runs in) and which Windows
// lacks.

#include <cstddef>
#include <string_view>

namespace qvg::cli {

// 2 for a wide character (East Asian Wide or Fullwidth, an emoji shown as
// one), 0 for a combining mark or a zero-width one, 1 for any other. A
// control counts 1, as the U+FFFD it is shown as.
int character_columns(char32_t code);

// The columns of a UTF-8 text; a byte that begins no valid character counts
// 1, as the U+FFFD a terminal shows for it.
std::size_t text_columns(std::string_view text);

// The longest start of `text` that takes at most `columns` columns, cut
// between characters (never inside a UTF-8 sequence): the marks that
// follow its last character stay with it.
std::string_view first_columns(std::string_view text, std::size_t columns);

}  // namespace qvg::cli
