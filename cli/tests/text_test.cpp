// The texts the commands write: JSON strings, the progress line and its
// clock, and what a terminal is given of a name or a device's answer.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "case_name.h"
#include "json_line.h"
#include "progress_line.h"
#include "report.h"
#include "shown_text.h"
#include "text_columns.h"

namespace qvg::cli {
namespace {

using testing::PrintTo;
using testing::TextCase;

// Checks the pure text functions behind the commands by comparing their results with exact
// expected strings or column counts. Larger groups are tables of cases fed to a parameterised
// test, so a new input is one more row, while the JSON line, the screenful limit and the clock are
// checked by plain tests. The column functions are tested on their own and also serve as a
// measure: the progress line and the cut text are put back through text_columns to prove that they
// fit their width. Invalid UTF-8 recurs in several tables because file names and device answers
// are treated as bytes.
class JsonString : public ::testing::TestWithParam<TextCase> {};

// The expected text includes the surrounding quotes, so json_string returns a complete JSON value
// and a caller adds none of its own.
TEST_P(JsonString, IsValidUtf8Json) { EXPECT_EQ(json_string(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(
    Cases,
    JsonString,
    ::testing::Values(TextCase{"plain", "a.mp3", "\"a.mp3\""},
                      TextCase{"quote_backslash", "say \"hi\" \\o/", R"("say \"hi\" \\o/")"},
                      TextCase{"controls", std::string("a\nb\tc\r\x01\x7f", 8), R"("a\nb\tc\r\u0001\u007f")"},
                      TextCase{"nul", std::string("a\0b", 3), R"("a\u0000b")"},
                      TextCase{"utf8_kept", "Björk – Jóga.flac 日本語", "\"Björk – Jóga.flac 日本語\""},
                      // A name is bytes: those that begin no character become U+FFFD.
                      TextCase{"invalid_byte", "caf\xe9.mp3", R"("caf\ufffd.mp3")"},
                      TextCase{"cut_sequence", "\xe6\x97", R"("\ufffd\ufffd")"},
                      TextCase{"overlong", "\xc0\xaf", R"("\ufffd\ufffd")"},
                      TextCase{"surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"}),
    testing::CaseName());

// Fields appear in the order of the calls, with no spaces between them. The sent value is 5 *
// 2^30, more than 32 bits can hold, so a narrowing on the way to the text would show here. The
// double is written with three decimals: 1.5 becomes 1.500.
TEST(JsonLine, OneObjectOnOneLine) {
  const std::string line = JsonLine()
                               .text("event", "progress")
                               .number("sent", std::uint64_t{5368709120})
                               .boolean("ok", false)
                               .null("status")
                               .number("rate", 1.5)
                               .line();
  // The newline stands in an ordinary literal joined to the raw one, since inside the raw string
  // \n would be a backslash and an n. It is part of what line() returns.
  EXPECT_EQ(line,
            R"({"event":"progress","sent":5368709120,"ok":false,"status":null,"rate":1.500})"
            "\n");
}

class Printable : public ::testing::TestWithParam<TextCase> {};

// What the commands write of a name or an answer goes through shown_text.
TEST_P(Printable, NoControlReachesTheTerminal) { EXPECT_EQ(shown_text(GetParam().in), GetParam().out); }

// Some literals are split because a hex escape takes in each hex digit that follows: "\x9b31m"
// would be read as one oversized escape, and "\xa0b" likewise. A control is replaced by one U+FFFD
// and the rest of its escape sequence stays as harmless text, so "[2J" is still visible. U+009B,
// encoded as C2 9B, counts as one character and gives one replacement; U+00A0 lies just past the
// C1 range and is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    Printable,
    ::testing::Values(TextCase{"plain", "Uploaded: a.mp3", "Uploaded: a.mp3"},
                      TextCase{"escape_sequence", "\x1b[2Jgone", "\uFFFD[2Jgone"},
                      TextCase{"line_break", "{\"status\":\n\"busy\"}", "{\"status\":\uFFFD\"busy\"}"},
                      TextCase{"c1_csi",
                               "a\xc2\x9b"
                               "31mb",
                               "a\uFFFD31mb"},
                      TextCase{"nbsp_kept",
                               "a\xc2\xa0"
                               "b",
                               "a\xc2\xa0"
                               "b"},
                      // A byte that begins no character (0x9B alone is a C1 control to a
                      // terminal that reads Latin-1) is no more let through than a control.
                      TextCase{"invalid_replaced", "caf\xe9", "caf\uFFFD"},
                      TextCase{"raw_c1_byte",
                               "a\x9b"
                               "31m",
                               "a\uFFFD31m"}),
    testing::CaseName());

struct LineCase {
  const char* name;
  std::string file;
  // Bytes, as is size; elapsed is in seconds, and columns is the full width of the terminal, of
  // which the line may use one less.
  std::uint64_t sent;
  std::uint64_t size;
  double elapsed;
  int columns;
  std::string line;
};

class ProgressLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProgressLine, FitsTheTerminal) {
  const LineCase& c = GetParam();
  const std::string line = progress_line(c.file, c.sent, c.size, c.elapsed, c.columns);
  EXPECT_EQ(line, c.line);
  // One column of the terminal stays free. The maximum with 0 matters for a width of 0: -1
  // converted to size_t would become a huge limit that any line meets.
  EXPECT_LE(text_columns(line), static_cast<std::size_t>(std::max(c.columns - 1, 0)));
}

// The units shown are powers of 1024 although they read "MB" and "GB": 4096 of these are expected
// as "4.0 GB".
constexpr std::uint64_t MiB = 1 << 20;

// Rate and time left follow from the row's numbers: 12 MiB in 0.5 s is 24.0 MB/s, and the 88 MiB
// left take 3.67 s, rounded up to 0:04. In the hours row 4095 s are left, which is 1:08:15. At
// 0.05 s, and at 0, neither figure is shown. With 30 columns the line has 29; the figures and
// their two leading spaces take 16, leaving 13 for the name and its "…". With 10 columns the
// figures alone do not fit, so the line is simply cut at nine.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    ProgressLine,
    ::testing::Values(
        LineCase{"start", "a.flac", 0, 100 * MiB, 0.0, 80, "a.flac  0.0 B / 100.0 MB"},
        LineCase{"too_early_for_a_rate", "a.flac", MiB, 100 * MiB, 0.05, 80, "a.flac  1.0 MB / 100.0 MB"},
        LineCase{"rate_and_time_left",
                 "a.flac",
                 12 * MiB,
                 100 * MiB,
                 0.5,
                 80,
                 "a.flac  12.0 MB / 100.0 MB  24.0 MB/s  0:04 left"},
        LineCase{"hours", "a.flac", MiB, 4096 * MiB, 1.0, 80, "a.flac  1.0 MB / 4.0 GB  1.0 MB/s  1:08:15 left"},
        LineCase{"done", "a.flac", 100 * MiB, 100 * MiB, 2.0, 80, "a.flac  100.0 MB / 100.0 MB  50.0 MB/s  0:00 left"},
        // The name gives way first, cut between characters.
        LineCase{"long_name_cut",
                 "Björk – Jóga (live at the Royal Albert Hall).flac",
                 0,
                 MiB,
                 0.0,
                 30,
                 "Björk – Jóga…  0.0 B / 1.0 MB"},
        LineCase{"narrow_terminal", "a.flac", 0, MiB, 0.0, 10, "a.flac  0"},
        // Wide characters take two columns each: 16 of them and "…" fit
        // the 33 columns the figures leave of 49.
        LineCase{"cjk_name_cut_by_columns",
                 "東京の夜景と横浜の港の写真を集めたアルバムの曲.flac",
                 0,
                 MiB,
                 0.0,
                 50,
                 "東京の夜景と横浜の港の写真を集め…  0.0 B / 1.0 MB"},
        // Never half of a wide character: 15 of them and a column to spare.
        LineCase{"cjk_odd_room",
                 "東京の夜景と横浜の港の写真を集めたアルバムの曲.flac",
                 0,
                 MiB,
                 0.0,
                 49,
                 "東京の夜景と横浜の港の写真を集…  0.0 B / 1.0 MB"},
        LineCase{"emoji_name", "🎵🎶🎸🎹🎺🎻🥁🎷.mp3", 0, MiB, 0.0, 30, "🎵🎶🎸🎹🎺🎻…  0.0 B / 1.0 MB"},
        // A combining accent takes no column and stays with its letter.
        LineCase{"decomposed_accents_fit",
                 "Bjo\u0308rk – Jo\u0301ga.flac",
                 0,
                 MiB,
                 0.0,
                 40,
                 "Bjo\u0308rk – Jo\u0301ga.flac  0.0 B / 1.0 MB"},
        LineCase{"control_in_name", "a\nb.flac", 0, 0, 0.0, 80, "a\uFFFDb.flac  0.0 B / 0.0 B"}),
    testing::CaseName());

struct ColumnsCase {
  const char* name;
  // A single code point, not UTF-8, so a character beyond the 16-bit range is still one value.
  char32_t code;
  int columns;
};

class CharacterColumns : public ::testing::TestWithParam<ColumnsCase> {};

TEST_P(CharacterColumns, AsATerminalShowsThem) { EXPECT_EQ(character_columns(GetParam().code), GetParam().columns); }

// Several rows sit on the edges of ranges, such as U+036F and U+0370, where an off-by-one in the
// table would show. A Hangul leading consonant counts 2 and the vowel that joins it 0, so a
// syllable spelled in parts is as wide as the composed one.
INSTANTIATE_TEST_SUITE_P(Cases,
                         CharacterColumns,
                         ::testing::Values(ColumnsCase{"ascii", U'a', 1},
                                           ColumnsCase{"latin", U'é', 1},
                                           ColumnsCase{"soft_hyphen", U'\u00AD', 1},
                                           ColumnsCase{"combining_acute", U'\u0301', 0},
                                           ColumnsCase{"combining_last_of_its_block", U'\u036F', 0},
                                           ColumnsCase{"greek_after_the_marks", U'\u0370', 1},
                                           ColumnsCase{"zero_width_space", U'\u200B', 0},
                                           ColumnsCase{"zero_width_joiner", U'\u200D', 0},
                                           ColumnsCase{"byte_order_mark", U'\uFEFF', 0},
                                           ColumnsCase{"variation_selector", U'\uFE0F', 0},
                                           ColumnsCase{"hangul_vowel_joins", U'\u1161', 0},
                                           ColumnsCase{"hangul_leading_consonant", U'\u1100', 2},
                                           ColumnsCase{"hangul_syllable", U'한', 2},
                                           ColumnsCase{"cjk_first", U'\u4E00', 2},
                                           ColumnsCase{"cjk", U'東', 2},
                                           ColumnsCase{"hiragana", U'の', 2},
                                           ColumnsCase{"fullwidth_a", U'Ａ', 2},
                                           ColumnsCase{"halfwidth_katakana", U'ｱ', 1},
                                           ColumnsCase{"ellipsis", U'…', 1},
                                           ColumnsCase{"emoji", U'\U0001F3B5', 2},
                                           ColumnsCase{"watch_emoji_presentation", U'\u231A', 2},
                                           ColumnsCase{"heart_text_presentation", U'\u2764', 1},
                                           ColumnsCase{"ideographic_plane", U'\U00020000', 2},
                                           ColumnsCase{"ideographic_plane_end", U'\U0003FFFD', 2},
                                           ColumnsCase{"replacement_character", U'\uFFFD', 1},
                                           ColumnsCase{"tag_character", U'\U000E0041', 0},
                                           ColumnsCase{"last_code_point", U'\U0010FFFF', 1}),
                         testing::CaseName());

struct CutCase {
  const char* name;
  std::string text;
  // In columns, not bytes or characters: a room of 4 holds "東京", which is six bytes.
  std::size_t room;
  std::string kept;
  std::size_t columns;  // of the whole text
};

class Cutting : public ::testing::TestWithParam<CutCase> {};

TEST_P(Cutting, KeepsWholeCharactersWithinTheRoom) {
  const CutCase& c = GetParam();
  EXPECT_EQ(text_columns(c.text), c.columns);
  // The result is a view into the case's own string, which outlives the test body; a temporary
  // passed here would leave it dangling.
  const std::string_view kept = first_columns(c.text, c.room);
  EXPECT_EQ(kept, c.kept);
  EXPECT_LE(text_columns(kept), c.room);
}

// The cut may use less than the room: "東京都" in 5 columns keeps 4, as the third character needs
// two. Zero-width characters after the last kept one come along even when the room is used up, so
// "e" with its accent fits in 1. The broken sequence E6 97 counts as two separate one-column bytes
// and can be cut between them, while the valid four-byte emoji is kept whole or dropped.
INSTANTIATE_TEST_SUITE_P(Cases,
                         Cutting,
                         ::testing::Values(CutCase{"fits", "abc", 3, "abc", 3},
                                           CutCase{"ascii", "abcdef", 4, "abcd", 6},
                                           CutCase{"nothing", "abc", 0, "", 3},
                                           CutCase{"empty", "", 5, "", 0},
                                           CutCase{"wide_whole", "東京都", 4, "東京", 6},
                                           CutCase{"wide_not_halved", "東京都", 5, "東京", 6},
                                           CutCase{"wide_in_one_column", "東", 1, "", 2},
                                           CutCase{"mark_stays_with_its_letter", "e\u0301f", 1, "e\u0301", 2},
                                           CutCase{"emoji_with_selector", "\u2764\uFE0Fa", 1, "\u2764\uFE0F", 2},
                                           // A byte that begins no character is one column, the U+FFFD
                                           // shown for it; a sequence is never split.
                                           CutCase{"invalid_byte", "caf\xe9.mp3", 4, "caf\xe9", 8},
                                           CutCase{"sequence_cut_short", "a\xe6\x97", 2, "a\xe6", 3},
                                           CutCase{"overlong", "\xc0\xaf", 1, "\xc0", 2},
                                           CutCase{"surrogate", "\xed\xa0\x80", 3, "\xed\xa0\x80", 3},
                                           CutCase{"four_bytes", "\xf0\x9f\x8e\xb5x", 2, "\xf0\x9f\x8e\xb5", 3},
                                           CutCase{"four_bytes_not_split", "\xf0\x9f\x8e\xb5", 1, "", 2}),
                         testing::CaseName());

TEST(WithinAScreen, KeepsAScreenfulAndTellsTheRest) {
  const std::string screenful(DEVICE_TEXT_COLUMNS, 'x');
  EXPECT_EQ(within_a_screen(screenful), screenful);
  // Exactly a screenful passes unchanged; beyond that the remainder is told in bytes, not columns.
  EXPECT_EQ(within_a_screen(screenful + std::string(2048, 'y')), screenful + "\u2026 and 2.0 KB more");
  // Wide characters fill the screen in half as many.
  const std::string wide = "東" + std::string(DEVICE_TEXT_COLUMNS, 'x');
  // The text is two columns too wide because "東" takes two, so two of the x's are dropped: 2
  // bytes.
  EXPECT_EQ(within_a_screen(wide), "東" + std::string(DEVICE_TEXT_COLUMNS - 2, 'x') + "\u2026 and 2.0 B more");
  // What was not read counts with what is not shown, when its length is
  // known; else the line says it is more.
  EXPECT_EQ(within_a_screen(screenful + "yy", {.any = true, .bytes = 1022}), screenful + "\u2026 and 1.0 KB more");
  // The text fits, yet the mark is still added because more was left unread. The 0.0 B counts just
  // the known hidden bytes, here none, hence "over".
  EXPECT_EQ(within_a_screen("busy", {.any = true, .bytes = std::nullopt}), "busy\u2026 and over 0.0 B more");
}

// Seconds are padded to two digits, and minutes too once there is an hour. A whole number of
// seconds is not rounded further, and a negative time is shown as zero.
TEST(ClockText, MinutesThenHours) {
  EXPECT_EQ(clock_text(0.0), "0:00");
  EXPECT_EQ(clock_text(0.2), "0:01");  // rounded up: never "0:00" while bytes are left
  EXPECT_EQ(clock_text(59.0), "0:59");
  EXPECT_EQ(clock_text(61.0), "1:01");
  EXPECT_EQ(clock_text(3600.0), "1:00:00");
  EXPECT_EQ(clock_text(-3.0), "0:00");
}

}  // namespace
}  // namespace qvg::cli
