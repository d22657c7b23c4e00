/*
 * One flag, checked under the mutex, releases every waiter, even one that arrives after the stop;
 * nothing here lowers it again.
 */
#include "stop_signal.h"

namespace qvg::sim::detail {

bool StopSignal::sleep_until(Clock::time_point deadline) {
  std::unique_lock lock(_mutex);
  return !_changed.wait_until(lock, deadline, [this] { return _raised; });
}

void StopSignal::wait() {
  std::unique_lock lock(_mutex);
  _changed.wait(lock, [this] { return _raised; });
}

void StopSignal::raise() {
  {
    std::lock_guard lock(_mutex);
    _raised = true;
  }
  _changed.notify_all();
}

}  // namespace qvg::sim::detail
