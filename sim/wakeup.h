#pragma once
// Wakes a thread that waits in net::poll: a socket that becomes readable,
// and stays so, once raise() has been called. On Linux an eventfd
// (wakeup_linux.cpp), which poll takes like a socket; Windows' WSAPoll takes
// sockets only, so there a UDP socket on loopback that raise() sends a
// datagram to (wakeup_win.cpp). Internal to this library.

#include <string>

#include "sockets.h"

namespace qvg::sim::detail {

class Wakeup final {
 public:
  // On failure says why in `error`.
  bool open(std::string& error);
  void raise();
  void close() { _readable.close(); }
  // What to poll for POLLIN.
  net::Socket socket() const { return _readable.get(); }

 private:
  net::UniqueSocket _readable;
};

}  // namespace qvg::sim::detail
