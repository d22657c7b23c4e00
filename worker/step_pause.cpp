#include "step_pause.h"

#include <algorithm>
#include <thread>

namespace qvg {

StepPause::StepPause(std::chrono::nanoseconds expected_lateness)
    : _lateness(std::clamp(expected_lateness, std::chrono::nanoseconds::zero(), std::chrono::nanoseconds(MAX_MARGIN))) {
}

void StepPause::operator()(std::chrono::nanoseconds pause) {
  if (pause <= std::chrono::nanoseconds::zero()) return;
  until(std::chrono::steady_clock::now() + pause);
}

void StepPause::until(std::chrono::steady_clock::time_point end) {
  using Clock = std::chrono::steady_clock;
  const std::chrono::nanoseconds pause = end - Clock::now();
  if (pause <= std::chrono::nanoseconds::zero()) return;
  // Half as much again as the usual lateness: most wake-ups land before
  // the end, and the short wait that follows costs little.
  const std::chrono::nanoseconds margin =
      std::min({pause, _lateness + _lateness / 2, std::chrono::nanoseconds(MAX_MARGIN)});
  const Clock::time_point wake_at = end - margin;
  _sleep.until(wake_at);
  const std::chrono::nanoseconds late = std::max(Clock::now() - wake_at, Clock::duration::zero());
  _lateness = std::min(_lateness + (late - _lateness) / 4, std::chrono::nanoseconds(MAX_MARGIN));
  while (Clock::now() < end) std::this_thread::yield();
}

}  // namespace qvg
