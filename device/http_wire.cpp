#include "http_wire.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <type_traits>

#include "deadline_stream.h"
#include "seconds_text.h"

namespace qvg::detail {
namespace {

std::chrono::microseconds wait_duration(double timeout) {
  // A zero wait would poll once, and a negative one is meaningless; keep
  // every wait at least a millisecond long.
  const double micros = std::max(timeout, 0.001) * 1e6;
  return std::chrono::microseconds(static_cast<std::int64_t>(std::llround(micros)));
}

// The HTTP library's client, sending and reading through a DeadlineStream
// instead of its own socket stream, which bounds only each single wait and
// so lets a device that sends a byte now and then hold a call for ever.
// process_socket is the library's seam for this (its TLS client overrides
// it too); it is private, so this holds for the library's 0.11 line only.
class DeviceHttpClient final : public httplib::ClientImpl {
 public:
  using StreamOpened = std::function<void(DeadlineStream*)>;

  // `opened` is told of the stream when the connection stands, and of null
  // when the stream is gone.
  DeviceHttpClient(const Endpoint& device, std::chrono::microseconds wait, StreamEvents& events,
                   StreamOpened opened)
      : ClientImpl(device.ip, device.port), _wait(wait), _events(events), _opened(std::move(opened)) {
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
    _opened(&stream);
    const bool done = callback(stream);
    _opened(nullptr);
    return done;
  }

  const std::chrono::microseconds _wait;
  StreamEvents& _events;
  const StreamOpened _opened;
};

class WireCall final {
 public:
  WireCall(const Endpoint& device, double timeout, WireAnswer& answer)
      : _device(device),
        _where(device.ip + ":" + std::to_string(device.port)),
        _timeout(timeout),
        _answer(answer) {}

  void run(const HttpRequest& request) {
    DeviceHttpClient client(_device, wait_duration(_timeout), _events,
                            [this](DeadlineStream* stream) { _stream = stream; });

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
    if (_file_wait_failed) {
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
  bool provide(BodySource& source, std::size_t offset, std::size_t length, httplib::DataSink& sink) {
    if (_stream != nullptr && _send_from_file) {
      if (const auto part = source.file_part(offset, length)) {
        const ssize_t sent = _stream->send_file(part->file, part->offset, part->count);
        if (sent > 0) {
          // Already sent: the stream only counts them. Null, so that a
          // library that read what it is handed would fail at once rather
          // than send anything else.
          sink.write(nullptr, static_cast<std::size_t>(sent));
          return true;
        }
        if (sent < 0) {
          _file_wait_failed = true;
          return false;
        }
        // Not this way: the rest of the body is read and written.
        _send_from_file = false;
      }
    }
    const std::string_view chunk = source.read(offset, length, _body_error);
    if (chunk.empty()) {
      if (_body_error.empty()) _body_error = "the request body could not be produced";
      return false;
    }
    // On a failed write the provider still returns true, so that the
    // library reports it as a write failure rather than a cancellation.
    sink.write(chunk.data(), chunk.size());
    return true;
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
  DeadlineStream* _stream = nullptr;  // while the connection stands
  bool _send_from_file = true;
  bool _file_wait_failed = false;     // a wait for room while sending from the file
  bool _got_headers = false;
  std::string _body_error;
};

}  // namespace
}  // namespace qvg::detail

extern "C" void qvg_wire_exchange_v3(const qvg::Endpoint& device, const qvg::detail::HttpRequest& request,
                                     double timeout, qvg::detail::WireAnswer& answer) {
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
