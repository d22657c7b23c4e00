/*
 * Builds a JSON object as text by appending name and value pairs to one string; line() puts the
 * braces and the line break around it. Names and text values pass through json_string(), which
 * walks the input character by character, escapes what needs it and replaces bytes that are not
 * valid UTF-8.
 */
#include "json_line.h"

#include <cmath>
#include <cstdio>

namespace qvg::cli {

namespace {

// The length of the valid UTF-8 character at the start of `text`, 0 when
// its first byte begins none (an overlong form, a surrogate and a point
// past U+10FFFF are not valid).
std::size_t valid_character(std::string_view text) {
  // The text must not be empty. Example: E2 82 AC starts with point 2, then (2 << 6) | 0x02 =
  // 0x82, then (0x82 << 6) | 0x2C = 0x20AC, and the length is 3.
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  std::uint32_t point = 0;
  if (lead < 0x80U) return 1;
  // C0 and C1 could only begin overlong two-byte forms, so they are left out here and the overlong
  // test below needs just lengths 3 and 4.
  if (lead >= 0xC2U && lead <= 0xDFU) {
    length = 2;
    point = lead & 0x1FU;
  } else if (lead >= 0xE0U && lead <= 0xEFU) {
    length = 3;
    point = lead & 0x0FU;
  } else if (lead >= 0xF0U && lead <= 0xF4U) {
    length = 4;
    point = lead & 0x07U;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0U) != 0x80U) return 0;
    point = (point << 6U) | (next & 0x3FU);
  }
  const bool overlong = (length == 3 && point < 0x800U) || (length == 4 && point < 0x10000U);
  const bool surrogate = point >= 0xD800U && point <= 0xDFFFU;
  if (overlong || surrogate || point > 0x10FFFFU) return 0;
  return length;
}

}  // namespace

std::string json_string(std::string_view value) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  for (std::size_t at = 0; at < value.size();) {
    const std::size_t length = valid_character(value.substr(at));
    if (length == 0) {
      out += "\\ufffd";
      // Passing over a single byte keeps a good character that follows a broken one: E2 82 41
      // gives two replacements and then "A".
      ++at;
      continue;
    }
    const char c = value[at];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20U || byte == 0x7FU) {
      out += "\\u00";
      out += hex[byte >> 4];
      out += hex[byte & 0x0FU];
    } else {
      out.append(value.substr(at, length));
    }
    at += length;
  }
  out += '"';
  return out;
}

void JsonLine::_name(std::string_view name) {
  // The comma goes before each member but the first, so no trailing one has to be removed.
  if (!_members.empty()) _members += ',';
  _members += json_string(name);
  _members += ':';
}

JsonLine& JsonLine::text(std::string_view name, std::string_view value) {
  _name(name);
  _members += json_string(value);
  return *this;
}

JsonLine& JsonLine::number(std::string_view name, std::uint64_t value) {
  _name(name);
  _members += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::number(std::string_view name, double value) {
  _name(name);
  // JSON has no way to write infinity or NaN as a number.
  if (!std::isfinite(value)) {
    _members += "null";
    return *this;
  }
  // Locale-free, with three decimals: enough for seconds and rates.
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  // snprintf() follows the C locale, which may write 1.5 as "1,500"; JSON needs the point.
  for (char* c = text; *c != '\0'; ++c) {
    if (*c == ',') *c = '.';
  }
  _members += text;
  return *this;
}

JsonLine& JsonLine::boolean(std::string_view name, bool value) {
  _name(name);
  _members += value ? "true" : "false";
  return *this;
}

JsonLine& JsonLine::null(std::string_view name) {
  _name(name);
  _members += "null";
  return *this;
}

std::string JsonLine::line() const { return "{" + _members + "}\n"; }

}  // namespace qvg::cli
