#include "refusing_port.h"

#include <stdexcept>

namespace qvg::testing {

// No SO_REUSEADDR: a server that asks for it still can't share the port.
HeldPort::HeldPort(int type) : _socket(net::open(type)) {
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

RefusingPort::RefusingPort() : HeldPort(SOCK_STREAM) {}

}  // namespace qvg::testing
