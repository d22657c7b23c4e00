#pragma once
// A loopback TCP port that refuses connections for as long as this lives:
// a socket is bound to it but never listens, so nothing else can take the
// port meanwhile, as it could a port that was closed again.

#include <cstdint>

#include "unique_fd.h"

namespace qvg::testing {

class RefusingPort final {
 public:
  RefusingPort();
  std::uint16_t port() const { return _port; }

 private:
  UniqueFd _socket;
  std::uint16_t _port = 0;
};

}  // namespace qvg::testing
