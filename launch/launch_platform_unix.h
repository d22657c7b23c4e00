#pragma once
// The Unix side of launch_platform.h, for its tests: where the running copy
// is found, from given values of $XDG_RUNTIME_DIR (null when unset) and the
// temporary folder.

#include <optional>
#include <string>

#include "launch_platform.h"

namespace qvg {

std::optional<RunningCopyPlace> choose_running_copy_place(const char* runtime_dir, const std::string& temp_dir);

}  // namespace qvg
