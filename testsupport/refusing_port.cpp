#include "refusing_port.h"

#include <stdexcept>

namespace qvg::testing {

// No SO_REUSEADDR: a server that asks for it still can't share the port.
HeldPort::HeldPort(int type) : _socket(net::open(type)) {
  // The zeroed port field asks bind for a free port; getsockname then overwrites the address with
  // the one chosen.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (!_socket || ::bind(_socket.get(), reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
      ::getsockname(_socket.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("cannot reserve a port");
  }
  _port = ntohs(address.sin_port);
}

net::UniqueSocket loopback_listener(std::uint16_t& port) {
  // Cleared first, so every failure below leaves 0 with the caller.
  port = 0;
  net::UniqueSocket listener(net::open(SOCK_STREAM));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (!listener || ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 1) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return {};
  }
  port = ntohs(address.sin_port);
  return listener;
}

// Being bound without listen is what makes the system refuse a TCP connection to this port.
RefusingPort::RefusingPort() : HeldPort(SOCK_STREAM) {}

}  // namespace qvg::testing
