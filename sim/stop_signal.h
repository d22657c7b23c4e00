#pragma once
// The device's stop as its threads wait on it: a held answer, a throttled
// upload or a late datagram sleeps here and wakes as soon as the device
// stops. Internal to this library.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qvg::sim::detail {

class StopSignal final {
 public:
  using Clock = std::chrono::steady_clock;

  // Waits until `deadline` or until the stop; true when the deadline came.
  bool sleep_until(Clock::time_point deadline);
  void wait();
  void raise();

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  bool _raised = false;
};

}  // namespace qvg::sim::detail
