#pragma once
// The pause after each step of a worker's display ("sleep about N ms per
// step"), made to last what it is asked to, so that the steps don't drift.
//
// The kernel wakes a sleeping thread late: by tens of microseconds on a
// quiet machine, by a few hundred on a busy or virtual one. Over the hundred
// pauses of one display that lateness adds up to a visible share of it. A
// StepPause sleeps short of the end by the lateness it has seen so far and
// waits out the rest awake, so a pause never ends early and rarely ends
// late. One per paced loop, on the worker's own thread; not shared.

#include <chrono>

#include "precise_sleep.h"

namespace qvg {

class StepPause {
 public:
  // The most a pause is cut short by to make up for lateness: what a
  // pathological machine can make it spend awake.
  static constexpr std::chrono::microseconds MAX_MARGIN{1000};
  // Where the estimate of how late a sleep wakes starts unless told: the
  // kernel's default timer slack. It learns the machine's own figure within
  // a few steps.
  static constexpr std::chrono::microseconds TYPICAL_WAKE_LATENESS{50};

  // `expected_lateness`: how late the first sleep is assumed to wake. Also
  // readies the calling thread's sleeps for short pauses.
  explicit StepPause(std::chrono::nanoseconds expected_lateness = TYPICAL_WAKE_LATENESS);

  // Pauses for `pause` from now.
  void operator()(std::chrono::nanoseconds pause);
  // Pauses until `end`; at once when it has passed. Never returns before it.
  void until(std::chrono::steady_clock::time_point end);

  // How late the sleeps have woken, smoothed over the last few.
  std::chrono::nanoseconds lateness() const { return _lateness; }

 private:
  PreciseSleep _sleep;
  std::chrono::nanoseconds _lateness;
};

}  // namespace qvg
