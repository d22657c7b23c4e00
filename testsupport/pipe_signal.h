#pragma once
// SIGPIPE, for tests that a peer closing a connection mid-send doesn't end
// the process. On Linux a send to a closed connection raises it unless it
// is guarded against (pipe_signal_unix.cpp); Windows has no such signal
// (pipe_signal_win.cpp: nothing to set, nothing changes).

#include <optional>
#include <string>

namespace qvg::testing {

// As a program that never touched it has it: default handling, unblocked.
void default_pipe_signal();
// What has changed about it since, none when nothing has.
std::optional<std::string> pipe_signal_changed();

}  // namespace qvg::testing
