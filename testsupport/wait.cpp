#include "wait.h"

#include <thread>
#include <utility>

namespace qvg::testing {
namespace {

// Set once by a test binary's main, before any test runs.
std::function<void()>& event_pump() {
  static std::function<void()> pump;
  return pump;
}

}  // namespace

void set_event_pump(std::function<void()> pump) { event_pump() = std::move(pump); }

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    if (event_pump()) event_pump()();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace qvg::testing
