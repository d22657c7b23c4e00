// The simulated device's misbehaving answers as a client on a plain socket
// sees them: exactly which bytes arrive, no sooner than their pace allows,
// and how the connection ends; answers without end end when the device
// stops, and the stop leaves no thread behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "case_name.h"
#include "protocol.h"
#include "sim_device.h"
#include "running_sim.h"
#include "sockets.h"
#include "threads.h"
#include "wine.h"

namespace qvg {
namespace {

using Clock = std::chrono::steady_clock;
using Mode = sim::EndpointBehavior::Mode;
using Reader = sim::SimConfig::FormReader;
using std::chrono::milliseconds;

enum class End { closed, reset, held };

const char* name_of(End end) {
  switch (end) {
    case End::closed:
      return "closed";
    case End::reset:
      return "reset";
    case End::held:
      return "still open";
  }
  return "?";
}

// A client on a plain loopback socket. Every wait has a deadline.
class RawClient final {
 public:
  explicit RawClient(std::uint16_t port) : _socket(net::open(SOCK_STREAM)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    _connected = _socket && ::connect(_socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }

  bool connected() const { return _connected; }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::ptrdiff_t sent = net::send(_socket.get(), bytes.data(), bytes.size());
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // Reads into `into` until it holds `wanted` bytes (then: held), the
  // connection ends, or `deadline` passes (then: none). `arrived` sees the
  // size after each read, at once.
  std::optional<End> read(std::string& into,
                          std::size_t wanted,
                          Clock::time_point deadline,
                          const std::function<void(std::size_t)>& arrived = {}) {
    std::vector<char> buffer(4096);
    while (into.size() < wanted) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      std::array<pollfd, 1> watched{{{.fd = _socket.get(), .events = POLLIN, .revents = 0}}};
      if (net::poll(watched, milliseconds(left)) <= 0) continue;
      const std::size_t asked = std::min(buffer.size(), wanted - into.size());
      const std::ptrdiff_t got = net::receive(_socket.get(), buffer.data(), asked);
      if (got == 0) return End::closed;
      if (got < 0) {
        const int error = net::last_error();
        if (net::interrupted(error)) continue;
        return net::connection_reset(error) ? End::reset : End::closed;
      }
      into.append(buffer.data(), static_cast<std::size_t>(got));
      if (arrived) arrived(into.size());
    }
    return End::held;
  }

  // Whether the device has closed its side, without waiting.
  bool closed_by_device() {
    std::array<pollfd, 1> watched{{{.fd = _socket.get(), .events = POLLIN, .revents = 0}}};
    char byte = 0;
    return net::poll(watched, milliseconds(0)) > 0 && ::recv(_socket.get(), &byte, 1, MSG_PEEK) == 0;
  }

