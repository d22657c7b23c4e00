#include "holding_peer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "refusing_port.h"

namespace qvg::testing {
namespace {

using Clock = std::chrono::steady_clock;

bool ready(net::Socket fd, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
  std::array<pollfd, 1> watched{{{.fd = fd, .events = POLLIN, .revents = 0}}};
  return left.count() > 0 && net::poll(watched, left) > 0;
}

// The body's length that the request's head gives, if it gives one.
std::optional<std::uint64_t> content_length(std::string head) {
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
  constexpr std::string_view NAME = "\r\ncontent-length:";
  const std::size_t at = head.find(NAME);
  if (at == std::string::npos) return std::nullopt;
  return std::stoull(head.substr(at + NAME.size()));
}

}  // namespace

HoldingPeer::HoldingPeer() {
  _listener = loopback_listener(_port);
  if (_listener) _thread = std::thread([this] { serve(); });
}

HoldingPeer::~HoldingPeer() {
  let_answer();
  if (_thread.joinable()) _thread.join();
}

void HoldingPeer::serve() {
  // Bounds every wait here, the test's own for the answer among them.
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  if (!ready(_listener.get(), deadline)) return;
  net::UniqueSocket connection(::accept(_listener.get(), nullptr, nullptr));
  std::string head;
  std::optional<std::uint64_t> left;  // of the body, once the head is in
  std::array<char, 16384> buffer{};
  while (!left || *left > 0) {
    if (!connection || !ready(connection.get(), deadline)) return;
    const std::ptrdiff_t got = net::receive(connection.get(), buffer.data(), buffer.size());
    if (got <= 0) return;
    if (left) {
      *left -= std::min<std::uint64_t>(*left, static_cast<std::uint64_t>(got));
      continue;
    }
    head.append(buffer.data(), static_cast<std::size_t>(got));
    const std::size_t end = head.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    const std::optional<std::uint64_t> body = content_length(head.substr(0, end));
    if (!body) return;
    left = *body - std::min<std::uint64_t>(*body, head.size() - end - 4);
  }
  _has_all = true;
  while (!_go && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::string_view answer =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 16\r\nConnection: close\r\n\r\n"
      R"({"status": "ok"})";
  while (!answer.empty()) {
    const std::ptrdiff_t sent = net::send(connection.get(), answer.data(), answer.size());
    if (sent <= 0) return;
    answer.remove_prefix(static_cast<std::size_t>(sent));
  }
  net::shut_down_sending(connection.get());
  // Closed while the program still reads, the connection could end in a
  // reset on some systems; so the peer waits for the program's own end.
  while (ready(connection.get(), deadline) && net::receive(connection.get(), buffer.data(), buffer.size()) > 0) {
  }
}

}  // namespace qvg::testing
