#pragma once
// Paths as UTF-8 text and back, the same on every system: std::string's own
// conversions use the ANSI code page on Windows, where "日本語.mp3" does not
// fit, and the bytes as they are on Linux.
//
// A name that is no valid text keeps what makes it that name: on Linux its
// bytes as they are, on Windows a lone surrogate as its three WTF-8 bytes
// (wide_text.h). Either way the text goes back to the same path; where it
// is shown, a byte that is no part of a UTF-8 character shows as U+FFFD.

#include <filesystem>
#include <string>
#include <string_view>

namespace qvg {

std::string to_utf8(const std::filesystem::path& path);

std::filesystem::path utf8_to_path(std::string_view text);

}  // namespace qvg
