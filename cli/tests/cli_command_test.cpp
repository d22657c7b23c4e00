// The command line of the commands without a window, and which arguments
// go to them rather than to the window.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "cli_command.h"

namespace qvg::cli {
namespace {

using testing::PrintTo;

using Action = CliCommand::Action;
using Arguments = std::vector<std::string>;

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

class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, ReadsTheCommand) {
  const ParseCase& c = GetParam();
  EXPECT_TRUE(wants_headless(c.arguments));
  const CliCommand command = parse_cli_command(c.arguments);
  EXPECT_EQ(command.action, c.action) << command.error;
  if (c.action == Action::usage_error) {
    EXPECT_EQ(command.error, "qel_vardek_gate: " + c.error);
    return;
  }
  EXPECT_EQ(command.files, c.files);
  EXPECT_EQ(command.files_from, c.files_from);
  EXPECT_EQ(command.null_separated, c.null_separated);
  EXPECT_EQ(command.to, c.to);
  EXPECT_EQ(command.json, c.json);
}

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
        ParseCase{.name = "two_commands",
                  .arguments = {"--find", "--update"},
                  .action = Action::usage_error,
                  .error = "options '--find' and '--update' can't be combined"},
        ParseCase{.name = "send_without_files",
                  .arguments = {"--send"},
                  .action = Action::usage_error,
                  .error = "option '--send' needs a FILE or '--files-from LIST'"},
        ParseCase{.name = "find_with_file",
                  .arguments = {"--find", "a.mp3"},
                  .action = Action::usage_error,
                  .error = "option '--find' takes no FILE ('a.mp3')"},
        ParseCase{.name = "unknown",
                  .arguments = {"--send", "a", "-platform", "xcb"},
                  .action = Action::usage_error,
                  .error = "unknown option '-platform'"},
        ParseCase{.name = "to_without_value",
                  .arguments = {"--find", "--to"},
                  .action = Action::usage_error,
                  .error = "option '--to' needs a value"},
        ParseCase{.name = "to_empty",
                  .arguments = {"--find", "--to="},
                  .action = Action::usage_error,
                  .error = "option '--to' needs a value"},
        ParseCase{.name = "list_twice",
                  .arguments = {"--files-from", "a", "--files-from", "b"},
                  .action = Action::usage_error,
                  .error = "option '--files-from' given twice"},
        ParseCase{.name = "null_without_list",
                  .arguments = {"--send", "a", "--null"},
                  .action = Action::usage_error,
                  .error = "option '--null' goes with '--files-from LIST'"},
        ParseCase{.name = "json_alone",
                  .arguments = {"--json"},
                  .action = Action::usage_error,
                  .error = "'--json' and '--null' go with --send, --find, --update or --restart"}),
    testing::CaseName());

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
