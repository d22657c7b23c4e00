#pragma once
// Text that came from outside (a file's name, a device's answer, a list's
// line) as the program shows it, in the window, on a terminal and in its
// messages alike: valid UTF-8 on one line that steers nothing. Each byte
// that begins no valid UTF-8 character (overlong forms, surrogates and
// points past U+10FFFF included) becomes U+FFFD, and so does each control
// character (C0, DEL, C1) and each line or paragraph separator (U+2028,
// U+2029); every other character stays as it is.

#include <cstddef>
#include <string>
#include <string_view>

namespace qvg {

std::string shown_text(std::string_view text);

// The same, cut at a character's boundary with "…" where the next character
// would take it past `max_bytes` (the "…" comes on top).
std::string shown_text(std::string_view text, std::size_t max_bytes);

}  // namespace qvg
