#include "http_exchange.h"

#include "sockets.h"

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>

#include "http_module.h"
#include "shown_text.h"

namespace qvg::detail {
namespace {

// Messages may quote the device's answer; they stay one readable line.
constexpr std::size_t MAX_MESSAGE = 300;

// The JSON reader quotes what it read byte for byte, apart from C0 controls,
// so a message can hold any bytes the device sent: it is shown as any text
// from outside is, and a long message is cut at a character's boundary.
std::string shortened(std::string_view text) { return shown_text(text, MAX_MESSAGE); }

// The JSON reader's message without its "[json.exception.parse_error.101] "
// prefix, which means nothing to the people who read ours.
std::string reader_error(const nlohmann::json::exception& e) {
  const std::string_view text = e.what();
  constexpr std::string_view PREFIX = "[json.exception.";
  const std::size_t end = text.find("] ");
  if (text.substr(0, PREFIX.size()) != PREFIX || end == std::string_view::npos) return std::string(text);
  return std::string(text.substr(end + 2));
}

}  // namespace

namespace {

// The code unit of a "\uXXXX" escape at `at`, or -1 when there is none.
int escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return -1;
    }
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high_surrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

void replace_lone_surrogate_escapes(std::string& json) {
  const std::string_view text(json);
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] != '\\') {
      ++at;
      continue;
    }
    // Every backslash begins an escape of the character after it, so the
    // "u" of an escaped backslash ("\\u") begins nothing.
    const int unit = escaped_unit(text, at);
    if (unit < 0) {
      at += 2;
      continue;
    }
    if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, at + 6))) {
      at += 12;
      continue;
    }
    if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      std::copy_n("FFFD", 4, json.begin() + static_cast<std::ptrdiff_t>(at + 2));
    }
    at += 6;
  }
}

CallResult request_failure(std::string message) {
  CallResult result;
  result.kind = CallResult::Kind::request_failure;
  result.message = std::move(message);
  return result;
}

CallResult classify(int status, std::string body, bool cut, std::string_view source) {
  CallResult result;
  result.status = status;
  result.body = std::move(body);
  result.body_cut = cut;
  if (status != 200) {
    result.kind = CallResult::Kind::error_answer;
    return result;
  }
  nlohmann::json document;
  try {
    // Python's, JavaScript's and Go's readers take a lone surrogate as
    // U+FFFD, so a device that echoes an odd name may well send one.
    std::string readable = result.body;
    replace_lone_surrogate_escapes(readable);
    document = nlohmann::json::parse(readable);
  } catch (const nlohmann::json::exception& e) {
    result.kind = CallResult::Kind::request_failure;
    // Past the cap the reader's complaint is only about where the cut fell.
    result.message = cut ? std::string(source) + " sent more than 1 MiB; cut there, it is not a JSON object"
                         : shortened(std::string(source) + " is not a JSON object: " + reader_error(e));
    return result;
  }
  // The reader takes a NUL byte between tokens for the end of its input
  // (one inside a string it refuses), so {"status": "ok"} and then a NUL
  // and anything would pass; JSON text holds none.
  if (const std::size_t nul = result.body.find('\0'); nul != std::string::npos) {
    result.kind = CallResult::Kind::request_failure;
    result.message = std::string(source) + " is not a JSON object: the JSON reader stopped at a NUL byte (byte " +
                     std::to_string(nul + 1) + " of " + std::to_string(result.body.size()) + ")";
    return result;
  }
  if (!document.is_object()) {
    result.kind = CallResult::Kind::request_failure;
    result.message = std::string(source) + " is not a JSON object: the JSON reader found a JSON " +
                     document.type_name();
    return result;
  }
  const auto status_member = document.find("status");
  const bool ok = status_member != document.end() && status_member->is_string() &&
                  status_member->get_ref<const std::string&>() == "ok";
  result.kind = ok ? CallResult::Kind::success : CallResult::Kind::error_answer;
  return result;
}

CallResult exchange(const Endpoint& device, const HttpRequest& request, double timeout) {
  try {
    // The address is only ever an IPv4 address in text; anything else must
    // not reach a name lookup.
    in_addr parsed{};
    if (::inet_pton(AF_INET, device.ip.c_str(), &parsed) != 1) {
      return request_failure(shortened("\"" + device.ip + "\" is not an IPv4 address"));
    }
    const LoadedWire& loaded = wire();
    if (loaded.exchange == nullptr) return request_failure(shortened(loaded.error));
    WireAnswer answer;
    loaded.exchange(device, request, timeout, answer);
    if (!answer.answered) return request_failure(shortened(answer.failure));
    CallResult result = classify(answer.status,
                                 std::move(answer.body),
                                 answer.cut,
                                 "the answer from " + device.ip + ":" + std::to_string(device.port));
    if (answer.cut) result.body_length = answer.declared_length;
    return result;
  } catch (const std::exception& e) {
    return request_failure(
        shortened("the request to " + device.ip + ":" + std::to_string(device.port) + " failed: " + e.what()));
  } catch (...) {
    return request_failure("the request to " + device.ip + ":" + std::to_string(device.port) + " failed");
  }
}

}  // namespace qvg::detail
