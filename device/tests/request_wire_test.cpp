// What goes over the connection, as a peer on loopback records it byte for
// byte: each call's request is its head and exactly the body its
// Content-Length announces, the upload's file part whole (sent straight from
// the file where the system can), and nothing more follows, whoever else
// would write a request of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "case_name.h"
#include "device_client.h"
#include "files.h"
#include "non_copyable.h"
#include "refusing_port.h"
#include "scratch_dir.h"
#include "sockets.h"

namespace qvg {
namespace {

using Kind = CallResult::Kind;

// Takes one connection, reads the request's head and the body its
// Content-Length announces, answers the device's success JSON, then keeps
// reading until the program closes the connection, so that anything sent
// after the request is recorded too.
class RecordingPeer final : private testing::NonCopyable {
 public:
  RecordingPeer() {
    _listener = testing::loopback_listener(_port);
    if (_listener) _thread = std::thread([this] { serve(); });
  }
  ~RecordingPeer() { finish(); }

  std::uint16_t port() const { return _port; }

  // Waits for the connection's end; then the fields below hold.
  void finish() {
    if (_thread.joinable()) _thread.join();
  }
  std::string received;       // every byte, in order
  std::size_t head_size = 0;  // up to and with the empty line
  std::size_t announced = 0;  // Content-Length, 0 without one
  bool closed = false;        // the program ended the connection

 private:
  static bool ready(net::Socket fd, std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
    std::array<pollfd, 1> watched{{{.fd = fd, .events = POLLIN, .revents = 0}}};
    return left.count() > 0 && net::poll(watched, left) > 0;
  }

  static std::size_t content_length(std::string head) {
    std::transform(
        head.begin(), head.end(), head.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string name = "\r\ncontent-length:";
    const std::size_t at = head.find(name);
    return at == std::string::npos ? 0 : std::strtoull(head.c_str() + at + name.size(), nullptr, 10);
  }

  // Reads what has come; false at the connection's end or the deadline.
  bool take(net::Socket connection, std::chrono::steady_clock::time_point deadline) {
    std::array<char, 65536> buffer{};
    if (!ready(connection, deadline)) return false;
    const std::ptrdiff_t got = net::receive(connection, buffer.data(), buffer.size());
    if (got <= 0) {
      closed = got == 0;
      return false;
    }
    received.append(buffer.data(), static_cast<std::size_t>(got));
    return true;
  }

  void serve() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    if (!ready(_listener.get(), deadline)) return;
    net::UniqueSocket connection(::accept(_listener.get(), nullptr, nullptr));
    if (!connection) return;
    while (received.find("\r\n\r\n") == std::string::npos) {
      if (!take(connection.get(), deadline)) return;
    }
    head_size = received.find("\r\n\r\n") + 4;
    announced = content_length(received.substr(0, head_size));
    while (received.size() < head_size + announced) {
      if (!take(connection.get(), deadline)) return;
    }
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 16\r\nConnection: close\r\n\r\n"
        R"({"status": "ok"})";
    for (std::string_view left = answer; !left.empty();) {
      const std::ptrdiff_t sent = net::send(connection.get(), left.data(), left.size());
      if (sent <= 0) return;
      left.remove_prefix(static_cast<std::size_t>(sent));
    }
    while (take(connection.get(), deadline)) {
    }
  }

  net::UniqueSocket _listener;
  std::uint16_t _port = 0;
  std::thread _thread;
};

struct WireCall {
  const char* name;
  std::string_view request_line;  // without its line break
  std::size_t file_size;          // the upload's file; none for the others
  CallResult (*run)(const Endpoint&, const std::filesystem::path& file);
};

using testing::PrintTo;

const WireCall CALLS[] = {
    {"ping", "GET /ping HTTP/1.1", 0, [](const Endpoint& e, const std::filesystem::path&) { return ping(e, 5.0); }},
    {"update",
     "POST /update_interface HTTP/1.1",
     0,
     [](const Endpoint& e, const std::filesystem::path&) { return update_command(e, 5.0); }},
    {"restart",
     "POST /restart HTTP/1.1",
     0,
     [](const Endpoint& e, const std::filesystem::path&) { return restart_command(e, 5.0); }},
    {"upload_empty",
     "POST /upload HTTP/1.1",
     0,
     [](const Endpoint& e, const std::filesystem::path& f) { return upload_file(e, f, "a.mp3", 5.0); }},
    // Far more than the socket takes at once, and not a whole number of pages.
    {"upload_large",
     "POST /upload HTTP/1.1",
     (6U << 20U) + 4097U,
     [](const Endpoint& e, const std::filesystem::path& f) { return upload_file(e, f, "a.mp3", 5.0); }},
};

class RequestOnTheWire : public ::testing::TestWithParam<WireCall> {};

TEST_P(RequestOnTheWire, IsItsHeadAndTheAnnouncedBodyAndNothingMore) {
  const WireCall& c = GetParam();
  const testing::ScratchDir local;
  const auto file = local.path() / "a.mp3";
  const std::string bytes = testing::random_bytes(c.file_size);
  testing::write_file(file, bytes);
  RecordingPeer peer;
  ASSERT_NE(peer.port(), 0);

  const CallResult result = c.run(Endpoint{.ip = "127.0.0.1", .port = peer.port()}, file);
  peer.finish();

  ASSERT_EQ(result.kind, Kind::success) << result.message << result.body;
  EXPECT_TRUE(peer.closed);
  ASSERT_GT(peer.head_size, 0U);
  EXPECT_EQ(peer.received.substr(0, c.request_line.size() + 2), std::string(c.request_line) + "\r\n");
  EXPECT_EQ(peer.received.size(), peer.head_size + peer.announced) << "bytes past the announced body";
  const std::string body = peer.received.substr(std::min(peer.head_size, peer.received.size()));
  if (c.request_line.find("/upload") == std::string_view::npos) {
    EXPECT_EQ(body, "");
    return;
  }
  // The form: the file's bytes whole between its part's head and the
  // closing boundary.
  const std::size_t part_head_end = body.find("\r\n\r\n", body.find("name=\"file\""));
  ASSERT_NE(part_head_end, std::string::npos);
  const std::string tail = body.substr(std::min(body.size(), part_head_end + 4 + bytes.size()));
  EXPECT_TRUE(body.compare(part_head_end + 4, bytes.size(), bytes) == 0);
  EXPECT_EQ(tail.rfind("\r\n--", 0), 0U);
  EXPECT_EQ(tail.size() >= 4 ? tail.substr(tail.size() - 4) : tail, "--\r\n");
}

INSTANTIATE_TEST_SUITE_P(Calls, RequestOnTheWire, ::testing::ValuesIn(CALLS), testing::CaseName());

}  // namespace
}  // namespace qvg
