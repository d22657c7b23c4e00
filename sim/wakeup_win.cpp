/*
 * Backs the wakeup with a UDP socket that sends to itself; nothing here receives the byte, so the
 * socket stays readable.
 */
#include "system_message.h"
#include "wakeup.h"

namespace qvg::sim::detail {

bool Wakeup::open(std::string& error) {
  net::UniqueSocket socket(net::open(SOCK_DGRAM));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Connected to itself, so that nothing else's datagram can reach it.
  socklen_t size = sizeof address;
  // Bound to port 0, the socket gets a free port from the system, which getsockname reads back so
  // that connect can name it.
  if (!socket || ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
      ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), size) != 0) {
    error = "cannot create an event: " + system_message(net::last_error());
    return false;
  }
  _readable = std::move(socket);
  return true;
}

void Wakeup::raise() {
  const char one = 1;
  net::send(_readable.get(), &one, 1);
}

}  // namespace qvg::sim::detail
