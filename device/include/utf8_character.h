#pragma once
// Reading UTF-8 one character at a time, where text from the device or a
// file's name is shown or quoted.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qvg {

struct Utf8Character {
  std::size_t length;   // in bytes; 0 when the first byte begins no valid character
  std::uint32_t point;  // the code point, when valid
};

// The character at the start of `text`, which is not empty. An overlong
// form, a surrogate, a point past U+10FFFF and a character cut short are
// not valid.
constexpr Utf8Character first_utf8_character(std::string_view text) {
  constexpr Utf8Character invalid{0, 0};
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  std::uint32_t point = 0;
  if (lead < 0x80U) {
    return {1, lead};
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
    return invalid;
  }
  if (text.size() < length) return invalid;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0U) != 0x80U) return invalid;
    point = (point << 6U) | (next & 0x3FU);
  }
  const bool overlong = (length == 3 && point < 0x800U) || (length == 4 && point < 0x10000U);
  const bool surrogate = point >= 0xD800U && point <= 0xDFFFU;
  if (overlong || surrogate || point > 0x10FFFFU) return invalid;
  return {length, point};
}

}  // namespace qvg
