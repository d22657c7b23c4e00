#include "http_exchange.h"

#include <arpa/inet.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <exception>
#include <mutex>
#include <nlohmann/json.hpp>

namespace qvg::detail {
namespace {

using Clock = std::chrono::steady_clock;

// Body bytes go to the socket in slices of this size, so that the time of
// the last progress follows the socket closely; a time-out and a closed
// connection are told apart by it.
constexpr std::size_t SEND_SLICE = 64 * 1024;

// Messages may quote the device's answer; they stay one readable line.
constexpr std::size_t MAX_MESSAGE = 300;
constexpr std::string_view REPLACEMENT = "\uFFFD";

// A write to a connection the device has closed must fail, not end the
// process, and the HTTP library sends without MSG_NOSIGNAL.
void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current{};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      struct sigaction ignore{};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      ::sigaction(SIGPIPE, &ignore, nullptr);
    }
  });
}

// The first character of `text`: its length in bytes, and whether it shows
// as it is on one line. A byte that begins no valid UTF-8 sequence (an
// overlong form, a surrogate or a point past U+10FFFF is not valid) is a
// character of one byte that does not show; nor do a control character (C0,
// DEL, C1) and a line or paragraph separator.
struct Character {
  std::size_t length;
  bool shown;
};

Character first_character(std::string_view text) {
  constexpr Character invalid{1, false};
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  std::uint32_t point = 0;
  if (lead < 0x80U) {
    return {1, lead >= 0x20U && lead != 0x7FU};
  } else if (lead >= 0xC2U && lead <= 0xDFU) {
    length = 2;
    point = lead & 0x1FU;
  } else if (lead >= 0xE0U && lead <= 0xEFU) {
    length = 3;
    point = lead & 0x0FU;
  } else if (lead >= 0xF0U && lead <= 0xF4U) {
    length = 4;
    point = lead & 0x07U;
  } else {
    return invalid;
  }
  if (text.size() < length) return invalid;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0U) != 0x80U) return invalid;
    point = (point << 6U) | (next & 0x3FU);
  }
  const bool overlong = (length == 3 && point < 0x800U) || (length == 4 && point < 0x10000U);
  const bool surrogate = point >= 0xD800U && point <= 0xDFFFU;
  if (overlong || surrogate || point > 0x10FFFFU) return invalid;
  return {length, point > 0x9FU && point != 0x2028U && point != 0x2029U};
}

// The JSON reader quotes what it read byte for byte, apart from C0 controls,
// so a message can hold any bytes the device sent. Each character that does
// not show as it is (see first_character) becomes U+FFFD, and a long message
// is cut at a character's boundary.
std::string shortened(std::string_view text) {
  std::string line;
  line.reserve(std::min(text.size(), MAX_MESSAGE) + 3);
  for (std::size_t at = 0; at < text.size();) {
    const Character c = first_character(text.substr(at));
    const std::string_view shown = c.shown ? text.substr(at, c.length) : REPLACEMENT;
    if (line.size() + shown.size() > MAX_MESSAGE) {
      line += "…";
      break;
    }
    line += shown;
    at += c.length;
  }
  return line;
}

std::chrono::microseconds wait_duration(double timeout) {
  // A zero wait would poll once, and a negative one is meaningless; keep
  // every wait at least a millisecond long.
  const double micros = std::max(timeout, 0.001) * 1e6;
  return std::chrono::microseconds(static_cast<std::int64_t>(std::llround(micros)));
}

class Exchange final {
 public:
  Exchange(const Endpoint& device, double timeout)
      : _device(device),
        _where(device.ip + ":" + std::to_string(device.port)),
        _timeout(timeout) {}

  CallResult run(const HttpRequest& request) {
    httplib::Client client(_device.ip, _device.port);
    const auto wait = wait_duration(_timeout);
    client.set_connection_timeout(wait);
    client.set_read_timeout(wait);
    client.set_write_timeout(wait);
    client.set_keep_alive(false);
    client.set_follow_location(false);
    client.set_tcp_nodelay(true);
    // Called just before connecting: the first moment a wait can start.
    client.set_socket_options([this](socket_t) { _last_progress = Clock::now(); });

    httplib::Request req;
    req.method = std::string(request.method);
    req.path = std::string(request.path);
    if (request.body != nullptr) {
      req.set_header("Content-Type", request.content_type);
      // A provider with a known length gives a Content-Length body, never a
      // chunked one.
      req.content_length_ = static_cast<std::size_t>(request.body->size());
      req.content_provider_ = [this, source = request.body](std::size_t offset, std::size_t length,
                                                            httplib::DataSink& sink) {
        return provide(*source, offset, length, sink);
      };
    }
    req.response_handler = [this](const httplib::Response&) {
      _got_headers = true;
      _last_progress = Clock::now();
      return true;
    };
    req.content_receiver = [this](const char* data, std::size_t size, std::uint64_t, std::uint64_t) {
      return receive(data, size);
    };

    httplib::Response res;
    httplib::Error error = httplib::Error::Success;
    const bool done = client.send(req, res, error);
    if (!_body_error.empty()) return request_failure(shortened(_body_error));
    // Stopping at the cap cancels the reading; what came is the answer.
    if (done || (error == httplib::Error::Canceled && _cut)) {
      return classify(res.status, std::move(_body), _cut, "the answer from " + _where);
    }
    return request_failure(describe(error));
  }

