/*
 * Fills the shared interface with a setter that does nothing and a check that reports no change.
 */
#include "pipe_signal.h"

namespace qvg::testing {

void default_pipe_signal() {}

std::optional<std::string> pipe_signal_changed() { return std::nullopt; }

}  // namespace qvg::testing
