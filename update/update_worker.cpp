#include "update_worker.h"

#include <exception>
#include <string>

#include "command_outcome.h"
#include "paced_steps.h"

namespace qvg {

bool play_staged_display(UpdateView& view) {
  int percent = 0;
  // The display starts here, its first stage text included.
  PacedSteps steps(UPDATE_STEP_TIME);
  for (const UpdateStage& stage : UPDATE_STAGES) {
    if (!view.set_info(std::string(stage.info))) return false;
    while (percent < stage.target) {
      ++percent;
      if (!view.set_percent(percent)) return false;
      // The pause follows the applied step, so a busy GUI thread stretches
      // the display instead of letting it run ahead of the screen.
      steps.end_step();
    }
  }
  return view.mark_done();
}

void run_update(const UpdateRun& run, UpdateView& view) noexcept {
  try {
    const CallResult result = update_command(run.device, run.timeout);
    if (auto failure = update_failure_text(result)) {
      view.set_info(*failure);
      return;
    }
    play_staged_display(view);
  } catch (const std::exception& error) {
    // Only resource exhaustion gets here; the thread must still not die
    // with an exception.
    try {
      view.set_info(std::string(FAILURE_PREFIX) + error.what());
    } catch (...) {
    }
  } catch (...) {
  }
}

}  // namespace qvg
