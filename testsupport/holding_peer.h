#pragma once
// A device on loopback that takes one upload in whole and then holds its
// answer, {"status": "ok"}, until the test lets it go: what happens to the
// file meanwhile happens after every byte of it was handed over.

#include <atomic>
#include <cstdint>
#include <thread>

#include "non_copyable.h"
#include "sockets.h"

namespace qvg::testing {

class HoldingPeer final : private NonCopyable {
 public:
  HoldingPeer();
  // Lets the answer go, if the test has not, and waits for the peer's end.
  ~HoldingPeer();

  std::uint16_t port() const { return _port; }
  // Whether the whole request has arrived, its body as long as it said.
  bool has_all() const { return _has_all; }
  void let_answer() { _go = true; }

 private:
  void serve();

  net::UniqueSocket _listener;
  std::uint16_t _port = 0;
  std::atomic<bool> _has_all = false;
  std::atomic<bool> _go = false;
  std::thread _thread;
};

}  // namespace qvg::testing
