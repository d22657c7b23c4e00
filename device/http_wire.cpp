#include "http_wire.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <string_view>
#include <type_traits>

#include "deadline_stream.h"
#include "identity.h"
#include "seconds_text.h"

namespace qvg::detail {
namespace {

std::chrono::microseconds wait_duration(double timeout) {
  // A zero wait would poll once, and a negative one is meaningless; keep
  // every wait at least a millisecond long.
  const double micros = std::max(timeout, 0.001) * 1e6;
  return std::chrono::microseconds(static_cast<std::int64_t>(std::llround(micros)));
}

// The HTTP library's client, reading the answer through a DeadlineStream
// instead of its own socket stream, which bounds only each single wait and
// so lets a device that sends a byte now and then hold a call for ever.
// The request is not the library's: `send` writes it whole, and counts it,
// before the library begins; what the library then writes of its own goes
// nowhere (DeadlineStream::take_request_as_sent). process_socket is the
// library's seam for this (its TLS client overrides it too); it is private,
// so this holds for the library's 0.11 line only.
class DeviceHttpClient final : public httplib::ClientImpl {
 public:
  // Sends the request through the stream; false when it could not.
  using SendRequest = std::function<bool(DeadlineStream&)>;

  DeviceHttpClient(const Endpoint& device, std::chrono::microseconds wait, StreamEvents& events, SendRequest send)
      : ClientImpl(device.ip, device.port), _wait(wait), _events(events), _send(std::move(send)) {
    // Connecting is the library's; every wait after it is the stream's.
    set_connection_timeout(wait);
    set_keep_alive(false);
    set_follow_location(false);
    set_tcp_nodelay(true);
  }

 private:
  // Called once the connection stands, for the whole request and answer.
  bool process_socket(const Socket& socket, std::function<bool(httplib::Stream&)> callback) override {
    DeadlineStream stream(socket.sock, _wait, _wait, _events);
    if (!_send(stream)) return false;
    stream.take_request_as_sent();
    return callback(stream);
  }

  const std::chrono::microseconds _wait;
  StreamEvents& _events;
  const SendRequest _send;
};

// The request's status line and headers: the same as the library wrote for
// it before, but for the user agent, which is the program's own.
std::string request_head(const Endpoint& device, const HttpRequest& request) {
  std::string head;
  head.append(request.method).append(" ").append(request.path).append(" HTTP/1.1\r\n");
  head += "Accept: */*\r\n";
  head += "Connection: close\r\n";
  if (request.body != nullptr) {
    head += "Content-Length: " + std::to_string(request.body->size()) + "\r\n";
    head += "Content-Type: " + request.content_type + "\r\n";
  } else if (request.method != "GET") {
    head += "Content-Length: 0\r\n";
  }
  head += "Host: " + device.ip + ":" + std::to_string(device.port) + "\r\n";
  head += std::string("User-Agent: ") + PROGRAM_NAME + "\r\n";
  head += "\r\n";
  return head;
}

class WireCall final {
 public:
  WireCall(const Endpoint& device, double timeout, WireAnswer& answer)
      : _device(device), _where(device.ip + ":" + std::to_string(device.port)), _timeout(timeout), _answer(answer) {}

  void run(const HttpRequest& request) {
    const std::string head = request_head(_device, request);
    DeviceHttpClient client(_device, wait_duration(_timeout), _events, [&](DeadlineStream& stream) {
      return send_request(stream, head, request.body);
    });

    // What the library needs for reading the answer; its own copy of the
    // request goes nowhere.
    httplib::Request req;
    req.method = std::string(request.method);
    req.path = std::string(request.path);
    req.response_handler = [this](const httplib::Response&) {
      _got_headers = true;
      return true;
    };
    req.content_receiver = [this](const char* data, std::size_t size, std::uint64_t, std::uint64_t) {
      return receive(data, size);
    };

    httplib::Response res;
    httplib::Error error = httplib::Error::Success;
    const bool done = client.send(req, res, error);
    if (!_body_error.empty()) {
      _answer.failure = std::move(_body_error);
      return;
    }
    if (_write_failed) {
      _answer.failure = describe(httplib::Error::Write);
      return;
    }
    // Stopping at the cap cancels the reading; what came is the answer.
    if (done || (error == httplib::Error::Canceled && _answer.cut)) {
      _answer.answered = true;
      _answer.status = res.status;
      return;
    }
    _answer.failure = describe(error);
  }

