// Windows' UTF-16 text and UTF-8, both ways, and paths in UTF-8.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "case_name.h"
#include "utf8_path.h"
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
  // Each case is checked in both directions against fixed text, so two matching mistakes can't
  // cancel out as they could in a round trip.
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

// These inputs can't be restored from their result, so they are tested one way only.
TEST(WideText, WhatTheOtherSideCantTakeBecomesAReplacement) {
  EXPECT_EQ(utf8_from_wide(std::wstring(1, wchar_t{0xD800})), "\xef\xbf\xbd") << "a lone surrogate";
  // 0xE9 opens a three-byte sequence in UTF-8, and here the text ends right after it.
  EXPECT_EQ(wide_from_utf8("a\xe9"), std::wstring(L"a\uFFFD")) << "a Latin-1 byte";
}

// A path's UTF-8 as the file system's UTF-16; a name that is no UTF-8 (a
// hand-over message of another program's, a list's line) names no file
// instead of ending the program.
TEST(Utf8Path, IsTheFileSystemsUtf16) {
  EXPECT_EQ(utf8_to_path("C:\\m\xc3\xbasica\\\xe6\x97\xa5.mp3").native(), std::wstring(L"C:\\m\u00fasica\\\u65e5.mp3"));
  EXPECT_EQ(to_utf8(utf8_to_path("\xf0\x9f\x8e\xb5.flac")), "\xf0\x9f\x8e\xb5.flac");
}

TEST(Utf8Path, ABrokenSequenceNamesNoFile) {
  std::filesystem::path path;
  EXPECT_NO_THROW(path = utf8_to_path("a\xe9.mp3"));
  EXPECT_TRUE(path.empty()) << path.string();
}

}  // namespace
}  // namespace qvg