 private:
  net::UniqueSocket _socket;
  bool _connected = false;
};

// Each byte of `text` as a piece of its own.
std::vector<std::string> bytes_of(std::string_view text) {
  std::vector<std::string> pieces;
  for (const char c : text) pieces.emplace_back(1, c);
  return pieces;
}

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

std::vector<std::string> repeated(const std::string& piece, std::size_t times) {
  return std::vector<std::string>(times, piece);
}

// The first `count` bytes of `body` over and over, each a piece.
std::vector<std::string> cycled(std::string_view body, std::size_t count) {
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < count; ++i) pieces.emplace_back(1, body[i % body.size()]);
  return pieces;
}

// The first `count` chunks of one byte each of `body` over and over.
std::vector<std::string> chunks(std::string_view body, std::size_t count) {
  std::vector<std::string> pieces = cycled(body, count);
  for (std::string& piece : pieces) piece = "1\r\n" + piece + "\r\n";
  return pieces;
}

std::string replaced(std::string text, std::string_view from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

const std::string GET_PING = "GET /ping HTTP/1.1\r\nHost: device\r\n\r\n";
const std::string POST_UPDATE = "POST /update_interface HTTP/1.1\r\nHost: device\r\nContent-Length: 0\r\n\r\n";
const std::string POST_RESTART = "POST /restart HTTP/1.1\r\nHost: device\r\nContent-Length: 0\r\n\r\n";
// An upload that announces a MiB and sends the start of its one file part.
const std::string UPLOAD_BEGUN =
    "POST /upload HTTP/1.1\r\nHost: device\r\nContent-Type: multipart/form-data; boundary=b\r\n"
    "Content-Length: 1048576\r\n\r\n"
    "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\n"
    "Content-Type: application/octet-stream\r\n\r\n" +
    std::string(4096, 'x');

sim::EndpointBehavior behaving(Mode mode,
                               int status,
                               std::string body,
                               milliseconds interval = milliseconds(5),
                               bool endless = false) {
  return {.mode = mode,
          .status = status,
          .body = std::move(body),
          .delay = {},
          .trickle_interval = interval,
          .endless = endless};
}

struct MisbehaviorCase {
  const char* name;
  std::string_view path;
  sim::EndpointBehavior behavior;
  Reader reader;
  std::string request;
  // What arrives, one piece per trickle interval from the request on;
  // "{port}" stands for the device's HTTP port.
  std::vector<std::string> pieces;
  End end;
  int recorded_status;  // the status the device notes for the request
};

// Test names and failure output show the case by its name.
using testing::PrintTo;

class SimMisbehavior : public ::testing::TestWithParam<MisbehaviorCase> {};

TEST_P(SimMisbehavior, SendsExactlyItsBytesAtItsPaceAndEndsAsItSays) {
  const MisbehaviorCase& c = GetParam();
  if (c.end == End::reset && testing::running_under_wine()) GTEST_SKIP() << testing::WINE_CLOSES_WITHOUT_RESET;
  const std::size_t threads = testing::baseline_thread_count();
  sim::SimConfig config;
  config.form_reader = c.reader;
  std::optional<testing::RunningSim> sim;
  sim.emplace(config);
  (*sim)->set_behavior(c.path, c.behavior);
  const std::string port = std::to_string(sim->endpoint().port);
  std::vector<std::string> pieces;
  for (const std::string& piece : c.pieces) pieces.push_back(replaced(piece, "{port}", port));
  // Where each piece ends in the bytes that arrive.
  std::vector<std::size_t> piece_ends;
  std::string expected;
  for (const std::string& piece : pieces) {
    expected += piece;
    piece_ends.push_back(expected.size());
  }
  const milliseconds interval = c.behavior.trickle_interval;
  const auto pace = interval * static_cast<milliseconds::rep>(pieces.size());
  RawClient client(sim->endpoint().port);
  ASSERT_TRUE(client.connected());
  const auto requested = Clock::now();

  ASSERT_TRUE(client.send(c.request));
  std::string received;
  // A device that sends a byte sooner than its piece's time fails here: the
  // piece could not have been due yet when it was read.
  std::vector<std::string> early;
  const std::optional<End> ended = client.read(
      received,
      c.end == End::held ? expected.size() : expected.size() + 1,
      requested + pace + std::chrono::seconds(3),
      [&](std::size_t size) {
        const auto read_at = Clock::now();
        const auto piece = std::lower_bound(piece_ends.begin(), piece_ends.end(), size);
        const auto number = static_cast<milliseconds::rep>(
            std::min<std::ptrdiff_t>(piece - piece_ends.begin(), static_cast<std::ptrdiff_t>(piece_ends.size()) - 1));
        if (read_at < requested + interval * number) early.push_back(std::to_string(size) + " bytes");
      });

  ASSERT_TRUE(ended.has_value()) << "no end in time; received " << received.size() << " bytes";
  EXPECT_EQ(name_of(*ended), std::string(name_of(c.end)));
  EXPECT_EQ(received, expected);
  EXPECT_TRUE(early.empty()) << "sooner than their pace: " << ::testing::PrintToString(early);
  const auto requests = (*sim)->requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].path, c.path);
  EXPECT_EQ(requests[0].status, c.recorded_status);

  if (c.end == End::held) {
    EXPECT_FALSE(client.closed_by_device());
    const auto stopping = Clock::now();
    (*sim)->stop();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - stopping).count(), 2.0);
    // Whatever was on its way still arrives; then the connection ends.
    std::string rest;
    const auto after_stop = client.read(rest, std::size_t{1} << 20, Clock::now() + std::chrono::seconds(3));
    ASSERT_TRUE(after_stop.has_value()) << "the connection outlived the stop";
    EXPECT_EQ(*after_stop, End::closed);
  }
  sim.reset();
  // The device's threads are joined; they leave the list a moment later.
  EXPECT_TRUE(testing::threads_back_to(threads)) << testing::thread_count() << " threads, " << threads << " before";
}

