#include "utf8_path.h"

#include "wide_text.h"

namespace qvg {

// The library's own u8string throws at a lone surrogate, which NTFS allows
// in a name.
std::string to_utf8(const std::filesystem::path& path) { return wtf8_from_wide(path.native()); }

// A byte that is neither part of a UTF-8 character nor of a surrogate's
// WTF-8 names no file: the path is empty, not one with U+FFFD in its place,
// which could name another file.
std::filesystem::path utf8_to_path(std::string_view text) {
  std::wstring wide = wide_from_wtf8(text);
  if (wide.find(L'\uFFFD') != std::wstring::npos && wtf8_from_wide(wide) != text) return {};
  return std::filesystem::path(std::move(wide));
}

}  // namespace qvg
