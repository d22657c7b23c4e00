// The success rule over any status and body: exactly one of the three kinds,
// success only for status 200 with a JSON object whose "status" is the
// string "ok" (a lone surrogate's escape read as U+FFFD), and a request
// failure that always says why in one readable line of bounded length. The
// first byte picks the status and whether the body counts as cut; the rest
// is the body. And the rule for showing text, which such messages go
// through, on the body's bytes themselves.

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "check.h"
#include "device_client.h"
#include "http_exchange.h"
#include "shown_text.h"

namespace {

using qvg::CallResult;
using qvg::fuzz::check;
using Kind = CallResult::Kind;

constexpr std::array<int, 16> STATUSES = {
    200,
    200,
    200,
    200,
    200,
    200,
    200,
    200,
    201,
    204,
    302,
    400,
    404,
    500,
    0,
    INT_MIN,
};

// Room for the message's own words around a quoted part cut at 300 bytes.
constexpr std::size_t MESSAGE_BOUND = 400;
// The bound the line maker is given on its own.
constexpr std::size_t LINE_BOUND = 64;

// The body as the success rule reads it: with each escape of a lone
// surrogate as \uFFFD. What that pass must keep: the length; a body the
// JSON reader takes as it is, unchanged; and no surrogate left that the
// reader could refuse.
std::string readable(const std::string& body) {
  std::string text = body;
  qvg::detail::replace_lone_surrogate_escapes(text);
  check(text.size() == body.size(), "the lone surrogates' pass keeps the length", body);
  // The reader ends its input at a NUL byte outside a string, so what
  // follows one may hold anything.
  if (body.find('\0') == std::string::npos && nlohmann::json::accept(body)) {
    check(text == body, "the lone surrogates' pass keeps a valid body", body);
  }
  try {
    static_cast<void>(nlohmann::json::parse(text));
  } catch (const nlohmann::json::exception& e) {
    // The reader's own words, before its quote of the body.
    std::string_view words = e.what();
    words = words.substr(0, words.find("; last read: "));
    check(words.find("invalid string: surrogate U+") == std::string_view::npos,
          "the lone surrogates' pass leaves none the reader refuses",
          body);
  }
  return text;
}

Kind expected_kind(int status, const std::string& body) {
  if (status != 200) return Kind::error_answer;
  const auto document = nlohmann::json::parse(readable(body), nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return Kind::request_failure;  // a parse error is "discarded", not an object
  // The reader takes a NUL byte between tokens for the end of its input:
  // what it read before one is no answer of its own.
  if (body.find('\0') != std::string::npos) return Kind::request_failure;
  const auto member = document.find("status");
  return member != document.end() && member->is_string() && member->get_ref<const std::string&>() == "ok"
             ? Kind::success
             : Kind::error_answer;
}

void check_result(const CallResult& result, int status, const std::string& body) {
  check(result.kind == Kind::success || result.kind == Kind::error_answer || result.kind == Kind::request_failure,
        "the result is one of the three kinds");
  check(result.kind == expected_kind(status, body), "the kind follows the success rule", body);
  check(result.ok() == (result.kind == Kind::success), "ok() is success");
  check(result.status == status, "the status is kept");
  check(result.body == body, "the body is kept whole", body);
  if (result.kind != Kind::request_failure) {
    check(result.message.empty(), "only a request failure has a message", result.message);
    return;
  }
  check(!result.message.empty(), "a request failure says why");
  check(result.message.size() <= MESSAGE_BOUND, "the message is short", result.message);
  check(qvg::fuzz::one_readable_line(result.message), "the message is one readable line of UTF-8", result.message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int status = STATUSES[data[0] & 0x0FU];
  const bool cut = (data[0] & 0x10U) != 0;
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);

  check_result(qvg::classify_answer(status, body), status, body);
  const CallResult exchanged = qvg::detail::classify(status, body, cut, "the answer from 10.77.0.2:5050");
  check_result(exchanged, status, body);
  if (status == 200 && cut && !nlohmann::json::accept(readable(body))) {
    check(exchanged.message.find("sent more than 1 MiB; cut there") != std::string::npos,
          "a body that was cut is told so",
          exchanged.message);
  }

  // The rule for showing text on the body's bytes as they are, which the
  // JSON reader's quotes above reach only up to the first byte it refuses:
  // whatever comes in, one readable line goes out, cut to its bound, and a
  // line that was readable (by the C library's decoder, not the program's)
  // stays as it was, cut or not.
  const std::string line = qvg::shown_text(body, LINE_BOUND);
  check(qvg::fuzz::one_readable_line(line), "shown_text makes one readable line of UTF-8", body);
  check(line.size() <= LINE_BOUND + std::string_view("…").size(), "shown_text keeps to its bound", body);
  const std::string whole = qvg::shown_text(body);
  check(qvg::fuzz::one_readable_line(whole), "shown_text without a bound makes one readable line", body);
  check(whole.size() <= 3 * body.size(), "shown_text's replacements are all the text grows by", body);
  check(line == whole || line.rfind("…") + std::string_view("…").size() == line.size(),
        "a cut line ends in its mark",
        body);
  if (qvg::fuzz::one_readable_line(body)) {
    check(whole == body, "shown_text keeps a readable line as it is", body);
    if (body.size() <= LINE_BOUND) check(line == body, "shown_text keeps a readable line that fits as it is", body);
  }
  return 0;
}
