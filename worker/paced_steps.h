#pragma once
// The pacing of a worker's display: step k ends k step times after the
// display began, not a full pause after the step's own work, so the time a
// step's hand-offs take comes out of its pause instead of adding to it.
// A step whose work runs past its end is late: it is shown for a whole step
// time after its work, as it would be without a schedule, and the schedule
// goes on from there. Lateness is never made up, neither by skipping steps
// nor by shortening the pauses after it: after a long wait (a busy window)
// every step is on the screen for its time, with no burst to catch up.

#include <chrono>

#include "step_pause.h"

namespace qvg {

// The schedule alone, on whatever clock readings it is given.
class StepSchedule final {
 public:
  using Clock = std::chrono::steady_clock;

  StepSchedule(Clock::time_point start, Clock::duration step);

  // The current step's work ended at `now`: when the step ends (its place
  // on the schedule, or a step time after `now` when that has passed). The
  // next step ends a step time after it.
  Clock::time_point step_done(Clock::time_point now);

  // Where the current step ends on the schedule.
  Clock::time_point deadline() const { return _deadline; }

 private:
  Clock::time_point _deadline;
  Clock::duration _step;
};

// One paced display on the calling thread; the display starts when this is
// made. Not shared.
class PacedSteps final {
 public:
  explicit PacedSteps(std::chrono::nanoseconds step);

  // The current step's work is done: waits until the step's end.
  void end_step();

 private:
  StepPause _pause;  // first: it readies the thread's sleeps
  StepSchedule _schedule;
};

}  // namespace qvg
