/*
 * Turns the command-line arguments into one CliCommand, or into a usage error that carries the
 * line to print. wants_headless() is a quick scan that tells whether a windowless command is asked
 * for; parse_cli_command() does the full reading. It goes in three stages: help and version first,
 * then a loop that collects files and options, then checks on combinations that need the whole
 * command line. Mistakes are returned as values; nothing is printed here.
 */
#include "cli_command.h"

#include <array>
#include <string_view>

namespace qvg::cli {

namespace {

constexpr std::string_view PROGRAM = "qel_vardek_gate";

// "--to", "--help" and "--version" are not listed, so none of them makes wants_headless() true by
// itself.
constexpr std::array<std::string_view, 7> HEADLESS_OPTIONS{
    "--send",
    "--find",
    "--update",
    "--restart",
    "--files-from",
    "--json",
    "--null",
};

// "--files-from=LIST" and "--to=HOST" carry their value after an "=".
std::string_view option_name(std::string_view argument) {
  // The first "=" ends the name, so "--files-from=a=b" gives "--files-from" and leaves "a=b" as
  // the value. The result is a view into the argument and must not outlive it.
  const std::size_t equals = argument.find('=');
  if (argument.substr(0, 2) == "--" && equals != std::string_view::npos) return argument.substr(0, equals);
  return argument;
}

CliCommand only(CliCommand::Action action) {
  CliCommand command;
  command.action = action;
  return command;
}

CliCommand usage_error(std::string line) {
  CliCommand command;
  command.action = CliCommand::Action::usage_error;
  command.error = std::string(PROGRAM) + ": " + std::move(line);
  return command;
}

std::string_view command_option(CliCommand::Action action) {
  switch (action) {
    case CliCommand::Action::send:
      return "--send";
    case CliCommand::Action::find:
      return "--find";
    case CliCommand::Action::update:
      return "--update";
    case CliCommand::Action::restart:
      return "--restart";
    default:
      return "";
  }
}

}  // namespace

bool wants_headless(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--") return false;
    const std::string_view name = option_name(argument);
    for (const std::string_view option : HEADLESS_OPTIONS) {
      if (name == option) return true;
    }
  }
  return false;
}

CliCommand parse_cli_command(const std::vector<std::string>& arguments) {
  // --help and --version answer whatever else is wrong, as in the window's
  // command line.
  for (const std::string& argument : arguments) {
    if (argument == "--") break;
    if (argument == "--help" || argument == "-h") return only(CliCommand::Action::help);
    if (argument == "--version") return only(CliCommand::Action::version);
  }

  CliCommand command;
  std::optional<CliCommand::Action> chosen;
  bool options_ended = false;
  bool files_from_given = false;
  const auto choose = [&](CliCommand::Action action) -> std::optional<CliCommand> {
    // Repeating the same command is accepted; a different one is an error, so "--send --find"
    // fails at "--find".
    if (chosen && *chosen != action) {
      return usage_error("options '" + std::string(command_option(*chosen)) + "' and '" +
                         std::string(command_option(action)) + "' can't be combined");
    }
    chosen = action;
    return std::nullopt;
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" is a file, as for every other command.
    if (options_ended || argument.size() < 2 || argument.front() != '-') {
      command.files.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    const std::string_view name = option_name(argument);
    // The value of an option that takes one: after "=" or the next argument.
    const auto value = [&](std::string& into) -> std::optional<CliCommand> {
      // The name is shorter than the argument just when an "=" was found: in "--to=box" the name
      // has 4 characters, so the value starts at index 5. An empty value, as in "--to=", is
      // refused below.
      if (name.size() < argument.size()) {
        into = argument.substr(name.size() + 1);
      } else if (i + 1 < arguments.size()) {
        // Moving the loop's own index keeps the value from being read again as a file or an
        // option.
        into = arguments[++i];
      } else {
        return usage_error("option '" + argument + "' needs a value");
      }
      if (into.empty()) return usage_error("option '" + std::string(name) + "' needs a value");
      return std::nullopt;
    };
    std::optional<CliCommand> wrong;
    // Flags are compared with the whole argument, so "--json=1" matches none of them and ends as
    // an unknown option.
    if (argument == "--send") {
      wrong = choose(CliCommand::Action::send);
    } else if (argument == "--find") {
      wrong = choose(CliCommand::Action::find);
    } else if (argument == "--update") {
      wrong = choose(CliCommand::Action::update);
    } else if (argument == "--restart") {
      wrong = choose(CliCommand::Action::restart);
    } else if (argument == "--json") {
      command.json = true;
    } else if (argument == "--null") {
      command.null_separated = true;
    } else if (name == "--files-from") {
      if (files_from_given) return usage_error("option '--files-from' given twice");
      files_from_given = true;
      wrong = value(command.files_from);
      // A list means files to send.
      if (!wrong) wrong = choose(CliCommand::Action::send);
    } else if (name == "--to") {
      // An empty value is refused, so a host that is not empty means the option was already seen.
      if (!command.to.empty()) return usage_error("option '--to' given twice");
      wrong = value(command.to);
    } else {
      return usage_error("unknown option '" + argument + "'");
    }
    if (wrong) return *wrong;
  }
  if (!chosen) return usage_error("'--json' and '--null' go with --send, --find, --update or --restart");
  command.action = *chosen;
  // These checks wait for the end of the loop because options may come in any order: "--null
  // --files-from LIST" is as good as the reverse.
  if (command.action != CliCommand::Action::send && !command.files.empty()) {
    return usage_error("option '" + std::string(command_option(command.action)) + "' takes no FILE ('" +
                       command.files.front() + "')");
  }
  if (command.action == CliCommand::Action::send && command.files.empty() && command.files_from.empty()) {
    return usage_error("option '--send' needs a FILE or '--files-from LIST'");
  }
  if (command.null_separated && command.files_from.empty()) {
    return usage_error("option '--null' goes with '--files-from LIST'");
  }
  return command;
}

}  // namespace qvg::cli
