#pragma once
// Loopback ports held by a socket of the test's own for as long as the
// object lives (or a listening socket of its own is), so nothing else can take them meanwhile, as it could a port
// that was closed again.

#include <cstdint>

#include "sockets.h"

namespace qvg::testing {

// A loopback port bound by a socket of `type` (SOCK_STREAM, SOCK_DGRAM)
// that never listens or reads.
class HeldPort {
 public:
  explicit HeldPort(int type);
  std::uint16_t port() const { return _port; }

 private:
  net::UniqueSocket _socket;
  std::uint16_t _port = 0;
};

// A TCP socket listening (for one connection) on a loopback port of the
// system's choice, which it writes to `port`: a peer of the test's own.
// An empty socket, with `port` 0, when that fails.
net::UniqueSocket loopback_listener(std::uint16_t& port);

// A TCP port that refuses connections: bound, but not listening.
class RefusingPort final : public HeldPort {
 public:
  RefusingPort();
};

}  // namespace qvg::testing
