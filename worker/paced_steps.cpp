/*
 * Each step's end is computed from one clock reading and then slept to, so time already spent
 * working shortens the sleep.
 */
#include "paced_steps.h"

namespace qvg {

StepSchedule::StepSchedule(Clock::time_point start, Clock::duration step) : _deadline(start + step), _step(step) {}

StepSchedule::Clock::time_point StepSchedule::step_done(Clock::time_point now) {
  // With 10 ms steps and a deadline of 20, work done at 23 ends at 33, and the next deadline is
  // 43.
  const Clock::time_point end = now <= _deadline ? _deadline : now + _step;
  _deadline = end + _step;
  return end;
}

// The clock is read after _pause is built, so its set-up takes nothing from the first step.
PacedSteps::PacedSteps(std::chrono::nanoseconds step)
    : _schedule(std::chrono::steady_clock::now(), std::chrono::duration_cast<StepSchedule::Clock::duration>(step)) {}

void PacedSteps::end_step() { _pause.until(_schedule.step_done(std::chrono::steady_clock::now())); }

}  // namespace qvg
