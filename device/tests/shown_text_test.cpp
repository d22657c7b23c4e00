// The one rule for showing text from outside: valid UTF-8 on one line that
// steers nothing, with and without a bound.

#include <gtest/gtest.h>

#include <string>

#include "case_name.h"
#include "shown_text.h"

namespace qvg {
namespace {

using testing::PrintTo;
using testing::TextCase;

class ShownText : public ::testing::TestWithParam<TextCase> {};

// Each case is checked twice. The second check feeds the expected text back in, so the rule has to
// leave its own output alone. That works only because U+FFFD itself is kept, which
// replacement_kept pins.
TEST_P(ShownText, IsValidUtf8WithNothingThatSteers) {
  EXPECT_EQ(shown_text(GetParam().in), GetParam().out);
  // A text shown once shows the same again.
  EXPECT_EQ(shown_text(GetParam().out), GetParam().out);
}

// What is replaced sets the number of marks. A well-formed character that steers becomes one
// U+FFFD however many bytes it takes, so U+2028 with its three bytes gives one. Malformed UTF-8
// gives one for each byte: the surrogate ED B3 A9 gives three. The NUL case passes its length,
// since a plain literal would end at the NUL, and raw_csi_byte splits its literal because "\x9b31"
// would be read as one longer hex escape.
INSTANTIATE_TEST_SUITE_P(
    Texts,
    ShownText,
    ::testing::Values(TextCase{"plain", "Uploaded: a.mp3", "Uploaded: a.mp3"},
                      TextCase{"utf8_kept", "Björk – Jóga 日本語 \U0001F3B5", "Björk – Jóga 日本語 \U0001F3B5"},
                      TextCase{"nbsp_kept", "a\u00a0b", "a\u00a0b"},
                      TextCase{"replacement_kept", "a\uFFFDb", "a\uFFFDb"},
                      TextCase{"escape_sequence", "\x1b[2Jgone", "\uFFFD[2Jgone"},
                      TextCase{"line_break_and_tab", "a\r\nb\tc", "a\uFFFD\uFFFDb\uFFFDc"},
                      TextCase{"nul", std::string("a\0b", 3), "a\uFFFDb"},
                      TextCase{"delete", "a\x7f", "a\uFFFD"},
                      TextCase{"c1_csi", "a\u009b31mb", "a\uFFFD31mb"},
                      TextCase{"c1_next_line", "a\u0085b", "a\uFFFDb"},
                      TextCase{"line_and_paragraph_separators", "a\u2028b\u2029c", "a\uFFFDb\uFFFDc"},
                      // A terminal that takes bytes as Latin-1 or as C1 would obey this one.
                      TextCase{"raw_csi_byte",
                               "a\x9b"
                               "31mb",
                               "a\uFFFD31mb"},
                      TextCase{"latin1_byte", "caf\xe9.mp3", "caf\uFFFD.mp3"},
                      TextCase{"sequence_cut_short", "a\xe6\x97", "a\uFFFD\uFFFD"},
                      TextCase{"overlong", "\xc0\xaf", "\uFFFD\uFFFD"},
                      TextCase{"surrogate", "\xed\xb3\xa9", "\uFFFD\uFFFD\uFFFD"},
                      TextCase{"past_the_last_code_point", "\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
                      TextCase{"stray_ff", "\xff", "\uFFFD"},
                      TextCase{"empty", "", ""}),
    testing::CaseName());

struct BoundCase {
  const char* name;
  std::string in;
  // Bounds the shown text, not the input, and leaves out the mark: "abcd" at 3 gives "abc…", six
  // bytes in all.
  std::size_t max_bytes;
  std::string out;
};

class ShownTextInABound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(ShownTextInABound, IsCutAtACharactersBoundaryWithAMark) {
  EXPECT_EQ(shown_text(GetParam().in, GetParam().max_bytes), GetParam().out);
}

// Replacement comes before measuring: "ab\x1b" is three bytes, but shown it is 2 + 3 = 5, over the
// bound of 4, so the whole U+FFFD goes and "ab…" is left. With one letter less, 1 + 3 = 4 just
// fits and no mark is added. An empty text gets no mark even at bound 0, as nothing was cut.
INSTANTIATE_TEST_SUITE_P(Texts,
                         ShownTextInABound,
                         ::testing::Values(BoundCase{"fits", "abc", 3, "abc"},
                                           BoundCase{"one_byte_over", "abcd", 3, "abc…"},
                                           BoundCase{"never_inside_a_character", "aé", 2, "a…"},
                                           BoundCase{"a_replacement_counts_its_three_bytes", "ab\x1b", 4, "ab…"},
                                           BoundCase{"replacement_that_fits", "a\x1b", 4, "a\uFFFD"},
                                           BoundCase{"nothing_fits", "é", 0, "…"},
                                           BoundCase{"empty", "", 0, ""}),
                         testing::CaseName());

}  // namespace
}  // namespace qvg
