#pragma once
// What a start without a window is asked to do: one command (--send,
// --find, --update, --restart) with its options. Read from the arguments
// before anything else of the program starts.

#include <optional>
#include <string>
#include <vector>

#include "option_table.h"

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
  // taken from the current folder when they are opened; a file URL as its
  // path, as the window takes it).
  std::vector<std::string> files;
  // --files-from: the list's path, "-" for standard input; empty: none.
  std::string files_from;
  bool null_separated = false;  // --null
  std::string to;               // --to HOST; empty: broadcast
  bool json = false;            // --json
  std::string error;            // usage_error: the line that says what was wrong
};

// The commands' reading of the tokens (read_options) of a start that
// wants_commands(). --help and --version win wherever they stand; otherwise
// the first mistake is reported, in the words of the options as typed.
CliCommand parse_cli_command(const std::vector<OptionToken>& tokens);

}  // namespace qvg::cli
