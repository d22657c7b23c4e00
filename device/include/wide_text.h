#pragma once
// Windows' UTF-16 text as the UTF-8 the program uses everywhere else, and
// back. For the Windows files alone. A unit the other side can't take (a
// lone surrogate, a broken sequence) becomes U+FFFD.

#include <windows.h>

#include <string>
#include <string_view>

namespace qvg {

inline std::string utf8_from_wide(std::wstring_view text) {
  const int length = static_cast<int>(text.size());
  if (length == 0) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string converted(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, converted.data(), size, nullptr, nullptr);
  return converted;
}

inline std::wstring wide_from_utf8(std::string_view text) {
  const int length = static_cast<int>(text.size());
  if (length == 0) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring converted(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, converted.data(), size);
  return converted;
}

}  // namespace qvg
