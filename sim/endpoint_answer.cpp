/*
 * Turns an endpoint's configured behavior into what the client sees. The plain answer and the
 * redirect fill in the library's response and let it do the writing. The other modes act on the
 * connection itself: they hold it, close it, reset it or send hand-built bytes, either in one go
 * or piece by piece through send_paced. The waits run on the serving thread and end when the stop
 * signal is raised. The record gets a log line for what is done, and a status only for answers
 * with an end.
 */
#include "endpoint_answer.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "connection_server.h"

namespace qvg::sim::detail {
namespace {

using Mode = EndpointBehavior::Mode;

// Used only for the hand-built heads. A status missing here, such as 418, still gives a
// well-formed line, with "Unknown" as its reason.
std::string_view reason_of(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 409:
      return "Conflict";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Unknown";
  }
}

std::string status_line(int status) {
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_of(status)) + "\r\n";
}

// The status line and headers; `length` is the header that says where the
// body ends, if any.
std::string head(int status, const std::string& length) {
  return status_line(status) + "Content-Type: application/json\r\n" + (length.empty() ? "" : length + "\r\n") +
         "Connection: close\r\n\r\n";
}

// Has no line end of its own, since head() adds it: a size of 12 gives "Content-Length: 12".
std::string content_length(std::size_t size) { return "Content-Length: " + std::to_string(size); }

// The endless modes' body: `body` over and over, a space if it is empty.
char endless_byte(const std::string& body, std::size_t index) { return body.empty() ? ' ' : body[index % body.size()]; }

}  // namespace

void EndpointAnswer::answer(const EndpointBehavior& behavior,
                            const httplib::Request& req,
                            httplib::Response& res,
                            AnswerRecord& record) const {
  // Works only on a thread that is serving a connection, since the pointer behind it is null
  // elsewhere.
  Connection& connection = Connection::current();
  const std::string pace = ", one piece per " + std::to_string(behavior.trickle_interval.count()) + " ms";
  switch (behavior.mode) {
    case Mode::answer:
      // A zero delay skips the wait. If the stop cuts the wait short, the connection closes with
      // nothing logged or recorded.
      if (behavior.delay.count() > 0 && !_stop.sleep_until(StopSignal::Clock::now() + behavior.delay)) {
        connection.close();
        return;
      }
      record.answered(behavior.status);
      record.log(std::to_string(behavior.status));
      res.status = behavior.status;
      res.set_content(behavior.body, "application/json");
      return;
    case Mode::never_answer:
      record.log("held without an answer");
      // Keeps this serving thread occupied until the stop, so each held request takes one thread
      // from the server's pool.
      _stop.wait();
      connection.close();
      return;
    case Mode::close_connection:
    // Only reached when the mode was set after the request line had arrived;
    // closing now is the nearest to it.
    case Mode::close_after_request_line:
      record.log("closed without an answer");
      connection.close();
      return;
    case Mode::trickle: {
      if (behavior.endless) {
        // No length header here, so to the client the body ends only when the connection does.
        const std::string start = head(behavior.status, {});
        record.log(std::to_string(behavior.status) + " trickled without end" + pace);
        // The piece function always has another byte, so this returns only after a stop or a lost
        // client, and no status is recorded.
        send_paced(connection, behavior.trickle_interval, [&](std::size_t i) -> std::optional<std::string> {
          if (i < start.size()) return std::string(1, start[i]);
          return std::string(1, endless_byte(behavior.body, i - start.size()));
        });
        return;
      }
      // Head and body are trickled alike, one byte per piece: 100 bytes at 10 ms take 990 ms, as
      // the first goes out at once.
      const std::string whole = head(behavior.status, content_length(behavior.body.size())) + behavior.body;
      record.log(std::to_string(behavior.status) + " trickled" + pace);
      if (send_paced(connection, behavior.trickle_interval, [&](std::size_t i) -> std::optional<std::string> {
            if (i < whole.size()) return std::string(1, whole[i]);
            return std::nullopt;
          })) {
        // Recorded only once the last byte has been sent; a client that gave up earlier got no
        // complete answer.
        record.answered(behavior.status);
      }
      return;
    }
    case Mode::headers_never_end:
      record.log(std::to_string(behavior.status) + " with headers without end" + pace);
      // After the status line comes the same padding header again and again. The empty line that
      // would end the headers is never sent.
      send_paced(connection, behavior.trickle_interval, [&](std::size_t i) -> std::optional<std::string> {
        return i == 0 ? status_line(behavior.status) : "X-Qvg-Padding: 1\r\n";
      });
      return;
    case Mode::garbage:
      record.log("garbage");
      connection.send_raw(EndpointBehavior::GARBAGE);
      return;
    case Mode::reset:
      record.log("reset");
      connection.reset();
      return;
    case Mode::wrong_length_short:
    case Mode::wrong_length_long: {
      const bool short_one = behavior.mode == Mode::wrong_length_short;
      const std::size_t size = behavior.body.size();
      // For a body of 10 bytes the short mode claims 9 and the long one 11. An empty body can't be
      // claimed shorter, so it stays at 0 instead of wrapping round to a huge number.
      const std::size_t claimed = short_one ? (size == 0 ? 0 : size - 1) : size + 1;
      record.log(std::to_string(behavior.status) + " claiming " + std::to_string(claimed) + " bytes for " +
                 std::to_string(size));
      // The whole body goes out in both modes, so with the long claim the client waits for one
      // more byte until the connection closes.
      if (connection.send_raw(head(behavior.status, content_length(claimed)) + behavior.body)) {
        record.answered(behavior.status);
      }
      return;
    }
    case Mode::chunked_never_ends: {
      const std::string start = head(behavior.status, "Transfer-Encoding: chunked");
      record.log(std::to_string(behavior.status) + " chunked without end" + pace);
      // Piece 0 is the head and each later one a chunk of a single byte, so piece 1 carries the
      // body's first byte. The zero-size chunk that would end the body never comes.
      send_paced(connection, behavior.trickle_interval, [&](std::size_t i) -> std::optional<std::string> {
        if (i == 0) return start;
        return "1\r\n" + std::string(1, endless_byte(behavior.body, i - 1)) + "\r\n";
      });
      return;
    }
    case Mode::redirect: {
      // Points back to the address, port and path the request came in on, so a client that follows
      // it meets the same endpoint again.
      const std::string location = "http://" + req.local_addr + ":" + std::to_string(req.local_port) + req.path;
      record.answered(301);
      record.log("301 to " + location);
      res.status = 301;
      res.set_header("Location", location);
      res.set_content(behavior.body, "application/json");
      return;
    }
  }
}

bool EndpointAnswer::send_paced(Connection& connection,
                                std::chrono::milliseconds interval,
                                const std::function<std::optional<std::string>(std::size_t)>& piece) const {
  // Each piece at its own time from the first, so that the pace does not
  // drift with the time the sending takes.
  const auto first = StopSignal::Clock::now();
  for (std::size_t i = 0;; ++i) {
    const std::optional<std::string> next = piece(i);
    // Asked before the wait, so the call returns right after the last piece and not one interval
    // later.
    if (!next) return true;
    if (i > 0 && !_stop.sleep_until(first + interval * static_cast<std::chrono::milliseconds::rep>(i))) return false;
    if (!connection.send_raw(*next)) return false;
  }
}

}  // namespace qvg::sim::detail
