#pragma once
// The pause after each progress step, made to last what it is asked to.
//
// The kernel wakes a sleeping thread late: by tens of microseconds on a
// quiet machine, by a few hundred on a busy or virtual one. Over the hundred
// pauses of one file's progress that lateness adds up to a visible share of
// the display. A StepPause sleeps short of the end by the lateness it has
// seen so far and waits out the rest awake, so a pause never ends early and
// rarely ends late. One per worker thread; not shared.

#include <chrono>

namespace qvg {

class StepPause {
 public:
  // The most a pause is cut short by to make up for lateness: what a
  // pathological machine can make it spend awake.
  static constexpr std::chrono::microseconds MAX_MARGIN{1000};

  // `expected_lateness`: how late the first sleep is assumed to wake.
  explicit StepPause(std::chrono::nanoseconds expected_lateness = std::chrono::nanoseconds::zero());

  void operator()(std::chrono::nanoseconds pause);

  // How late the sleeps have woken, smoothed over the last few.
  std::chrono::nanoseconds lateness() const { return _lateness; }

 private:
  std::chrono::nanoseconds _lateness;
};

}  // namespace qvg
