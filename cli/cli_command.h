#pragma once
// What a start without a window is asked to do: one command (--send,
// --find, --update, --restart) with its options. Read from the arguments
// before anything else of the program starts.

#include <optional>
#include <string>
#include <vector>

namespace qvg::cli {

struct CliCommand {
  enum class Action {
    send,
    find,
    update,
    restart,
    help,
    version,
    usage_error,
  };
  Action action = Action::usage_error;
  // --send: the paths as given, in order (bytes as they came, relative ones
  // taken from the current folder when they are opened).
  std::vector<std::string> files;
  // --files-from: the list's path, "-" for standard input; empty: none.
  std::string files_from;
  bool null_separated = false;  // --null
  std::string to;               // --to HOST; empty: broadcast
  bool json = false;            // --json
  std::string error;            // usage_error: the line that says what was wrong
};

// Whether the arguments (without the program's name) ask for a command
// without a window: one of the command options (or --files-from, --json,
// --null, which belong to them) before "--".
bool wants_headless(const std::vector<std::string>& arguments);

// The arguments read as a command. --help and --version, wherever they
// stand before "--", win over the rest; the first mistake is reported.
CliCommand parse_cli_command(const std::vector<std::string>& arguments);

}  // namespace qvg::cli
