// The success rule on its own, what its failure messages show, and the
// escaping of a file name in the form.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "case_name.h"
#include "device_client.h"

namespace qvg {
namespace {

using Kind = CallResult::Kind;
using testing::TextCase;

struct AnswerCase {
  const char* name;
  int status;
  std::string body;
  Kind kind;
};

// Test names and failure output show the case by its name.
using testing::PrintTo;

class SuccessRule : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(SuccessRule, ClassifiesTheAnswer) {
  const AnswerCase& c = GetParam();
  const CallResult result = classify_answer(c.status, c.body);
  EXPECT_EQ(result.kind, c.kind);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.body, c.body);  // the whole body, whatever the outcome
  if (c.kind != Kind::request_failure) {
    EXPECT_TRUE(result.message.empty()) << result.message;
    return;
  }
  EXPECT_NE(result.message.find("not a JSON object"), std::string::npos) << result.message;
  // A parse error is reported with the JSON reader's own words, not its
  // exception's name.
  EXPECT_EQ(result.message.find("[json.exception"), std::string::npos) << result.message;
  try {
    const auto parsed = nlohmann::json::parse(c.body);
    EXPECT_FALSE(parsed.is_object());
  } catch (const nlohmann::json::exception& e) {
    const std::string what = e.what();
    EXPECT_NE(result.message.find(what.substr(what.find("] ") + 2)), std::string::npos) << result.message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers,
    SuccessRule,
    ::testing::Values(
        AnswerCase{"ok", 200, R"({"status": "ok"})", Kind::success},
        AnswerCase{"ok_with_more_members", 200, R"({"status":"ok","version":3,"extra":[1,2]})", Kind::success},
        AnswerCase{"ok_in_white_space", 200, " \n{\"status\" : \"ok\"}\n", Kind::success},
        AnswerCase{"status_error", 200, R"({"status": "error", "message": "disk full"})", Kind::error_answer},
        AnswerCase{"status_in_capitals", 200, R"({"status": "OK"})", Kind::error_answer},
        AnswerCase{"status_not_a_string", 200, R"({"status": true})", Kind::error_answer},
        AnswerCase{"status_missing", 200, R"({"state": "ok"})", Kind::error_answer},
        AnswerCase{"empty_object", 200, "{}", Kind::error_answer},
        AnswerCase{"array", 200, R"([{"status": "ok"}])", Kind::request_failure},
        AnswerCase{"string", 200, R"("ok")", Kind::request_failure},
        AnswerCase{"number", 200, "200", Kind::request_failure},
        AnswerCase{"null", 200, "null", Kind::request_failure},
        AnswerCase{"not_json", 200, "ok", Kind::request_failure},
        AnswerCase{"empty_body", 200, "", Kind::request_failure},
        AnswerCase{"trailing_garbage", 200, R"({"status": "ok"} x)", Kind::request_failure},
        AnswerCase{"html_page", 200, "<html><body>ok</body></html>", Kind::request_failure},
        // A lone surrogate is read as U+FFFD, as Python, JavaScript and Go
        // read it: a device that echoes a name it could not decode.
        AnswerCase{"ok_with_a_lone_low_surrogate", 200, R"({"status": "ok", "name": "caf\udce9.mp3"})", Kind::success},
        AnswerCase{"ok_with_a_lone_high_surrogate_at_the_end",
                   200,
                   R"({"status": "ok", "name": "caf\ud83c"})",
                   Kind::success},
        AnswerCase{"ok_with_a_pair", 200, R"({"status": "ok", "name": "\ud83c\udfb5.mp3"})", Kind::success},
        AnswerCase{"ok_with_an_escaped_backslash_before_u",
                   200,
                   R"({"status": "ok", "name": "a\\ud800"})",
                   Kind::success},
        AnswerCase{"error_with_a_lone_surrogate",
                   200,
                   R"({"status": "error", "message": "cannot store caf\udce9.mp3"})",
                   Kind::error_answer},
        AnswerCase{"status_ok_and_a_lone_surrogate", 200, R"({"status": "ok\udce9"})", Kind::error_answer},
        AnswerCase{"status_a_lone_surrogate_as_the_key", 200, R"({"\udce9status": "ok"})", Kind::error_answer},
        // Any other status is an error answer, and its body is not even parsed.
        AnswerCase{"server_error_with_ok_body", 500, R"({"status": "ok"})", Kind::error_answer},
        AnswerCase{"created", 201, R"({"status": "ok"})", Kind::error_answer},
        AnswerCase{"redirect", 302, "", Kind::error_answer},
        AnswerCase{"not_found_text", 404, "Not Found", Kind::error_answer},
        AnswerCase{"bad_request_not_json", 400, "{broken", Kind::error_answer}),
    testing::CaseName());

TEST(SuccessRule, KeepsAnOverlongBodyOnlyUpToTheCap) {
  const std::string body(MAX_ANSWER_BODY + 10, 'x');
  const CallResult result = classify_answer(503, body);
  EXPECT_EQ(result.kind, Kind::error_answer);
  EXPECT_EQ(result.body, body.substr(0, MAX_ANSWER_BODY));
}

// In: the answer's body; out: the whole message.
class SuccessRuleMessage : public ::testing::TestWithParam<TextCase> {};

TEST_P(SuccessRuleMessage, SaysWhatIsWrongWithTheBody) {
  const CallResult result = classify_answer(200, GetParam().in);
  EXPECT_EQ(result.kind, Kind::request_failure);
  EXPECT_EQ(result.message, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies,
    SuccessRuleMessage,
    ::testing::Values(
        TextCase{"not_json",
                 "ok",
                 "the answer is not a JSON object: parse error at line 1, column 1: syntax error while parsing "
                 "value - invalid literal; last read: 'o'"},
        TextCase{"empty",
                 "",
                 "the answer is not a JSON object: parse error at line 1, column 1: syntax error while parsing "
                 "value - unexpected end of input; expected '[', '{', or a literal"},
        TextCase{"array", "[1]", "the answer is not a JSON object: the JSON reader found a JSON array"},
        // Between tokens the JSON reader takes a NUL byte for the end of its
        // input; in a string it refuses it itself.
        TextCase{"nul_after_an_ok_object",
                 std::string("{\"status\": \"ok\"}\0garbage", 24),
                 "the answer is not a JSON object: the JSON reader stopped at a NUL byte (byte 17 of 24)"},
        TextCase{"nul_between_members",
                 std::string("{\"status\": \"ok\"\0, \"more\": 1}", 28),
                 "the answer is not a JSON object: parse error at line 1, column 16: syntax error while parsing "
                 "object - unexpected end of input; expected '}'"},
        TextCase{"lone_surrogate_in_an_array",
                 R"(["caf\udce9.mp3"])",
                 "the answer is not a JSON object: the JSON reader found a JSON array"},
        // Past the lone surrogate the reader tells what else is wrong, and
        // quotes the half as it read it.
        TextCase{"lone_surrogate_in_an_object_cut_short",
                 R"({"status": "ok", "name": "\udce9)",
                 "the answer is not a JSON object: parse error at line 1, column 33: syntax error while parsing "
                 "value - invalid string: missing closing quote; last read: '\"\\uFFFD'"},
        // Cut at the cap, a valid object is no longer one; where the reader
        // stumbled says nothing.
        TextCase{"object_past_the_cap",
                 R"({"status": "ok", "pad": ")" + std::string(MAX_ANSWER_BODY, 'x') + "\"}",
                 "the answer sent more than 1 MiB; cut there, it is not a JSON object"}),
    testing::CaseName());

TEST(SuccessRule, KeepsAFailureMessageShortWhateverTheBody) {
  // An unterminated string: the reader's message quotes what it read.
  const std::string body = "\"" + std::string(100'000, 'x');
  const CallResult result = classify_answer(200, body);
  EXPECT_EQ(result.kind, Kind::request_failure);
  EXPECT_LT(result.message.size(), 400U);
}

// In: the answer's body; out: how the message quotes what the reader read.
class FailureMessage : public ::testing::TestWithParam<TextCase> {};

// The JSON reader's message quotes the body's bytes; the label that shows
// the message gets valid UTF-8 on one line.
TEST_P(FailureMessage, QuotesTheAnswerAsOneReadableLine) {
  const CallResult result = classify_answer(200, GetParam().in);

  ASSERT_EQ(result.kind, Kind::request_failure);
  EXPECT_NE(result.message.find(GetParam().out), std::string::npos) << result.message;
  for (const char c : result.message) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte >= 0x20U && byte != 0x7FU && byte != 0xFFU) << result.message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bodies,
    FailureMessage,
    ::testing::Values(TextCase{"utf8_kept", "\"Ångström – 曲", "last read: '\"Ångström – 曲'"},
                      TextCase{"not_utf8", "\xff", "last read: '\uFFFD'"},
                      TextCase{"broken_sequence", "\"a\xC3(", "last read: '\"a\uFFFD("},
                      TextCase{"overlong_slash", "\"\xC0\xAF", "last read: '\"\uFFFD"},
                      TextCase{"delete", "\x7F", "last read: '\uFFFD'"},
                      TextCase{"newline_as_the_reader_writes_it", "\"a\nb", "last read: '\"a<U+000A>'"},
                      TextCase{"line_separator", "\"a\u2028b", "last read: '\"a\uFFFDb'"},
                      TextCase{"next_line", "\"a\u0085b", "last read: '\"a\uFFFDb'"},
                      // Cut at the length limit on a character's boundary, never inside one.
                      TextCase{"cut_between_characters",
                               [] {
                                 std::string body = "\"";
                                 for (int i = 0; i < 200; ++i) body += "é";
                                 return body;
                               }(),
                               "éé…"}),
    testing::CaseName());

struct DeepCase {
  const char* name;
  std::string body;
  Kind kind;
};

class DeepAnswer : public ::testing::TestWithParam<DeepCase> {};

// Half a million levels would overflow the stack of a reader (or of a
// destructor) that goes down one call per level.
TEST_P(DeepAnswer, IsReadWithoutRunningOutOfStack) {
  EXPECT_EQ(classify_answer(200, GetParam().body).kind, GetParam().kind);
}

constexpr std::size_t DEPTH = 500'000;

INSTANTIATE_TEST_SUITE_P(Nesting,
                         DeepAnswer,
                         ::testing::Values(DeepCase{"unclosed_arrays", std::string(DEPTH, '['), Kind::request_failure},
                                           DeepCase{"closed_arrays",
                                                    std::string(DEPTH, '[') + std::string(DEPTH, ']'),
                                                    Kind::request_failure},
                                           // 2.5 MB, cut at the cap.
                                           DeepCase{"unclosed_objects",
                                                    [] {
                                                      std::string body;
                                                      for (std::size_t i = 0; i < DEPTH; ++i) body += "{\"a\":";
                                                      return body;
                                                    }(),
                                                    Kind::request_failure},
                                           DeepCase{"ok_with_a_deep_member",
                                                    "{\"status\": \"ok\", \"deep\": " + std::string(DEPTH, '[') +
                                                        std::string(DEPTH, ']') + "}",
                                                    Kind::success}),
                         testing::CaseName());

// In: the file's name; out: the name as the form writes it.
class FileNameEscaping : public ::testing::TestWithParam<TextCase> {};

TEST_P(FileNameEscaping, WritesTheNameSoItStaysInsideItsQuotes) {
  EXPECT_EQ(escape_form_file_name(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Names,
    FileNameEscaping,
    ::testing::Values(TextCase{"plain", "track 01.mp3", "track 01.mp3"},
                      TextCase{"utf8_unchanged", "Ångström – 曲 ♫.flac", "Ångström – 曲 ♫.flac"},
                      TextCase{"percent_and_apostrophe_unchanged", "100% it's.mp3", "100% it's.mp3"},
                      TextCase{"quote", "a\".mp3", "a%22.mp3"},
                      TextCase{"backslash", "a\\b.mp3", "a\\\\b.mp3"},
                      TextCase{"crlf", "a\r\nb", "a%0D%0Ab"},
                      TextCase{"nul", std::string("a\0b", 3), "a%00b"},
                      TextCase{"tab_and_unit_separator", "\t\x1f", "%09%1F"},
                      TextCase{"delete", "a\x7f", "a%7F"},
                      TextCase{"latin1_byte", "caf\xe9.mp3", "caf%E9.mp3"},
                      TextCase{"latin1_bytes_in_a_row", "\xe9t\xe9\xe9", "%E9t%E9%E9"},
                      TextCase{"lone_continuation_byte", "a\x9b.mp3", "a%9B.mp3"},
                      TextCase{"sequence_cut_short_at_the_end", "a\xe6\x97", "a%E6%97"},
                      TextCase{"sequence_cut_short_by_a_quote", "\xe6\x97\"", "%E6%97%22"},
                      TextCase{"overlong_slash", "a\xc0\xafz", "a%C0%AFz"},
                      TextCase{"surrogate_as_three_bytes", "caf\xed\xb3\xa9.mp3", "caf%ED%B3%A9.mp3"},
                      TextCase{"past_the_last_code_point", "\xf4\x90\x80\x80", "%F4%90%80%80"},
                      TextCase{"valid_between_invalid", "\xff\xc3\xa9\xfe", "%FF\xc3\xa9%FE"},
                      TextCase{"four_byte_character_unchanged", "\xf0\x9f\x8e\xb5.ogg", "\xf0\x9f\x8e\xb5.ogg"},
                      TextCase{"empty", "", ""}),
    testing::CaseName());

}  // namespace
}  // namespace qvg
