#pragma once
// One HTTP exchange with the device, made the same way by all four calls:
// the time-out on connecting, on each single wait while sending and on the
// whole answer, an answer body kept up to MAX_ANSWER_BODY, and every failure
// turned into a message that names the device and what happened. Internal
// to this library.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "device_client.h"

namespace qvg::detail {

// A request body produced piece by piece while it is sent, so that it never
// has to be in memory whole.
class BodySource {
 public:
  virtual ~BodySource() = default;
  virtual std::uint64_t size() const = 0;
  // The bytes from `offset` on: at least one and at most `max` of them. An
  // empty view means the body cannot be produced, and `error` says why.
  virtual std::string_view read(std::uint64_t offset, std::size_t max, std::string& error) = 0;
};

struct HttpRequest {
  std::string_view method;
  std::string_view path;
  std::string content_type;    // only with a body
  BodySource* body = nullptr;  // none: an empty body
};

CallResult exchange(const Endpoint& device, const HttpRequest& request, double timeout);

// The success rule; `source` names the answer in messages ("the answer from
// 10.0.0.7:5050"), `cut` tells that the body was cut at MAX_ANSWER_BODY.
CallResult classify(int status, std::string body, bool cut, std::string_view source);

CallResult request_failure(std::string message);

// Text from the device made fit for one line of a label: valid UTF-8, each
// character that would not show as it is replaced by U+FFFD, cut with "…"
// at a character's boundary past `max_bytes`.
std::string one_line(std::string_view text, std::size_t max_bytes);

// Seconds as people write them: "1.5", "60".
std::string seconds_text(double seconds);

}  // namespace qvg::detail
