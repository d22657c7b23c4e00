#include "discovery_responder.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "protocol.h"

namespace qvg::sim::detail {
namespace {

std::optional<sockaddr_in> ipv4_address(const std::string& ip, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (::inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1) return std::nullopt;
  return address;
}

std::string address_text(const sockaddr_in& address) {
  std::array<char, INET_ADDRSTRLEN> text{};
  ::inet_ntop(AF_INET, &address.sin_addr, text.data(), text.size());
  return std::string(text.data()) + ":" + std::to_string(ntohs(address.sin_port));
}

}  // namespace

DiscoveryResponder::DiscoveryResponder(StopSignal& stop, Log log) : _stop(stop), _log(std::move(log)) {
  _answers.push_back({.payload = std::string(DISCOVERY_REPLY), .after_probe = {}, .from_ip = {}});
}

DiscoveryResponder::~DiscoveryResponder() {
  stop();
  close();
}

bool DiscoveryResponder::open(const std::string& ip, std::uint16_t port, std::string& error) {
  const auto address = ipv4_address(ip, port);
  if (!address) {
    error = "\"" + ip + "\" is not an IPv4 address";
    return false;
  }
  UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  if (!socket || ::setsockopt(socket.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
      ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    error = "cannot open the discovery port " + address_text(*address) + ": " + std::generic_category().message(errno);
    return false;
  }
  sockaddr_in bound{};
  socklen_t bound_size = sizeof bound;
  ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&bound), &bound_size);
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
  if (!wake) {
    error = "cannot create an event: " + std::generic_category().message(errno);
    return false;
  }
  _socket = std::move(socket);
  _wake = std::move(wake);
  _port = ntohs(bound.sin_port);
  return true;
}

void DiscoveryResponder::start() {
  _thread = std::thread([this] { loop(); });
}

void DiscoveryResponder::stop() {
  if (!_thread.joinable()) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t woke = ::write(_wake.get(), &one, sizeof one);
  _thread.join();
}

void DiscoveryResponder::close() {
  _socket.close();
  _wake.close();
  _port = 0;
}

void DiscoveryResponder::set_answers(std::vector<DiscoveryDatagram> answers) {
  std::lock_guard lock(_mutex);
  _answers = std::move(answers);
}

std::vector<DiscoveryProbe> DiscoveryResponder::probes() const {
  std::lock_guard lock(_mutex);
  return _probes;
}

void DiscoveryResponder::loop() {
  std::array<char, 2048> buffer{};
  for (;;) {
    std::array<pollfd, 2> watched{{{_socket.get(), POLLIN, 0}, {_wake.get(), POLLIN, 0}}};
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) return;
    if ((watched[0].revents & POLLIN) == 0) continue;
    sockaddr_in source{};
    socklen_t source_size = sizeof source;
    const ssize_t size = ::recvfrom(_socket.get(), buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                                    reinterpret_cast<sockaddr*>(&source), &source_size);
    if (size < 0) continue;
    if (static_cast<std::size_t>(size) == DISCOVERY_TOKEN.size() &&
        std::memcmp(buffer.data(), DISCOVERY_TOKEN.data(), DISCOVERY_TOKEN.size()) == 0) {
      answer_probe(source);
    } else if (_log) {
      _log("ignored a datagram of " + std::to_string(size) + " bytes from " + address_text(source));
    }
  }
}

void DiscoveryResponder::answer_probe(const sockaddr_in& source) {
  std::vector<DiscoveryDatagram> answers;
  {
    std::lock_guard lock(_mutex);
    _probes.push_back({.source = address_text(source)});
    answers = _answers;
  }
  std::stable_sort(answers.begin(), answers.end(),
                   [](const auto& a, const auto& b) { return a.after_probe < b.after_probe; });
  if (_log) {
    _log("discovery probe from " + address_text(source) + ": " + std::to_string(answers.size()) + " datagram(s)");
  }
  const auto probed = StopSignal::Clock::now();
  for (const DiscoveryDatagram& datagram : answers) {
    if (!_stop.sleep_until(probed + datagram.after_probe)) return;
    send_datagram(datagram, source);
  }
}

void DiscoveryResponder::send_datagram(const DiscoveryDatagram& datagram, const sockaddr_in& target) {
  int socket = _socket.get();
  UniqueFd other;
  if (!datagram.from_ip.empty()) {
    const auto from = ipv4_address(datagram.from_ip, 0);
    other = UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!from || !other || ::bind(other.get(), reinterpret_cast<const sockaddr*>(&*from), sizeof *from) != 0) {
      if (_log) _log("cannot send from " + datagram.from_ip + ": " + std::generic_category().message(errno));
      return;
    }
    socket = other.get();
  }
  ::sendto(socket, datagram.payload.data(), datagram.payload.size(), 0, reinterpret_cast<const sockaddr*>(&target),
           sizeof target);
}

}  // namespace qvg::sim::detail
