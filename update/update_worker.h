#pragma once
// The body of an update worker: one update command, then either the staged
// display or a failure line. Plain C++; it reaches the window only through
// an UpdateView.

#include <array>
#include <chrono>
#include <string_view>

#include "device_client.h"
#include "update_view.h"

namespace qvg {

struct UpdateStage {
  std::string_view info;
  int target;
};

// The display's course never depends on the device beyond its accepting.
inline constexpr std::array<UpdateStage, 5> UPDATE_STAGES{{
    {"Downloading package…", 25},
    {"Removing old files…", 45},
    {"Extracting new files…", 75},
    {"Cleaning up…", 90},
    {"Done.", 100},
}};

// How long each percentage step lasts, its hand-off included; 100 steps make
// the display's floor.
inline constexpr std::chrono::milliseconds UPDATE_STEP_TIME{20};

// Everything a worker needs, copied when it starts.
struct UpdateRun {
  Endpoint device;
  double timeout = UPDATE_TIMEOUT;
};

// Sends the command once and shows its outcome. Never throws; ends early
// once a hand-off reports the window gone.
void run_update(const UpdateRun& run, UpdateView& view) noexcept;

// The stage texts and percentages 1 … 100, then the completed mark. False
// when the window went away on the way.
bool play_staged_display(UpdateView& view);

}  // namespace qvg
