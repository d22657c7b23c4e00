#pragma once
// What the fuzz targets share: a check that ends the run as a crash, so that
// libFuzzer keeps the input that broke it, and the test of a text that a
// label shows as one readable line.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace qvg::fuzz {

// Bytes as C escapes, so that the report itself stays readable.
inline std::string visible(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20U && byte < 0x7FU && c != '\\') {
      text += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      text += escape;
    }
  }
  return text;
}

inline void check(bool ok, const char* what, std::string_view shown = {}) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  if (!shown.empty()) std::fprintf(stderr, "  with: %s\n", visible(shown).c_str());
  std::abort();
}

// Valid UTF-8 (no overlong form, no surrogate, nothing past U+10FFFF) with
// no control character (C0, DEL, C1) and no line or paragraph separator.
inline bool one_readable_line(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t point = 0;
    if (lead < 0x80U) {
      length = 1;
      point = lead;
    } else if (lead >= 0xC2U && lead <= 0xDFU) {
      length = 2;
      point = lead & 0x1FU;
    } else if (lead >= 0xE0U && lead <= 0xEFU) {
      length = 3;
      point = lead & 0x0FU;
    } else if (lead >= 0xF0U && lead <= 0xF4U) {
      length = 4;
      point = lead & 0x07U;
    } else {
      return false;
    }
    if (text.size() - at < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0U) != 0x80U) return false;
      point = (point << 6) | (next & 0x3FU);
    }
    const bool overlong = (length == 3 && point < 0x800U) || (length == 4 && point < 0x10000U);
    const bool surrogate = point >= 0xD800U && point <= 0xDFFFU;
    const bool control = point < 0x20U || (point >= 0x7FU && point <= 0x9FU);
    const bool separator = point == 0x2028U || point == 0x2029U;
    if (overlong || surrogate || point > 0x10FFFFU || control || separator) return false;
    at += length;
  }
  return true;
}

}  // namespace qvg::fuzz
