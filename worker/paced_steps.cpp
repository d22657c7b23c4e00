#include "paced_steps.h"

#include <algorithm>

namespace qvg {

StepSchedule::StepSchedule(Clock::time_point start, Clock::duration step) : _deadline(start + step), _step(step) {}

StepSchedule::Clock::time_point StepSchedule::step_done(Clock::time_point now) {
  const Clock::time_point end = std::max(_deadline, now);
  // A step that ran late shortens the next one's pause by what it is late,
  // up to the whole pause; lateness beyond that is not carried over.
  _deadline = std::max(_deadline + _step, now);
  return end;
}

PacedSteps::PacedSteps(std::chrono::nanoseconds step)
    : _schedule(std::chrono::steady_clock::now(), std::chrono::duration_cast<StepSchedule::Clock::duration>(step)) {}

void PacedSteps::end_step() { _pause.until(_schedule.step_done(std::chrono::steady_clock::now())); }

}  // namespace qvg
