/*
 * Answers discovery probes over UDP on a single background thread. Opening binds the socket and
 * the wakeup, starting runs the loop that polls both, and a datagram equal to the token is
 * recorded and answered before the loop reads another. The mutex guards the answer list and the
 * probe record, which other threads set and read while the loop runs. Opening must come before
 * starting, and the thread must have ended before the sockets are closed.
 */
#include "discovery_responder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "protocol.h"
#include "system_message.h"

namespace qvg::sim::detail {
namespace {

// None unless `ip` is dotted IPv4 text, so host names are refused. Port 0 leaves the choice of
// port to the system at bind.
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

// The thread polls both sockets, so it is joined before they are closed.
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
  // Held locally until every step has succeeded, so a failed open closes it and leaves `_socket`
  // and `_port` as they were.
  net::UniqueSocket socket(net::open(SOCK_DGRAM));
  if (!socket || !net::set_int_option(socket.get(), SO_BROADCAST, 1) ||
      ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      !net::never_wait(socket.get())) {
    error = "cannot open the discovery port " + address_text(*address) + ": " + system_message(net::last_error());
    return false;
  }
  // Reads back the bound port, since a requested port 0 becomes a real one only at bind.
  sockaddr_in bound{};
  socklen_t bound_size = sizeof bound;
  ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&bound), &bound_size);
  if (!_wake.open(error)) return false;
  _socket = std::move(socket);
  _port = ntohs(bound.sin_port);
  return true;
}

bool DiscoveryResponder::start(std::string& error) {
  if (const auto refused = _thread.start([this] { loop(); })) {
    error = "cannot start answering discovery: " + *refused;
    return false;
  }
  return true;
}

void DiscoveryResponder::stop() {
  if (!_thread.joinable()) return;
  // Wakes only the poll. A thread between two timed answers wakes through `_stop`, so unless that
  // is raised first, the join lasts until those answers are sent.
  _wake.raise();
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
    std::array<pollfd, 2> watched{{{.fd = _socket.get(), .events = POLLIN, .revents = 0},
                                   {.fd = _wake.socket(), .events = POLLIN, .revents = 0}}};
    if (net::poll(watched, net::FOR_EVER) < 0) {
      if (net::interrupted(net::last_error())) continue;
      return;
    }
    // Looked at before the probe socket, so a stop wins over datagrams still queued.
    if (watched[1].revents != 0) return;
    if ((watched[0].revents & POLLIN) == 0) continue;
    sockaddr_in source{};
    std::size_t size = 0;
    if (!net::receive_from(_socket.get(), buffer.data(), buffer.size(), source, size, true)) continue;
    if (size == DISCOVERY_TOKEN.size() &&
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
    // The answers are copied so that the lock is not held through the waits below; a change made
    // meanwhile applies from the next probe.
    std::lock_guard lock(_mutex);
    _probes.push_back({.source = address_text(source)});
    answers = _answers;
  }
  // Stable, so datagrams with equal delays keep their given order.
  std::stable_sort(
      answers.begin(), answers.end(), [](const auto& a, const auto& b) { return a.after_probe < b.after_probe; });
  if (_log) {
    _log("discovery probe from " + address_text(source) + ": " + std::to_string(answers.size()) + " datagram(s)");
  }
  const auto probed = StopSignal::Clock::now();
  for (const DiscoveryDatagram& datagram : answers) {
    // Delays count from the probe, not from the previous datagram: 100 ms and 250 ms send at 100
    // and 250, not at 100 and 350.
    if (!_stop.sleep_until(probed + datagram.after_probe)) return;
    send_datagram(datagram, source);
  }
}

void DiscoveryResponder::send_datagram(const DiscoveryDatagram& datagram, const sockaddr_in& target) {
  net::Socket socket = _socket.get();
  net::UniqueSocket other;
  // A second socket on a system-chosen port gives the datagram its other source address, and
  // closes on return. If it cannot be bound, only this datagram is skipped.
  if (!datagram.from_ip.empty()) {
    const auto from = ipv4_address(datagram.from_ip, 0);
    other = net::UniqueSocket(net::open(SOCK_DGRAM));
    if (!from || !other || ::bind(other.get(), reinterpret_cast<const sockaddr*>(&*from), sizeof *from) != 0) {
      if (_log) _log("cannot send from " + datagram.from_ip + ": " + system_message(net::last_error()));
      return;
    }
    socket = other.get();
  }
  net::send_to(socket, datagram.payload.data(), datagram.payload.size(), target);
}

}  // namespace qvg::sim::detail
