// The command line of the commands without a window, and which arguments
// go to them rather than to the window.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "cli_command.h"

namespace qvg::cli {
namespace {

using testing::PrintTo;

using Action = CliCommand::Action;
using Arguments = std::vector<std::string>;

// One command line and what parsing it must give. A case names only the fields it is about: the
// others keep their empty defaults, and for an accepted line the test compares those as well, so a
// value set by mistake fails the case.
struct ParseCase {
  const char* name;
  // One string per argument as the shell would pass it, without the program's name: "b c.flac" is
  // a single file.
  Arguments arguments;
  Action action;
  Arguments files = {};
  std::string files_from = {};
  bool null_separated = false;
  std::string to = {};
  bool json = false;
  std::string error = {};  // usage_error: the line, without the program's name
};

// Arguments the command line refuses, with the line that says why.
ParseCase refused(const char* name, Arguments arguments, std::string error) {
  return {.name = name, .arguments = std::move(arguments), .action = Action::usage_error, .error = std::move(error)};
}

class Parse : public ::testing::TestWithParam<ParseCase> {};

// Takes the same two steps for every case: read_options makes tokens of the arguments, and both
// wants_commands and parse_cli_command work on those tokens.
TEST_P(Parse, ReadsTheCommand) {
  const ParseCase& c = GetParam();
  const std::vector<OptionToken> tokens = read_options(c.arguments);
  // Holds for refused lines too, even for --null alone: they must count as commands, or they would
  // go to the window instead of getting their error line.
  EXPECT_TRUE(wants_commands(tokens));
  const CliCommand command = parse_cli_command(tokens);
  // The parser's own error is printed when the action differs, which shows why a good line was
  // refused.
  EXPECT_EQ(command.action, c.action) << command.error;
  if (c.action == Action::usage_error) {
    // The cases leave out the prefix, so "unknown option '--bogus'" is compared as
    // "qel_vardek_gate: unknown option '--bogus'".
    EXPECT_EQ(command.error, "qel_vardek_gate: " + c.error);
    return;
  }
  // With help and version these are expected empty: --find --to ::1 --version must not keep ::1 as
  // the address.
  EXPECT_EQ(command.files, c.files);
  EXPECT_EQ(command.files_from, c.files_from);
  EXPECT_EQ(command.null_separated, c.null_separated);
  EXPECT_EQ(command.to, c.to);
  EXPECT_EQ(command.json, c.json);
}

// The cases pin down which rule wins. --help and --version beat mistakes elsewhere in the line,
// but not where an option wants its value: --to --help is refused. A separate value may not look
// like an option, while one joined by an equals sign may, so --files-from=-x names the list -x; a
// lone - is a value too. After -- everything is a file, even --json. A list alone means send, and
// two commands, or a list with a command other than send, are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    Parse,
    ::testing::Values(
        ParseCase{.name = "send_files",
                  .arguments = {"--send", "a.mp3", "b c.flac"},
                  .action = Action::send,
                  .files = {"a.mp3", "b c.flac"}},
        ParseCase{.name = "files_before_the_option",
                  .arguments = {"a.mp3", "--send", "-"},
                  .action = Action::send,
                  .files = {"a.mp3", "-"}},
        ParseCase{.name = "dash_file_after_end",
                  .arguments = {"--send", "--", "--json", "-x"},
                  .action = Action::send,
                  .files = {"--json", "-x"}},
        ParseCase{.name = "list_from_stdin_null",
                  .arguments = {"--send", "--null", "--files-from", "-"},
                  .action = Action::send,
                  .files_from = "-",
                  .null_separated = true},
        ParseCase{.name = "list_alone_means_send",
                  .arguments = {"--files-from=list.txt"},
                  .action = Action::send,
                  .files_from = "list.txt"},
        ParseCase{.name = "find_to_json",
                  .arguments = {"--find", "--to", "vardek.lan", "--json"},
                  .action = Action::find,
                  .to = "vardek.lan",
                  .json = true},
        ParseCase{.name = "to_with_equals",
                  .arguments = {"--update", "--to=10.0.0.7"},
                  .action = Action::update,
                  .to = "10.0.0.7"},
        ParseCase{.name = "restart", .arguments = {"--restart"}, .action = Action::restart},
        ParseCase{.name = "help_wins", .arguments = {"--send", "--bogus", "--help"}, .action = Action::help},
        ParseCase{.name = "version_wins", .arguments = {"--find", "--version"}, .action = Action::version},
        refused("two_commands", {"--find", "--update"}, "options '--find' and '--update' can't be combined"),
        refused("send_without_files", {"--send"}, "option '--send' needs a FILE or '--files-from LIST'"),
        refused("find_with_file", {"--find", "a.mp3"}, "option '--find' takes no FILE ('a.mp3')"),
        ParseCase{.name = "file_urls_as_the_window_takes_them",
                  .arguments = {"--send", "file:///x/a%20b.mp3", "FILE://localhost/y", "file://nas/z.mp3", "r.mp3"},
                  .action = Action::send,
                  .files = {"/x/a b.mp3", "/y", "file://nas/z.mp3", "r.mp3"}},
        ParseCase{.name = "list_named_with_a_dash_after_equals",
                  .arguments = {"--files-from=-x"},
                  .action = Action::send,
                  .files_from = "-x"},
        ParseCase{.name = "version_wins_over_an_earlier_mistake",
                  .arguments = {"--find", "--to", "::1", "--version"},
                  .action = Action::version},
        refused("unknown", {"--send", "a", "--bogus"}, "unknown option '--bogus'"),
        refused("qt_option", {"--send", "a", "-platform", "xcb"}, "option '-platform' is Qt's, for the window only"),
        refused("qt_option_joined", {"--find", "--style=fusion"}, "option '--style' is Qt's, for the window only"),
        refused("find_and_a_list",
                {"--find", "--files-from", "x"},
                "options '--find' and '--files-from' can't be combined"),
        refused("a_list_and_update",
                {"--files-from=x", "--update"},
                "options '--files-from' and '--update' can't be combined"),
        refused("to_twice", {"--find", "--to", "a", "--to", "b"}, "option '--to' given twice"),
        refused("to_an_option", {"--find", "--to", "--json"}, "option '--to' needs a value, not '--json'"),
        refused("to_help_is_its_value", {"--find", "--to", "--help"}, "option '--to' needs a value, not '--help'"),
        refused("to_ipv6", {"--find", "--to", "::1"}, "option '--to' takes an IPv4 address or a host name, not '::1'"),
        refused("to_with_a_port",
                {"--find", "--to", "127.0.0.1:5050"},
                "option '--to' takes an IPv4 address or a host name, not '127.0.0.1:5050'"),
        refused("list_an_option", {"--files-from", "--null"}, "option '--files-from' needs a value, not '--null'"),
        refused("list_empty", {"--files-from="}, "option '--files-from' needs a value"),
        refused("null_alone", {"--null"}, "option '--null' goes with --send, --find, --update or --restart"),
        refused("to_without_value", {"--find", "--to"}, "option '--to' needs a value"),
        refused("to_empty", {"--find", "--to="}, "option '--to' needs a value"),
        refused("list_twice", {"--files-from", "a", "--files-from", "b"}, "option '--files-from' given twice"),
        refused("null_without_list", {"--send", "a", "--null"}, "option '--null' goes with '--files-from LIST'"),
        refused("json_alone", {"--json", "--null"}, "option '--json' goes with --send, --find, --update or --restart")),
    testing::CaseName());

// Which starts are commands: decided on the tokens, so an option's value
// never counts.
TEST(WantsCommands, OnlyForTheCommandsOptionsAsOptions) {
  const auto wants = [](const Arguments& arguments) { return wants_commands(read_options(arguments)); };
  EXPECT_FALSE(wants({}));
  EXPECT_FALSE(wants({"a.mp3", "--to", "10.0.0.7"}));
  EXPECT_FALSE(wants({"--help"}));
  // After -- the word --send is a file name.
  EXPECT_FALSE(wants({"--", "--send", "a.mp3"}));
  EXPECT_FALSE(wants({"-platform", "offscreen"}));
  // The word after --to is its value, so --find does not count here; with h as the value, as
  // further down, it does.
  EXPECT_FALSE(wants({"--to", "--find"}));
  EXPECT_FALSE(wants({"-qwindowtitle", "--json"}));
  // --send takes no value, so the joined form is not taken as the command.
  EXPECT_FALSE(wants({"--send=x"}));
  EXPECT_TRUE(wants({"--to", "h", "--find"}));
  EXPECT_TRUE(wants({"--files-from=-"}));
  // Enough by itself to choose the commands over the window, though parsing then asks for a
  // command to go with it.
  EXPECT_TRUE(wants({"--json"}));
}

}  // namespace
}  // namespace qvg::cli