// An answer the device ends by closing; it notes `status` for the request.
MisbehaviorCase closing(const char* name,
                        std::string_view path,
                        sim::EndpointBehavior behavior,
                        std::string request,
                        std::vector<std::string> pieces,
                        int status = 0) {
  return {name, path, std::move(behavior), Reader::library, std::move(request), std::move(pieces), End::closed, status};
}

// An answer to a ping without end: its first pieces, the connection still open.
MisbehaviorCase holding(const char* name, sim::EndpointBehavior behavior, std::vector<std::string> pieces) {
  return {name, PING_PATH, std::move(behavior), Reader::library, GET_PING, std::move(pieces), End::held, 0};
}

// A reset once `request` has arrived, with nothing sent.
MisbehaviorCase resetting(const char* name,
                          std::string_view path,
                          std::string request,
                          Reader reader = Reader::library) {
  return {name, path, behaving(Mode::reset, 200, "ok"), reader, std::move(request), {}, End::reset, 0};
}

// The endless answers' first pieces; any number would do.
constexpr std::size_t SHOWN = 12;

INSTANTIATE_TEST_SUITE_P(
    Modes,
    SimMisbehavior,
    ::testing::Values(
        closing("trickle",
                PING_PATH,
                behaving(Mode::trickle, 503, "busy"),
                GET_PING,
                bytes_of("HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
                         "Content-Length: 4\r\nConnection: close\r\n\r\nbusy"),
                503),
        holding("trickle_endless",
                behaving(Mode::trickle, 200, "ok", milliseconds(5), true),
                joined(bytes_of("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"),
                       cycled("ok", SHOWN))),
        holding("headers_never_end",
                behaving(Mode::headers_never_end, 200, "ok", milliseconds(10)),
                joined({"HTTP/1.1 200 OK\r\n"}, repeated("X-Qvg-Padding: 1\r\n", SHOWN))),
        closing("garbage",
                RESTART_PATH,
                behaving(Mode::garbage, 200, "ok"),
                POST_RESTART,
                {std::string(sim::EndpointBehavior::GARBAGE)}),
        closing("close_after_request_line",
                PING_PATH,
                behaving(Mode::close_after_request_line, 200, "ok"),
                "GET /ping HTTP/1.1\r\n",
                {}),
        closing("close_after_upload_request_line",
                UPLOAD_PATH,
                behaving(Mode::close_after_request_line, 200, "ok"),
                "POST /upload HTTP/1.1\r\n",
                {}),
        resetting("reset", PING_PATH, GET_PING),
        resetting("reset_in_upload_body", UPLOAD_PATH, UPLOAD_BEGUN),
        resetting("reset_in_upload_body_streaming", UPLOAD_PATH, UPLOAD_BEGUN, Reader::streaming),
        closing("wrong_length_short",
                UPDATE_PATH,
                behaving(Mode::wrong_length_short, 200, "abcd"),
                POST_UPDATE,
                {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 3\r\n"
                 "Connection: close\r\n\r\nabcd"},
                200),
        closing("wrong_length_long",
                UPDATE_PATH,
                behaving(Mode::wrong_length_long, 200, "abcd"),
                POST_UPDATE,
                {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 5\r\n"
                 "Connection: close\r\n\r\nabcd"},
                200),
        holding("chunked_never_ends",
                behaving(Mode::chunked_never_ends, 200, "ok", milliseconds(10)),
                joined({"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
                        "Connection: close\r\n\r\n"},
                       chunks("ok", SHOWN))),
        closing("redirect",
                PING_PATH,
                behaving(Mode::redirect, 200, "ok"),
                GET_PING,
                {"HTTP/1.1 301 Moved Permanently\r\nConnection: close\r\nContent-Length: 2\r\n"
                 "Content-Type: application/json\r\nLocation: http://127.0.0.1:{port}/ping\r\n\r\nok"},
                301)),
    testing::CaseName());

}  // namespace
}  // namespace qvg
