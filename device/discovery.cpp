#include "discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <optional>

#include "device_client.h"
#include "unique_fd.h"

namespace qvg {
namespace {

timeval to_timeval(double seconds) {
  // A zero time-out would make the socket wait for ever.
  const auto micros = std::max<long long>(std::llround(seconds * 1e6), 1);
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(micros / 1'000'000);
  tv.tv_usec = static_cast<suseconds_t>(micros % 1'000'000);
  return tv;
}

bool set_option(int fd, int name, const void* value, socklen_t size) {
  return ::setsockopt(fd, SOL_SOCKET, name, value, size) == 0;
}

bool send_probe(int fd, const DiscoveryOptions& options) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(options.discovery_port);
  if (::inet_pton(AF_INET, options.target.c_str(), &target.sin_addr) != 1) return false;
  for (;;) {
    const ssize_t sent = ::sendto(fd, DISCOVERY_TOKEN.data(), DISCOVERY_TOKEN.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&target), sizeof target);
    if (sent >= 0) return static_cast<std::size_t>(sent) == DISCOVERY_TOKEN.size();
    // Interrupted before anything was sent: the probe has not gone yet.
    if (errno != EINTR) return false;
  }
}

// Steps 1 to 5 of a run: the probe and the listening window. Nothing when a
// socket step failed; an empty address when no device answered.
std::optional<std::string> listen_for_device(const DiscoveryOptions& options) {
  UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket) return std::nullopt;
  const int on = 1;
  const timeval wait = to_timeval(options.timeout);
  // Left unbound: the system picks the source port when the probe is sent.
  if (!set_option(socket.get(), SO_BROADCAST, &on, sizeof on) ||
      !set_option(socket.get(), SO_SNDTIMEO, &wait, sizeof wait) ||
      !set_option(socket.get(), SO_RCVTIMEO, &wait, sizeof wait)) {
    return std::nullopt;
  }
  if (!send_probe(socket.get(), options)) return std::nullopt;

  std::string found;
  const auto start = std::chrono::steady_clock::now();
  const std::chrono::duration<double> window(options.timeout);
  std::array<char, 1024> buffer{};
  while (std::chrono::steady_clock::now() - start < window) {
    sockaddr_in source{};
    socklen_t source_size = sizeof source;
    // MSG_TRUNC gives a longer datagram's real length, so it cannot pass
    // for a match by its first bytes.
    const ssize_t size = ::recvfrom(socket.get(), buffer.data(), buffer.size(), MSG_TRUNC,
                                    reinterpret_cast<sockaddr*>(&source), &source_size);
    if (size < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return std::nullopt;
    }
    const auto datagram_size = static_cast<std::size_t>(size);
    const std::string_view received(buffer.data(), std::min(datagram_size, buffer.size()));
    if (!is_device_reply(received, datagram_size, source.sin_family)) continue;
    std::array<char, INET_ADDRSTRLEN> text{};
    if (::inet_ntop(AF_INET, &source.sin_addr, text.data(), text.size()) == nullptr) return std::nullopt;
    found = text.data();
    break;  // the first matching answer wins; later ones are never read
  }
  if (!socket.close()) return std::nullopt;
  return found;
}

DiscoveryOutcome outcome(DiscoveryOutcome::Kind kind, std::string ip = {}) {
  DiscoveryOutcome result;
  result.kind = kind;
  result.ip = std::move(ip);
  return result;
}

}  // namespace

DiscoveryOutcome discover(const DiscoveryOptions& options) {
  try {
    const std::optional<std::string> address = listen_for_device(options);
    if (!address) return outcome(DiscoveryOutcome::Kind::discovery_error);
    if (address->empty() || !http_ping(*address, options.http_port)) {
      return outcome(DiscoveryOutcome::Kind::not_found);
    }
    return outcome(DiscoveryOutcome::Kind::online, *address);
  } catch (...) {
    return outcome(DiscoveryOutcome::Kind::discovery_error);
  }
}

bool is_device_reply(std::string_view received, std::size_t datagram_size, int source_family) {
  return datagram_size == DISCOVERY_REPLY.size() && received == DISCOVERY_REPLY && source_family == AF_INET;
}

bool http_ping(const std::string& ip, std::uint16_t http_port) {
  try {
    return ping(Endpoint{.ip = ip, .port = http_port}, PING_TIMEOUT).ok();
  } catch (...) {
    return false;
  }
}

}  // namespace qvg
