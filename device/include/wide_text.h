#pragma once
// Windows' UTF-16 text as the UTF-8 the program uses everywhere else, and
// back. For the Windows files alone. As text (a message, a name to show), a
// unit the other side can't take (a lone surrogate, a broken sequence)
// becomes U+FFFD; as a path, a lone surrogate, which NTFS allows in a name,
// is kept as the three bytes WTF-8 writes for it, so that the text names
// the same file when it becomes a path again.

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "utf8_character.h"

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

// A path's UTF-16 as UTF-8, a lone surrogate as its three WTF-8 bytes
// (U+DCE9 as ED B3 A9), which are no valid UTF-8: the upload form sends
// them as %ED%B3%A9, and a text shown of them has U+FFFD.
inline std::string wtf8_from_wide(std::wstring_view text) {
  std::string converted;
  converted.reserve(text.size());
  const auto add = [&converted](std::uint32_t bits) { converted += static_cast<char>(bits); };
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::uint32_t point = static_cast<std::uint16_t>(text[at]);
    const bool high = point >= 0xD800U && point <= 0xDBFFU;
    if (high && at + 1 < text.size()) {
      const std::uint32_t next = static_cast<std::uint16_t>(text[at + 1]);
      if (next >= 0xDC00U && next <= 0xDFFFU) {
        point = 0x10000U + ((point - 0xD800U) << 10U) + (next - 0xDC00U);
        ++at;
      }
    }
    if (point < 0x80U) {
      add(point);
    } else if (point < 0x800U) {
      add(0xC0U | (point >> 6U));
      add(0x80U | (point & 0x3FU));
    } else if (point < 0x10000U) {
      add(0xE0U | (point >> 12U));
      add(0x80U | ((point >> 6U) & 0x3FU));
      add(0x80U | (point & 0x3FU));
    } else {
      add(0xF0U | (point >> 18U));
      add(0x80U | ((point >> 12U) & 0x3FU));
      add(0x80U | ((point >> 6U) & 0x3FU));
      add(0x80U | (point & 0x3FU));
    }
  }
  return converted;
}

// wtf8_from_wide's way back: each three bytes of a surrogate as that unit,
// any other byte that begins no valid UTF-8 character as U+FFFD.
inline std::wstring wide_from_wtf8(std::string_view text) {
  std::wstring converted;
  converted.reserve(text.size());
  while (!text.empty()) {
    const Utf8Character c = first_utf8_character(text);
    const auto byte = [&text](std::size_t i) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i]));
    };
    if (c.length == 0) {
      const bool surrogate = text.size() >= 3 && byte(0) == 0xEDU && (byte(1) & 0xE0U) == 0xA0U &&
                             (byte(2) & 0xC0U) == 0x80U;
      if (surrogate) {
        converted += static_cast<wchar_t>(0xD000U | ((byte(1) & 0x3FU) << 6U) | (byte(2) & 0x3FU));
        text.remove_prefix(3);
      } else {
        converted += L'\uFFFD';
        text.remove_prefix(1);
      }
      continue;
    }
    if (c.point < 0x10000U) {
      converted += static_cast<wchar_t>(c.point);
    } else {
      converted += static_cast<wchar_t>(0xD800U + ((c.point - 0x10000U) >> 10U));
      converted += static_cast<wchar_t>(0xDC00U + ((c.point - 0x10000U) & 0x3FFU));
    }
    text.remove_prefix(c.length);
  }
  return converted;
}

}  // namespace qvg
