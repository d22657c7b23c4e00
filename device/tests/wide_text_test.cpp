// Windows' UTF-16 text and UTF-8, both ways, as text and as a path.
#include <gtest/gtest.h>

#include <string>

#include "case_name.h"
#include "wide_text.h"

namespace qvg {
namespace {

struct WideCase {
  const char* name;
  std::wstring wide;
  std::string utf8;
};

using testing::PrintTo;

class WideText : public ::testing::TestWithParam<WideCase> {};

TEST_P(WideText, ConvertsBothWays) {
  EXPECT_EQ(utf8_from_wide(GetParam().wide), GetParam().utf8);
  EXPECT_EQ(wide_from_utf8(GetParam().utf8), GetParam().wide);
}

INSTANTIATE_TEST_SUITE_P(
    Texts,
    WideText,
    ::testing::Values(WideCase{"empty", L"", ""},
                      WideCase{"ascii", L"song.mp3", "song.mp3"},
                      WideCase{"two_bytes", L"caf\u00e9", "caf\xc3\xa9"},
                      WideCase{"three_bytes", L"\u65e5\u672c\u8a9e", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
                      // A surrogate pair in UTF-16, one four-byte sequence in UTF-8.
                      WideCase{"four_bytes", L"\U0001F3B5", "\xf0\x9f\x8e\xb5"},
                      WideCase{"embedded_nul", std::wstring(L"a\0b", 3), std::string("a\0b", 3)}),
    testing::CaseName());

// In paths: a lone surrogate as its three WTF-8 bytes, and back.
class PathText : public ::testing::TestWithParam<WideCase> {};

TEST_P(PathText, KeepsALoneSurrogateBothWays) {
  EXPECT_EQ(wtf8_from_wide(GetParam().wide), GetParam().utf8);
  EXPECT_EQ(wide_from_wtf8(GetParam().utf8), GetParam().wide);
}

std::wstring units(std::initializer_list<unsigned> list) {
  std::wstring text;
  for (const unsigned unit : list) text += static_cast<wchar_t>(unit);
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Paths,
    PathText,
    ::testing::Values(WideCase{"empty", L"", ""},
                      WideCase{"ascii", L"song.mp3", "song.mp3"},
                      WideCase{"two_bytes", L"caf\u00e9", "caf\xc3\xa9"},
                      WideCase{"three_bytes", L"\u65e5\u672c\u8a9e", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
                      WideCase{"last_of_the_plane", units({0xFFFF}), "\xef\xbf\xbf"},
                      WideCase{"pair", L"\U0001F3B5", "\xf0\x9f\x8e\xb5"},
                      WideCase{"last_pair", L"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
                      WideCase{"embedded_nul", std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
                      WideCase{"lone_low", units({'c', 'a', 'f', 0xDCE9, '.'}), "caf\xed\xb3\xa9."},
                      WideCase{"lone_high", units({0xD800, 'x'}), "\xed\xa0\x80x"},
                      WideCase{"lone_high_at_the_end", units({'x', 0xDBFF}), "x\xed\xaf\xbf"},
                      WideCase{"low_before_high", units({0xDC00, 0xD800}), "\xed\xb0\x80\xed\xa0\x80"},
                      WideCase{"high_before_a_pair", units({0xD83C, 0xD83C, 0xDFB5}), "\xed\xa0\xbc\xf0\x9f\x8e\xb5"}),
    testing::CaseName());

TEST(PathText, AByteThatBeginsNoCharacterBecomesAReplacement) {
  EXPECT_EQ(wide_from_wtf8("a\xe9"), std::wstring(L"a\uFFFD")) << "a Latin-1 byte";
  EXPECT_EQ(wide_from_wtf8("\xed\xa0"), std::wstring(L"\uFFFD\uFFFD")) << "a surrogate cut short";
  EXPECT_EQ(wide_from_wtf8("\xc0\xaf"), std::wstring(L"\uFFFD\uFFFD")) << "an overlong form";
}

TEST(WideText, WhatTheOtherSideCantTakeBecomesAReplacement) {
  EXPECT_EQ(utf8_from_wide(std::wstring(1, wchar_t{0xD800})), "\xef\xbf\xbd") << "a lone surrogate";
  EXPECT_EQ(wide_from_utf8("a\xe9"), std::wstring(L"a\uFFFD")) << "a Latin-1 byte";
}

}  // namespace
}  // namespace qvg
