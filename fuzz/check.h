#pragma once
// What the fuzz targets share: a check that ends the run as a crash, so that
// libFuzzer keeps the input that broke it, and the test of a text that a
// label shows as one readable line, by a UTF-8 decoder other than the
// program's (the C library's converter), so that a fault of the program's
// decoder can't hide in the check too.

#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The text's code points by the C library's own converter (iconv, UTF-8 to
// UTF-32), a decoder apart from the program's: nothing when the text is not
// valid UTF-8 (an overlong form, a surrogate, a point past U+10FFFF, a
// sequence cut short or a stray byte).
inline std::optional<std::vector<std::uint32_t>> decoded_utf8(std::string_view text) {
  struct Converter {
    iconv_t handle = iconv_open("UTF-32LE", "UTF-8");
    ~Converter() {
      if (handle != reinterpret_cast<iconv_t>(-1)) iconv_close(handle);
    }
  };
  static thread_local Converter converter;
  check(converter.handle != reinterpret_cast<iconv_t>(-1), "the C library converts UTF-8 to UTF-32");
  iconv(converter.handle, nullptr, nullptr, nullptr, nullptr);  // a fresh start
  std::string in(text);
  std::string out(4 * text.size() + 4, '\0');
  char* in_at = in.data();
  std::size_t in_left = in.size();
  char* out_at = out.data();
  std::size_t out_left = out.size();
  if (iconv(converter.handle, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1) || in_left != 0) {
    return std::nullopt;
  }
  std::vector<std::uint32_t> points;
  for (std::size_t at = 0; at + 4 <= out.size() - out_left; at += 4) {
    const auto byte = [&](std::size_t i) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(out[at + i]));
    };
    points.push_back(byte(0) | (byte(1) << 8U) | (byte(2) << 16U) | (byte(3) << 24U));
  }
  return points;
}

// The converter above against sequences whose verdict is known, once per
// process, so that a converter that took any of them otherwise would end
// the run rather than let the check pass what it should not.
inline void check_the_decoder() {
  struct Known {
    std::string_view bytes;
    bool valid;
  };
  static const Known KNOWN[] = {
      {"plain", true},
      {"\xC3\xA9", true},               // U+00E9
      {"\xE2\x80\xA6", true},           // U+2026
      {"\xED\x9F\xBF", true},           // U+D7FF, the last before the surrogates
      {"\xEF\xBF\xBD", true},           // U+FFFD
      {"\xF0\x9F\x8E\xB5", true},       // U+1F3B5
      {"\xF4\x8F\xBF\xBF", true},       // U+10FFFF
      {"\xE9", false},                  // a Latin-1 byte
      {"\x80", false},                  // a lone continuation byte
      {"\xC0\x80", false},              // overlong U+0000
      {"\xC1\xBF", false},              // overlong U+007F
      {"\xE0\x9F\xBF", false},          // overlong U+07FF
      {"\xF0\x8F\xBF\xBF", false},      // overlong U+FFFF
      {"\xED\xA0\x80", false},          // U+D800, a surrogate
      {"\xED\xBF\xBF", false},          // U+DFFF
      {"\xF4\x90\x80\x80", false},      // U+110000
      {"\xF5\x80\x80\x80", false},      // no such lead byte
      {"\xF8\x88\x80\x80\x80", false},  // the five-byte form of old
      {"\xE2\x80", false},              // cut short
      {"a\xF0\x9F\x8E", false},         // cut short at the end
  };
  static const bool checked = [] {
    for (const Known& known : KNOWN) {
      check(decoded_utf8(known.bytes).has_value() == known.valid,
            "the C library's UTF-8 decoder knows this sequence",
            known.bytes);
    }
    return true;
  }();
  (void)checked;
}

// Valid UTF-8 (by decoded_utf8) with no control character (C0, DEL, C1)
// and no line or paragraph separator.
inline bool one_readable_line(std::string_view text) {
  check_the_decoder();
  const auto points = decoded_utf8(text);
  if (!points) return false;
  for (const std::uint32_t point : *points) {
    const bool control = point < 0x20U || (point >= 0x7FU && point <= 0x9FU);
    const bool separator = point == 0x2028U || point == 0x2029U;
    if (control || separator) return false;
  }
  return true;
}

}  // namespace qvg::fuzz
