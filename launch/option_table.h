#pragma once
// The program's options, each once: the window's, the commands', those both
// take and Qt's own that the window hands on. One reader turns the arguments
// into tokens against this table; the window (command_line.h) and the
// commands (cli/cli_command.h) each check the tokens, never the arguments,
// and share the rules for the options both take. The help is made from the
// table too. Plain C++.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvg {

enum class OptionId {
  send,
  files_from,
  null_separated,
  find,
  update,
  restart,
  json,
  to,
  help,
  version,
  end_of_options,
  qt,
};

// Who takes an option. An option of the commands anywhere (as an option,
// not as another one's value) makes the start a command without a window.
enum class OptionMode {
  window,  // none so far: the window takes --to, which both take, and Qt's
  commands,
  both,
  qt,
};

// How an option takes its value. Ours take it after "=" or as the next
// argument; Qt's as Qt 6 reads them (QGuiApplication, QApplication, the X11
// platform), with one dash or two.
enum class OptionValue {
  none,
  after_equals_or_next,
  next,
  optionally_after_equals,
};

// A row of the table; left out, a field is as a Qt option has it.
struct OptionSpec {
  OptionId id = OptionId::qt;
  std::string_view name = {};        // "--to"; Qt's with one dash
  std::string_view short_name = {};  // "-h"; empty: none
  OptionValue value = OptionValue::none;
  OptionMode mode = OptionMode::qt;
  // What follows the name in the help and the manual page: the value's
  // name ("HOST"), or the operands an option takes ("FILE..." for --send).
  std::string_view argument_name = {};
  // The help's words, lines after the first indented; empty for Qt's, which
  // the help sums up in a paragraph of their own.
  std::string_view help = {};
};

std::span<const OptionSpec> option_table();

// The option as the help and the manual page head it: "-h, --help",
// "--to HOST".
std::string option_heading(const OptionSpec& option);

// One argument read against the table: an option (with its value when it
// takes one), an operand, or a word that begins with a dash and is none of
// the table's.
struct OptionToken {
  enum class Kind {
    option,
    operand,
    unknown_option,
  };
  Kind kind = Kind::operand;
  const OptionSpec* option = nullptr;  // for an option
  std::string text;                    // the argument as typed ("--to=x", "--to", "a.mp3")
  // For an option that takes a value: it, or none when the arguments ended
  // first.
  std::optional<std::string> value;
  bool value_joined = false;  // given after "=" in the same argument
};

// `arguments` without the program's name. An option's value is the next
// argument whatever it looks like, so it never counts as an option; "--"
// ends the options and every argument after it is an operand, as is a lone
// "-".
std::vector<OptionToken> read_options(const std::vector<std::string>& arguments);

// Whether the tokens ask for a command without a window: one of the
// commands' options among them.
bool wants_commands(const std::vector<OptionToken>& tokens);

// The rules the window and the commands share. The first of --help and
// --version wins, wherever it stands and whatever else is wrong.
std::optional<OptionId> help_or_version(const std::vector<OptionToken>& tokens);
// What is wrong with an option's value, as the line to show without the
// program's prefix, or none: a missing or empty one, and for ours one given
// as the next argument that looks like an option ("--to --find"), which is
// far more often a slip than a name that begins with a dash (those can
// still be written after "=").
std::optional<std::string> value_fault(const OptionToken& token);
// --to HOST, taken into `to`: once, not empty, an IPv4 address or a host
// name. The line that says why not, or none.
std::optional<std::string> take_to(const OptionToken& token, std::string& to);

// The help for standard output, ending with a line break.
std::string options_help_text();

}  // namespace qvg