 private:
  bool provide(BodySource& source, std::size_t offset, std::size_t length, httplib::DataSink& sink) {
    std::string_view chunk = source.read(offset, length, _body_error);
    if (chunk.empty()) {
      if (_body_error.empty()) _body_error = "the request body could not be produced";
      return false;
    }
    while (!chunk.empty()) {
      const std::string_view slice = chunk.substr(0, SEND_SLICE);
      // On a failed write the provider still returns true, so that the
      // library reports it as a write failure rather than a cancellation.
      if (!sink.write(slice.data(), slice.size())) return true;
      _last_progress = Clock::now();
      chunk.remove_prefix(slice.size());
    }
    return true;
  }

  bool receive(const char* data, std::size_t size) {
    _last_progress = Clock::now();
    const std::size_t room = MAX_ANSWER_BODY - _body.size();
    if (size > room) {
      _body.append(data, room);
      _cut = true;
      return false;  // stops the reading: nothing past the cap is kept or waited for
    }
    _body.append(data, size);
    return true;
  }

  // The library reports a wait that ran out and a connection the device
  // closed as the same error; a wait that ran out has lasted the whole
  // time-out since the last byte moved.
  bool waited_out() const {
    const std::chrono::duration<double> quiet = Clock::now() - _last_progress;
    return quiet.count() >= _timeout * 0.98;
  }

  std::string describe(httplib::Error error) const {
    const std::string within = " within " + seconds_text(_timeout) + " s";
    switch (error) {
      case httplib::Error::Connection:
        return "could not connect to " + _where + ": connection refused or host unreachable";
      case httplib::Error::ConnectionTimeout:
        return "could not connect to " + _where + within;
      case httplib::Error::Read:
        if (!_got_headers) {
          return waited_out() ? "no answer from " + _where + within
                              : _where + " closed the connection without a valid answer";
        }
        return waited_out() ? "the answer from " + _where + " stopped for " + seconds_text(_timeout) + " s"
                            : _where + " closed the connection before its answer was complete";
      case httplib::Error::Write:
        return waited_out() ? _where + " took no data for " + seconds_text(_timeout) + " s"
                            : _where + " closed the connection while the request was being sent";
      case httplib::Error::Compression:
        return "the answer from " + _where + " could not be decompressed";
      default:
        return "the request to " + _where + " failed (" + httplib::to_string(error) + ")";
    }
  }

  const Endpoint& _device;
  const std::string _where;
  const double _timeout;
  Clock::time_point _last_progress = Clock::now();
  bool _got_headers = false;
  std::string _body;
  bool _cut = false;
  std::string _body_error;
};

}  // namespace

CallResult request_failure(std::string message) {
  CallResult result;
  result.kind = CallResult::Kind::request_failure;
  result.message = std::move(message);
  return result;
}

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

CallResult classify(int status, std::string body, bool cut, std::string_view source) {
  CallResult result;
  result.status = status;
  result.body = std::move(body);
  if (status != 200) {
    result.kind = CallResult::Kind::error_answer;
    return result;
  }
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(result.body);
  } catch (const nlohmann::json::exception& e) {
    result.kind = CallResult::Kind::request_failure;
    result.message = shortened(std::string(source) + " is not a JSON object: " + e.what());
    if (cut) result.message += " (the answer was cut at 1 MiB)";
    return result;
  }
  if (!document.is_object()) {
    result.kind = CallResult::Kind::request_failure;
    result.message = std::string(source) + " is not a JSON object: the JSON reader found a JSON " + document.type_name();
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
    ignore_sigpipe();
    // The address is only ever an IPv4 address in text; anything else must
    // not reach a name lookup.
    in_addr parsed{};
    if (::inet_pton(AF_INET, device.ip.c_str(), &parsed) != 1) {
      return request_failure(shortened("\"" + device.ip + "\" is not an IPv4 address"));
    }
    return Exchange(device, timeout).run(request);
  } catch (const std::exception& e) {
    return request_failure(shortened("the request to " + device.ip + ":" + std::to_string(device.port) +
                                     " failed: " + e.what()));
  } catch (...) {
    return request_failure("the request to " + device.ip + ":" + std::to_string(device.port) + " failed");
  }
}

}  // namespace qvg::detail
