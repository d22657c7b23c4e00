/*
 * Turns option tokens that are already split into a single CliCommand. A request for help or the
 * version is answered first; otherwise a CommandReader takes the tokens in order, gathering the
 * command and its settings, and then checks how they fit together. Mistakes travel as optional
 * strings, where an empty optional means all is well, and the first one becomes a usage_error
 * command carrying the message.
 */
#include "cli_command.h"

#include <string_view>

#include "command_line.h"
#include "identity.h"

namespace qvg::cli {

namespace {

std::string in_quotes(std::string_view option) { return "'" + std::string(option) + "'"; }

// The commands' options read one token at a time; the first mistake ends
// the reading and is the one reported.
class CommandReader final {
 public:
  std::optional<std::string> read(const OptionToken& token) {
    switch (token.kind) {
      case OptionToken::Kind::operand:
        _command.files.push_back(file_argument_as_given(token.text));
        return std::nullopt;
      case OptionToken::Kind::unknown_option:
        return "unknown option " + in_quotes(token.text);
      case OptionToken::Kind::option:
        break;
    }
    // The value is checked first because _read_option dereferences token.value for --files-from
    // without testing it.
    if (std::optional<std::string> fault = value_fault(token)) return fault;
    return _read_option(*token.option, token);
  }

  // What the options say together, once all are read.
  std::optional<std::string> finish() {
    // _chosen_by is the test for "no command yet", as _command.action alone can't tell. With just
    // --json the message names '--json'; with just a FILE, _alone is empty and the general message
    // is given.
    if (_chosen_by == nullptr) {
      if (_alone.empty()) return std::string("one of --send, --find, --update and --restart is needed");
      return "option " + in_quotes(_alone) + " goes with --send, --find, --update or --restart";
    }
    const auto action = _command.action;
    // This has to wait until the end, since a FILE may come before the option that rules it out,
    // as in "a.txt --find".
    if (action != CliCommand::Action::send && !_command.files.empty()) {
      return "option " + in_quotes(_chosen_by->name) + " takes no FILE (" + in_quotes(_command.files.front()) + ")";
    }
    if (action == CliCommand::Action::send && _command.files.empty() && _command.files_from.empty()) {
      return std::string("option '--send' needs a FILE or '--files-from LIST'");
    }
    if (_command.null_separated && _command.files_from.empty()) {
      return std::string("option '--null' goes with '--files-from LIST'");
    }
    return std::nullopt;
  }

  // Complete only once read() has accepted each token and finish() has returned no message.
  const CliCommand& command() const { return _command; }

 private:
  std::optional<std::string> _read_option(const OptionSpec& option, const OptionToken& token) {
    switch (option.id) {
      case OptionId::send:
        return _choose(CliCommand::Action::send, option);
      case OptionId::find:
        return _choose(CliCommand::Action::find, option);
      case OptionId::update:
        return _choose(CliCommand::Action::update, option);
      case OptionId::restart:
        return _choose(CliCommand::Action::restart, option);
      case OptionId::json:
        _command.json = true;
        if (_alone.empty()) _alone = option.name;
        return std::nullopt;
      case OptionId::null_separated:
        _command.null_separated = true;
        if (_alone.empty()) _alone = option.name;
        return std::nullopt;
      case OptionId::files_from:
        // An empty files_from stands for "no list", here and in finish().
        if (!_command.files_from.empty()) return std::string("option '--files-from' given twice");
        _command.files_from = *token.value;
        // A list means files to send.
        return _choose(CliCommand::Action::send, option);
      case OptionId::to:
        return take_to(token, _command.to);
      case OptionId::qt:
        // Only the part before '=' is quoted; without one, find gives npos and substr keeps the
        // whole text.
        return "option " + in_quotes(token.text.substr(0, token.text.find('='))) + " is Qt's, for the window only";
      case OptionId::help:
      case OptionId::version:
      case OptionId::end_of_options:
        // Answered before any token is read; "--" is no token.
        return std::nullopt;
    }
    return std::nullopt;
  }

  // The command, named by the option that chose it first, for the message
  // when another one asks for a different command.
  std::optional<std::string> _choose(CliCommand::Action action, const OptionSpec& option) {
    // Repeating a command is accepted, and --send agrees with --files-from because both choose
    // send. "--files-from LIST --find" fails, naming those two options.
    if (_chosen_by != nullptr && _command.action != action) {
      return "options " + in_quotes(_chosen_by->name) + " and " + in_quotes(option.name) + " can't be combined";
    }
    if (_chosen_by == nullptr) _chosen_by = &option;
    _command.action = action;
    return std::nullopt;
  }

  CliCommand _command;
  // Points at the caller's OptionSpec, which must outlive the reader, as must the text behind
  // _alone.
  const OptionSpec* _chosen_by = nullptr;
  std::string_view _alone;  // the first of --json and --null, for when no command comes
};

CliCommand only(CliCommand::Action action) {
  CliCommand command;
  command.action = action;
  return command;
}

CliCommand usage_error(const std::string& line) {
  CliCommand command;
  command.action = CliCommand::Action::usage_error;
  command.error = DIAGNOSTIC_PREFIX + line;
  return command;
}

}  // namespace

CliCommand parse_cli_command(const std::vector<OptionToken>& tokens) {
  // When this gives an answer, the reader never runs, so mistakes it would report go unmentioned.
  if (const std::optional<OptionId> answer = help_or_version(tokens)) {
    return only(*answer == OptionId::help ? CliCommand::Action::help : CliCommand::Action::version);
  }
  CommandReader reader;
  for (const OptionToken& token : tokens) {
    // The error goes into a fresh command, so nothing read before the mistake is carried along.
    if (std::optional<std::string> wrong = reader.read(token)) return usage_error(*wrong);
  }
  if (std::optional<std::string> wrong = reader.finish()) return usage_error(*wrong);
  return reader.command();
}

}  // namespace qvg::cli
