#pragma once
// The way in without a window: the whole run of a command named on the
// command line, from its arguments to its exit status. Nothing of Qt, no
// display, no instance lock, no hand-over to a running window.

#include <string>
#include <vector>

#include "console.h"
#include "option_table.h"

namespace qvg::cli {

// The texts the window's command line shares with the commands.
struct SharedTexts {
  std::string help;        // --help, for standard output
  std::string version;     // --version
  std::string usage_hint;  // after a usage error's line
};

// Runs the command the tokens of the arguments ask for and ends the program
// with its exit status (end_program); only --help, --version and a usage
// error return, with theirs. For tokens that wants_commands() accepts.
int run_without_window(const std::vector<OptionToken>& tokens, const SharedTexts& texts);

// The status a command ends with once its output is written: a write to
// standard output that failed for another reason than a reader that has
// gone (`out_error`, the system's words) is told in one line on standard
// error, and a status that said all was done says 1 instead.
int status_after_output(int status, const std::string& out_error);
int status_after_output(int status, const WriteOutcome& written);

// Ends the program with `status` at once: no destructor runs, so a worker
// still in an upload that was interrupted touches nothing that has gone.
[[noreturn]] void end_program(int status);

}  // namespace qvg::cli
