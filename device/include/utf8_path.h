#pragma once
// Paths as UTF-8 text and back, the same on every system: std::string's own
// conversions use the ANSI code page on Windows, where "日本語.mp3" does not
// fit, and the bytes as they are on Linux.

#include <filesystem>
#include <string>
#include <string_view>

namespace qvg {

inline std::string to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

inline std::filesystem::path utf8_to_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace qvg
