#pragma once
// Paths as UTF-8 text and back, the same on every system: std::string's own
// conversions use the ANSI code page on Windows, where "日本語.mp3" does not
// fit, and the bytes as they are on Linux.

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace qvg {

inline std::string to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

// The one way from a string of bytes to a path. Text that is no UTF-8 has
// no UTF-16 on Windows, where the C++ library throws for it: it names no
// file there, so the path is empty (on Linux every string of bytes is one).
inline std::filesystem::path utf8_to_path(std::string_view text) {
  try {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace qvg