 private:
  // What is written at once at most, so that the body's pieces read from
  // the file are still in the processor's cache when they are sent.
  static constexpr std::size_t PIECE = 64 * 1024;

  // Writes all of `bytes`; false when the device took them no more.
  bool write_all(DeadlineStream& stream, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = stream.write(bytes.data(), bytes.size());
      if (n <= 0) {
        _write_failed = true;
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // The head, then the body from `_sent` on, each byte once: the file's
  // bytes straight from the file while the stream can, the rest read and
  // written. The head and the body's first bytes before any file part go
  // together, as one piece.
  bool send_request(DeadlineStream& stream, const std::string& head, BodySource* body) {
    const std::uint64_t size = body == nullptr ? 0 : body->size();
    std::string first = head;
    while (_sent < size && first.size() < PIECE && !body->file_part(_sent, PIECE)) {
      const std::string_view chunk = body->read(_sent, PIECE - first.size(), _body_error);
      if (chunk.empty()) return no_body();
      first.append(chunk);
      _sent += chunk.size();
    }
    if (!write_all(stream, first)) return false;
    while (_sent < size) {
      const std::uint64_t left = size - _sent;
      const std::size_t max = static_cast<std::size_t>(std::min<std::uint64_t>(left, SIZE_MAX));
      if (_send_from_file) {
        if (const auto part = body->file_part(_sent, max)) {
          const ssize_t sent = stream.send_file(part->file, part->offset, part->count);
          if (sent > 0) {
            _sent += static_cast<std::uint64_t>(sent);
            continue;
          }
          if (sent < 0) {
            _write_failed = true;
            return false;
          }
          // Not this way: the rest of the body is read and written.
          _send_from_file = false;
        }
      }
      const std::string_view chunk =
          body->read(_sent, static_cast<std::size_t>(std::min<std::uint64_t>(left, PIECE)), _body_error);
      if (chunk.empty()) return no_body();
      if (!write_all(stream, chunk)) return false;
      _sent += chunk.size();
    }
    return true;
  }

  bool no_body() {
    if (_body_error.empty()) _body_error = "the request body could not be produced";
    return false;
  }

  bool receive(const char* data, std::size_t size) {
    std::string& body = _answer.body;
    const std::size_t room = MAX_ANSWER_BODY - body.size();
    if (size > room) {
      body.append(data, room);
      _answer.cut = true;
      return false;  // stops the reading: nothing past the cap is kept or waited for
    }
    body.append(data, size);
    return true;
  }

  std::string describe(httplib::Error error) const {
    const std::string within = " within " + seconds_text(_timeout) + " s";
    switch (error) {
      case httplib::Error::Connection:
        return "could not connect to " + _where + ": connection refused or host unreachable";
      case httplib::Error::ConnectionTimeout:
        return "could not connect to " + _where + within;
      case httplib::Error::Read:
        // The library reports a deadline that passed and a connection the
        // device closed as the same error; the stream tells them apart.
        if (_events.deadline_passed) {
          return _events.answer_begun ? _where + " did not finish its answer" + within
                                      : "no answer from " + _where + within;
        }
        return _got_headers ? _where + " closed the connection before its answer was complete"
                            : _where + " closed the connection without a valid answer";
      case httplib::Error::Write:
        return _events.write_wait_ran_out ? _where + " took no data for " + seconds_text(_timeout) + " s"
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
  WireAnswer& _answer;
  StreamEvents _events;
  std::uint64_t _sent = 0;  // of the body, so far
  bool _send_from_file = true;
  bool _write_failed = false;  // the device took the request no more, or a wait for room ran out
  bool _got_headers = false;
  std::string _body_error;
};

}  // namespace
}  // namespace qvg::detail

extern "C" void qvg_wire_exchange_v3(const qvg::Endpoint& device,
                                     const qvg::detail::HttpRequest& request,
                                     double timeout,
                                     qvg::detail::WireAnswer& answer) {
  answer = {};
  try {
    qvg::detail::WireCall(device, timeout, answer).run(request);
  } catch (const std::exception& e) {
    answer = {};
    answer.failure = "the request to " + device.ip + ":" + std::to_string(device.port) + " failed: " + e.what();
  } catch (...) {
    answer = {};
    answer.failure = "the request to " + device.ip + ":" + std::to_string(device.port) + " failed";
  }
}
static_assert(std::is_same_v<decltype(&qvg_wire_exchange_v3), qvg::detail::WireExchange>);
