// The command line: files as paths or file URLs, Qt's own options passed
// on, and help, version and wrong options ending the start with their texts.

#include <gtest/gtest.h>

#include <cstdio>

#include "command_line.h"
#include "case_name.h"

namespace qvg {
namespace {

using Action = CommandLine::Action;
using Strings = std::vector<std::string>;

const std::string CWD = "/home/user/music";

struct Case {
  const char* what;
  Strings arguments;
  Action action;
  Strings files;
  Strings qt_arguments;
  std::string error;
};

using testing::PrintTo;

class ParseTest : public ::testing::TestWithParam<Case> {};

TEST_P(ParseTest, GivesTheActionFilesAndQtOptions) {
  const Case& c = GetParam();
  const CommandLine parsed = parse_command_line(c.arguments, CWD);
  EXPECT_EQ(parsed.action, c.action);
  EXPECT_EQ(parsed.files, c.files);
  EXPECT_EQ(parsed.qt_arguments, c.qt_arguments);
  EXPECT_EQ(parsed.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Table,
    ParseTest,
    ::testing::Values(
        Case{"nothing", {}, Action::run, {}, {}, ""},
        Case{"relative and absolute paths, in order",
             {"b.flac", "/srv/a.mp3", "sub/c.ogg"},
             Action::run,
             {CWD + "/b.flac", "/srv/a.mp3", CWD + "/sub/c.ogg"},
             {},
             ""},
        Case{"a name with spaces and letters beyond ASCII, whole",
             {"Ünïcødé trąck 01.mp3"},
             Action::run,
             {CWD + "/Ünïcødé trąck 01.mp3"},
             {},
             ""},
        Case{"file URLs: empty host, localhost, one slash, any letter case",
             {"file:///srv/a%20b.mp3", "file://localhost/srv/c.mp3", "file://LocalHost/d", "file:/srv/e", "FILE:///f"},
             Action::run,
             {"/srv/a b.mp3", "/srv/c.mp3", "/d", "/srv/e", "/f"},
             {},
             ""},
        Case{"a URL's escapes decoded to bytes, its fragment and query left off",
             {"file:///m/%C3%9C%23x.mp3#part", "file:///m/y.mp3?q=1"},
             Action::run,
             {"/m/\xC3\x9C#x.mp3", "/m/y.mp3"},
             {},
             ""},
        Case{"a name that is not UTF-8, as its bytes, given and as an escaped URL",
             {"a\xe9.mp3", "file:///m/a%E9.mp3"},
             Action::run,
             {CWD + "/a\xe9.mp3", "/m/a\xe9.mp3"},
             {},
             ""},
        Case{"URLs that name no local path are skipped, the rest kept",
             {"file://nas/share/a.mp3",
              "file:///bad%zz",
              "file:///cut%2",
              "file:///nul%00x",
              "file:relative",
              "file://nohost",
              "kept.mp3"},
             Action::run,
             {CWD + "/kept.mp3"},
             {},
             ""},
        Case{"an empty argument names nothing", {""}, Action::run, {}, {}, ""},
        Case{"a lone dash is a file", {"-"}, Action::run, {CWD + "/-"}, {}, ""},
        Case{"after -- everything is a file",
             {"--", "-x", "--help", "--"},
             Action::run,
             {CWD + "/-x", CWD + "/--help", CWD + "/--"},
             {},
             ""},
        Case{"--help", {"a.mp3", "--help", "--bogus"}, Action::help, {CWD + "/a.mp3"}, {}, ""},
        Case{"-h", {"-h"}, Action::help, {}, {}, ""},
        Case{"--version", {"--version", "--help"}, Action::version, {}, {}, ""},
        Case{"an unknown long option",
             {"a.mp3", "--bogus", "--help"},
             Action::usage_error,
             {CWD + "/a.mp3"},
             {},
             "qel_vardek_gate: unknown option '--bogus'"},
        Case{"an unknown short option", {"-x"}, Action::usage_error, {}, {}, "qel_vardek_gate: unknown option '-x'"},
        Case{"an X11 option Qt 6 does not take",
             {"-sync"},
             Action::usage_error,
             {},
             {},
             "qel_vardek_gate: unknown option '-sync'"},
        Case{"--version=1 is not --version",
             {"--version=1"},
             Action::usage_error,
             {},
             {},
             "qel_vardek_gate: unknown option '--version=1'"},
        Case{"Qt's options with their values, with one dash or two, files beside them",
             {"-platform", "xcb", "a.mp3", "--style", "fusion", "-display", ":1", "--qwindowtitle", "-t"},
             Action::run,
             {CWD + "/a.mp3"},
             {"-platform", "xcb", "--style", "fusion", "-display", ":1", "--qwindowtitle", "-t"},
             ""},
        Case{"Qt's flags and its options written with =",
             {"-reverse", "--widgetcount", "-style=fusion", "--stylesheet=s.qss", "-qmljsdebugger=port:1", "-nograb"},
             Action::run,
             {},
             {"-reverse", "--widgetcount", "-style=fusion", "--stylesheet=s.qss", "-qmljsdebugger=port:1", "-nograb"},
             ""},
        Case{"a Qt option without its value",
             {"a.mp3", "-platform"},
             Action::usage_error,
             {CWD + "/a.mp3"},
             {},
             "qel_vardek_gate: option '-platform' needs a value"},
        Case{"Qt's options are options only before --",
             {"--", "-platform", "xcb"},
             Action::run,
             {CWD + "/-platform", CWD + "/xcb"},
             {},
             ""}),
    testing::CaseName());

TEST(FileArgumentTest, RelativePathsNeedAKnownFolder) {
  EXPECT_EQ(file_argument_path("a.mp3", ""), std::nullopt);
  EXPECT_EQ(file_argument_path("/a.mp3", ""), "/a.mp3");
  EXPECT_EQ(file_argument_path("file:///a.mp3", ""), "/a.mp3");
  EXPECT_EQ(file_argument_path("a.mp3", "/"), "/a.mp3");
  EXPECT_EQ(file_argument_path("a.mp3", "/m/"), "/m/a.mp3");
}

// What answer_without_window writes to each stream, and its status.
struct Answer {
  std::optional<int> status;
  std::string out;
  std::string err;
};

std::string contents(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  return text;
}

Answer answer(const Strings& arguments) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Answer result;
  result.status = answer_without_window(parse_command_line(arguments, CWD), out, err);
  result.out = contents(out);
  result.err = contents(err);
  std::fclose(out);
  std::fclose(err);
  return result;
}

TEST(AnswerTest, HelpGoesToStandardOutputWithStatusZero) {
  const Answer help = answer({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, help_text());
  EXPECT_EQ(help.out.rfind("Usage: qel_vardek_gate [OPTION]... [FILE]...\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--version"), std::string::npos);
  EXPECT_EQ(help.err, "");
}

TEST(AnswerTest, HelpOrVersionThatCannotBeWrittenIsToldWithStatusOne) {
  for (const char* option : {"--help", "--version"}) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(answer_without_window(parse_command_line({option}, CWD), full, err), 1) << option;
    EXPECT_EQ(contents(err), "qel_vardek_gate: write error: No space left on device\n") << option;
    std::fclose(full);
    std::fclose(err);
  }
}

TEST(AnswerTest, VersionGoesToStandardOutputWithStatusZero) {
  const Answer version = answer({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "qel_vardek_gate " QVG_TEST_VERSION "\n");
  EXPECT_EQ(version.err, "");
}

TEST(AnswerTest, AWrongOptionNamesItselfAndTheHelpOnStandardErrorWithStatusTwo) {
  const Answer wrong = answer({"a.mp3", "--bogus"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.out, "");
  EXPECT_EQ(wrong.err,
            "qel_vardek_gate: unknown option '--bogus'\n"
            "Try 'qel_vardek_gate --help' for more information.\n");
}

TEST(AnswerTest, ARunWritesNothing) {
  const Answer run = answer({"a.mp3", "-platform", "xcb"});
  EXPECT_EQ(run.status, std::nullopt);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

TEST(QtArgumentsTest, HoldTheProgramAndQtsOptionsEndedByNull) {
  QtArguments arguments("/usr/bin/qel_vardek_gate", {"-platform", "xcb", "-reverse"});
  ASSERT_EQ(arguments.argc(), 4);
  EXPECT_STREQ(arguments.argv()[0], "/usr/bin/qel_vardek_gate");
  EXPECT_STREQ(arguments.argv()[1], "-platform");
  EXPECT_STREQ(arguments.argv()[2], "xcb");
  EXPECT_STREQ(arguments.argv()[3], "-reverse");
  EXPECT_EQ(arguments.argv()[4], nullptr);
}

// --to HOST: where the window's discovery looks; the files stay files.
TEST(CommandLineTo, NamesTheHostForTheWindow) {
  const CommandLine spaced = parse_command_line({"--to", "10.0.0.7", "a.mp3"}, CWD);
  EXPECT_EQ(spaced.action, Action::run);
  EXPECT_EQ(spaced.to, "10.0.0.7");
  EXPECT_EQ(spaced.files, Strings{CWD + "/a.mp3"});
  EXPECT_EQ(parse_command_line({"a.mp3", "--to=vardek.lan"}, CWD).to, "vardek.lan");
  const CommandLine missing = parse_command_line({"a.mp3", "--to"}, CWD);
  EXPECT_EQ(missing.action, Action::usage_error);
  EXPECT_EQ(missing.error, "qel_vardek_gate: option '--to' needs a value");
  EXPECT_EQ(parse_command_line({"--", "--to", "x"}, CWD).to, "");
}

}  // namespace
}  // namespace qvg
