// An answer's escapes of lone surrogates, which the JSON reader refuses,
// made into U+FFFD before it reads them: pairs and everything else as they
// were.

#include <gtest/gtest.h>

#include <string>

#include "case_name.h"
#include "http_exchange.h"

namespace qvg {
namespace {

using testing::PrintTo;
using testing::TextCase;

class LoneSurrogateEscapes : public ::testing::TestWithParam<TextCase> {};

TEST_P(LoneSurrogateEscapes, BecomeReplacementsAndNothingElseChanges) {
  std::string json = GetParam().in;
  detail::replace_lone_surrogate_escapes(json);
  EXPECT_EQ(json, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Texts,
    LoneSurrogateEscapes,
    ::testing::Values(TextCase{"pair_kept", R"("\ud83c\udfb5")", R"("\ud83c\udfb5")"},
                      TextCase{"pair_in_capitals_kept", R"("\uD83C\uDFB5")", R"("\uD83C\uDFB5")"},
                      TextCase{"other_escapes_kept", R"("\u00e9\n\"\/\t\u0000")", R"("\u00e9\n\"\/\t\u0000")"},
                      TextCase{"lone_low", R"({"name": "caf\udce9.mp3"})", R"({"name": "caf\uFFFD.mp3"})"},
                      TextCase{"lone_high", R"("caf\ud800.mp3")", R"("caf\uFFFD.mp3")"},
                      TextCase{"lone_high_in_capitals", R"("\uDBFF.")", R"("\uFFFD.")"},
                      TextCase{"high_at_the_end_of_a_string", R"(["a\ud800", "b"])", R"(["a\uFFFD", "b"])"},
                      TextCase{"high_at_the_end_of_the_text", R"(\ud800)", R"(\uFFFD)"},
                      TextCase{"high_before_another_escape", R"("\ud800\n")", R"("\uFFFD\n")"},
                      TextCase{"high_before_an_escape_that_is_no_surrogate", R"("\ud800\u0041")", R"("\uFFFD\u0041")"},
                      TextCase{"high_before_a_pair", R"("\ud800\ud83c\udfb5")", R"("\uFFFD\ud83c\udfb5")"},
                      TextCase{"two_highs", R"("\ud800\udbff")", R"("\uFFFD\uFFFD")"},
                      TextCase{"low_before_high", R"("\udc00\ud800")", R"("\uFFFD\uFFFD")"},
                      TextCase{"high_before_a_low_cut_short", R"("\ud800\udc0)", R"("\uFFFD\udc0)"},
                      TextCase{"high_before_an_escaped_backslash", R"("\ud800\\udc00")", R"("\uFFFD\\udc00")"},
                      // An escaped backslash, then "u" and four letters that are text.
                      TextCase{"escaped_backslash_before_u", R"("a\\ud800")", R"("a\\ud800")"},
                      TextCase{"two_escaped_backslashes_before_u", R"("\\\\udce9")", R"("\\\\udce9")"},
                      TextCase{"escaped_backslash_then_a_lone_escape", R"("\\\udce9")", R"("\\\uFFFD")"},
                      TextCase{"escaped_quote_then_a_lone_escape", R"("\"\udce9")", R"("\"\uFFFD")"},
                      TextCase{"escape_cut_short", R"("\ud80)", R"("\ud80)"},
                      TextCase{"escape_not_hex", R"("\ud80g")", R"("\ud80g")"},
                      TextCase{"backslash_at_the_end", "\"\\", "\"\\"},
                      TextCase{"after_utf8_text", "\"\xc3\xa9\\udce9\"", "\"\xc3\xa9\\uFFFD\""},
                      TextCase{"empty", "", ""}),
    testing::CaseName());

// Linear in the text: a megabyte of lone halves and escaped backslashes is
// one pass, and every one of those halves is replaced.
TEST(LoneSurrogateEscapes, AWholeAnswerOfThemIsOnePass) {
  std::string json;
  std::string expected;
  while (json.size() < (1U << 20)) {
    json += R"(\ud800\\u\udfff)";
    expected += R"(\uFFFD\\u\uFFFD)";
  }
  detail::replace_lone_surrogate_escapes(json);
  EXPECT_EQ(json, expected);
}

}  // namespace
}  // namespace qvg
