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

// A field left out of a case keeps its default, and the test then expects that default of the
// parsed command: a send case without `to` requires an empty one. Designated initializers must
// name the fields in the order they have here, so a new field's place matters.
struct ParseCase {
  const char* name;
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

// Holds each case against both entry points. wants_headless has to accept the refused command
// lines too, or their message would not be told by these commands. After a refusal only the
// message is compared, and the other fields are left open.
TEST_P(Parse, ReadsTheCommand) {
  const ParseCase& c = GetParam();
  EXPECT_TRUE(wants_headless(c.arguments));
  const CliCommand command = parse_cli_command(c.arguments);
  EXPECT_EQ(command.action, c.action) << command.error;
  if (c.action == Action::usage_error) {
    // The cases leave out the program's name, so a change of that prefix touches this line alone.
    EXPECT_EQ(command.error, "qel_vardek_gate: " + c.error);
    return;
  }
  EXPECT_EQ(command.files, c.files);
  EXPECT_EQ(command.files_from, c.files_from);
  EXPECT_EQ(command.null_separated, c.null_separated);
  EXPECT_EQ(command.to, c.to);
  EXPECT_EQ(command.json, c.json);
}

// The accepted cases come first, then the refused ones. After "--" even "--json" is a file, while
// a lone "-" is a file without it. A list alone implies send. "--help" and "--version" win over
// the command beside them, "--help" even over an unknown option. "--to=" is refused in the same
// words as "--to" with nothing behind it, so an empty value counts as none.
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
        refused("unknown", {"--send", "a", "-platform", "xcb"}, "unknown option '-platform'"),
        refused("to_without_value", {"--find", "--to"}, "option '--to' needs a value"),
        refused("to_empty", {"--find", "--to="}, "option '--to' needs a value"),
        refused("list_twice", {"--files-from", "a", "--files-from", "b"}, "option '--files-from' given twice"),
        refused("null_without_list", {"--send", "a", "--null"}, "option '--null' goes with '--files-from LIST'"),
        refused("json_alone", {"--json"}, "'--json' and '--null' go with --send, --find, --update or --restart")),
    testing::CaseName());

// Only an option that belongs to these commands decides. "--help" and "--to" don't by themselves,
// and "--" ends the search, so a "--send" behind it is a file's name. The position doesn't matter,
// as "--find" after "--to h" shows, and an option joined to its value by "=" is recognized as
// well.
TEST(WantsHeadless, OnlyForTheCommandsOptionsBeforeTheEnd) {
  EXPECT_FALSE(wants_headless({}));
  EXPECT_FALSE(wants_headless({"a.mp3", "--to", "10.0.0.7"}));
  EXPECT_FALSE(wants_headless({"--help"}));
  EXPECT_FALSE(wants_headless({"--", "--send", "a.mp3"}));
  EXPECT_FALSE(wants_headless({"-platform", "offscreen"}));
  EXPECT_TRUE(wants_headless({"--to", "h", "--find"}));
  EXPECT_TRUE(wants_headless({"--files-from=-"}));
}

}  // namespace
}  // namespace qvg::cli
