#pragma once
// A loopback HTTP server that reads each request whole, sends `at_once`,
// then `trickled` one byte per `interval`, and, when `endless`, body bytes
// at that pace for as long as the connection stands. A device that keeps
// every single wait short and takes as long as it likes over the answer.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "device_client.h"
#include "unique_fd.h"

namespace qvg::testing {

class TricklingServer final {
 public:
  struct Options {
    std::string at_once;
    std::string trickled;
    std::chrono::milliseconds interval{100};
    bool endless = false;
  };

  explicit TricklingServer(Options options);
  ~TricklingServer();
  TricklingServer(const TricklingServer&) = delete;
  TricklingServer& operator=(const TricklingServer&) = delete;

  Endpoint endpoint() const;
  // Requests read whole so far.
  int requests() const { return _requests.load(); }

 private:
  void serve();
  bool read_request(int fd);
  void trickle(int fd);
  // Waits `span` or until stopped; false once stopped.
  bool pause(std::chrono::milliseconds span) const;

  const Options _options;
  UniqueFd _listener;
  UniqueFd _wake;  // an eventfd that the destructor signals
  std::uint16_t _port = 0;
  std::atomic<int> _requests{0};
  std::thread _thread;
};

}  // namespace qvg::testing
