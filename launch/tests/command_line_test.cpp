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

// Has no slash at its end, so the expected paths below put one in themselves: "b.flac" becomes CWD
// + "/b.flac". The folder need not exist, since these tests compare names and open no file there.
const std::string CWD = "/home/user/music";

// Goes through the same two steps as a start: the reader makes tokens, then the parser checks
// them. So a row tests both together. The arguments come without the program's name, as
// read_options wants them.
CommandLine parse(const Strings& arguments) { return parse_command_line(read_options(arguments), CWD); }

// The rows fill the fields by position, so a new field belongs at the end with a default, as `to`
// has, or every row must change.
struct Case {
  const char* what;
  Strings arguments;
  Action action;
  // A usage error keeps the files read before it: "a.mp3", "--bogus" still expects a.mp3 here.
  // Help and version expect none, even with a file before them.
  Strings files;
  // Qt's options just as typed, with one dash or two. A value given as the next argument stays a
  // string of its own ("-platform", "xcb"), and one joined by "=" stays joined.
  Strings qt_arguments;
  // The whole line with the program's prefix but without a line break; empty when nothing is
  // wrong.
  std::string error;
  // A value that is refused is not stored, so "::1" leaves this empty. A second --to leaves the
  // first in place: "--to a --to=b" ends with "a".
  std::string to = {};
};

using testing::PrintTo;

class ParseTest : public ::testing::TestWithParam<Case> {};

// All five results are compared for each row, so a row also says what must stay empty. EXPECT goes
// on after a mismatch, which shows every wrong field of a row in one run.
TEST_P(ParseTest, GivesTheActionFilesAndQtOptions) {
  const Case& c = GetParam();
  const CommandLine parsed = parse(c.arguments);
  EXPECT_EQ(parsed.action, c.action);
  EXPECT_EQ(parsed.files, c.files);
  EXPECT_EQ(parsed.qt_arguments, c.qt_arguments);
  EXPECT_EQ(parsed.error, c.error);
  EXPECT_EQ(parsed.to, c.to);
}

// Two rules meet in these rows. Help wins over a mistake anywhere, so "--bogus --help" is help;
// but a value is taken before options are looked for, so in "--to --help" the second word is the
// value of --to and the result is a usage error. In the names given as bytes, a \x escape takes
// every hex digit after it: "\xe9.mp3" ends at the dot, but a name going on with a letter from a
// to f or a digit would need its literal split there.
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
        Case{"a drive letter in a URL is Windows'; here it stays a path from the root",
             {"file:///C:/m/a.mp3"},
             Action::run,
             {"/C:/m/a.mp3"},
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
        Case{"--help", {"a.mp3", "--help", "--bogus"}, Action::help, {}, {}, ""},
        Case{"-h", {"-h"}, Action::help, {}, {}, ""},
        Case{"--version", {"--version", "--help"}, Action::version, {}, {}, ""},
        Case{"--help wins over a mistake before it", {"a.mp3", "--bogus", "--help"}, Action::help, {}, {}, ""},
        Case{"--version wins over a mistake before it", {"--to=", "--version"}, Action::version, {}, {}, ""},
        Case{"an unknown long option",
             {"a.mp3", "--bogus"},
             Action::usage_error,
             {CWD + "/a.mp3"},
             {},
             "qel_vardek_gate: unknown option '--bogus'"},
        Case{"--to with its value, either way", {"--to", "10.0.0.7"}, Action::run, {}, {}, "", "10.0.0.7"},
        Case{"--to with nothing after =",
             {"--to=", "a.mp3"},
             Action::usage_error,
             {},
             {},
             "qel_vardek_gate: option '--to' needs a value"},
        Case{"a second --to",
             {"--to", "a", "--to=b"},
             Action::usage_error,
             {},
             {},
             "qel_vardek_gate: option '--to' given twice",
             "a"},
        Case{"--to followed by an option",
             {"--to", "--find"},
             Action::usage_error,
             {},
             {},
             "qel_vardek_gate: option '--to' needs a value, not '--find'"},
        Case{"--to followed by --help takes it as its value",
             {"--to", "--help"},
             Action::usage_error,
             {},
             {},
             "qel_vardek_gate: option '--to' needs a value, not '--help'"},
        Case{"--to an IPv6 address",
             {"--to", "::1"},
             Action::usage_error,
             {},
             {},
             "qel_vardek_gate: option '--to' takes an IPv4 address or a host name, not '::1'"},
        Case{"--to with a port",
             {"--to=127.0.0.1:5050"},
             Action::usage_error,
             {},
             {},
             "qel_vardek_gate: option '--to' takes an IPv4 address or a host name, not '127.0.0.1:5050'"},
        Case{"a Qt option's value that looks like a command is Qt's",
             {"-qwindowtitle", "--send", "a.mp3"},
             Action::run,
             {CWD + "/a.mp3"},
             {"-qwindowtitle", "--send"},
             ""},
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

// An empty folder stands for one that is not known. A relative name then has no path at all, while
// an absolute path or a file URL does not need the folder.
TEST(FileArgumentTest, RelativePathsNeedAKnownFolder) {
  EXPECT_EQ(file_argument_path("a.mp3", ""), std::nullopt);
  EXPECT_EQ(file_argument_path("/a.mp3", ""), "/a.mp3");
  EXPECT_EQ(file_argument_path("file:///a.mp3", ""), "/a.mp3");
  // The folder may end with a slash already, as the root does; the join must not add another, so
  // "/" and "a.mp3" give "/a.mp3", not "//a.mp3".
  EXPECT_EQ(file_argument_path("a.mp3", "/"), "/a.mp3");
  EXPECT_EQ(file_argument_path("a.mp3", "/m/"), "/m/a.mp3");
}

// What answer_without_window writes to each stream, and its status.
struct Answer {
  // None when the start is to go on to its window, which differs from 0, an answer given with
  // success.
  std::optional<int> status;
  std::string out;
  std::string err;
};

// Needs a stream open for both writing and reading, as std::tmpfile gives.
std::string contents(std::FILE* file) {
  // The position is behind the last byte written, and C allows reading after writing on one stream
  // only after a flush or a move such as this one.
  std::rewind(file);
  std::string text;
  char buffer[4096];
  // Appends by count, not up to a zero byte, so the text is compared whole. 5000 bytes come as
  // 4096, then 904, then 0, which ends the loop.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  return text;
}

// Gives each stream a file of its own, so a text sent to the wrong one shows up in the comparison.
Answer answer(const Strings& arguments) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Answer result;
  result.status = answer_without_window(parse(arguments), out, err);
  // Read before the fclose calls below, because a tmpfile is deleted once it is closed.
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
  // Searching backwards from position 0 can match only at the very start, so this is 0 when the
  // help begins with the usage line and npos otherwise.
  EXPECT_EQ(help.out.rfind("Usage: qel_vardek_gate [OPTION]... [FILE]...\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--version"), std::string::npos);
  EXPECT_EQ(help.err, "");
}

TEST(AnswerTest, HelpOrVersionThatCannotBeWrittenIsToldWithStatusOne) {
  for (const char* option : {"--help", "--version"}) {
    // On Linux this device opens normally, but what is written to it fails with "No space left on
    // device".
    std::FILE* full = std::fopen("/dev/full", "w");
    // Ends the test here, since the calls below need a real stream.
    ASSERT_NE(full, nullptr);
    std::FILE* err = std::tmpfile();
    // The stream is buffered, so a short text such as the version line fails only when it is
    // flushed. The status is due before the fclose below, so the function has to flush and look at
    // the result itself.
    EXPECT_EQ(answer_without_window(parse({option}), full, err), 1) << option;
    EXPECT_EQ(contents(err), "qel_vardek_gate: write error: No space left on device\n") << option;
    std::fclose(full);
    std::fclose(err);
  }
}

TEST(AnswerTest, VersionGoesToStandardOutputWithStatusZero) {
  const Answer version = answer({"--version"});
  EXPECT_EQ(version.status, 0);
  // The macro is joined to the literals beside it, so it must expand to a string literal.
  EXPECT_EQ(version.out, "qel_vardek_gate " QVG_TEST_VERSION "\n");
  EXPECT_EQ(version.err, "");
}

TEST(AnswerTest, AWrongOptionNamesItselfAndTheHelpOnStandardErrorWithStatusTwo) {
  const Answer wrong = answer({"a.mp3", "--bogus"});
  // Sets a mistake in the arguments apart from the 1 of an answer that could not be written.
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.out, "");
  // The first line is the parser's error with a line break added; the hint to the help comes from
  // the answer, not from the parser.
  EXPECT_EQ(wrong.err,
            "qel_vardek_gate: unknown option '--bogus'\n"
            "Try 'qel_vardek_gate --help' for more information.\n");
}

TEST(AnswerTest, ARunWritesNothing) {
  const Answer run = answer({"a.mp3", "-platform", "xcb"});
  // No status means that the caller goes on to open the window.
  EXPECT_EQ(run.status, std::nullopt);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

TEST(QtArgumentsTest, HoldTheProgramAndQtsOptionsEndedByNull) {
  QtArguments arguments("/usr/bin/qel_vardek_gate", {"-platform", "xcb", "-reverse"});
  // The program and three options make 4; the null at the end is not counted. ASSERT, because with
  // a smaller count the indexes below could reach past the array.
  ASSERT_EQ(arguments.argc(), 4);
  EXPECT_STREQ(arguments.argv()[0], "/usr/bin/qel_vardek_gate");
  EXPECT_STREQ(arguments.argv()[1], "-platform");
  EXPECT_STREQ(arguments.argv()[2], "xcb");
  EXPECT_STREQ(arguments.argv()[3], "-reverse");
  // The null stands at argv[argc], where C promises it to a program's main.
  EXPECT_EQ(arguments.argv()[4], nullptr);
}

// --to HOST: where the window's discovery looks; the files stay files.
TEST(CommandLineTo, NamesTheHostForTheWindow) {
  const CommandLine spaced = parse({"--to", "10.0.0.7", "a.mp3"});
  EXPECT_EQ(spaced.action, Action::run);
  EXPECT_EQ(spaced.to, "10.0.0.7");
  // The host was taken as the value of --to, so it must not turn up among the files.
  EXPECT_EQ(spaced.files, Strings{CWD + "/a.mp3"});
  EXPECT_EQ(parse({"a.mp3", "--to=vardek.lan"}).to, "vardek.lan");
  const CommandLine missing = parse({"a.mp3", "--to"});
  EXPECT_EQ(missing.action, Action::usage_error);
  EXPECT_EQ(missing.error, "qel_vardek_gate: option '--to' needs a value");
  // After "--" both words are operands, so no host is set.
  EXPECT_EQ(parse({"--", "--to", "x"}).to, "");
}

// A window without a display would end in Qt's abort; whatever names a
// platform or a display is left for Qt to try.
struct DisplayCase {
  const char* name;
  DisplayEnvironment environment;
  // Parsed like a real start's, so the platform and display options reach the check by way of the
  // parser.
  Strings arguments;
  // True expects the start to be told that it has no display; false leaves the attempt to Qt.
  bool lacks;
};

class DisplayTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayTest, SaysWhetherTheWindowHasNone) {
  const DisplayCase& c = GetParam();
  EXPECT_EQ(window_lacks_display(parse(c.arguments), c.environment), c.lacks);
}

// The fields a row does not name keep their defaults, so each row sets one source at most. A named
// platform is enough even when it would need a display: "xcb" without one is still false. An
// option such as -style names neither a platform nor a display, so it changes nothing and the
// result stays true.
INSTANTIATE_TEST_SUITE_P(
    Table,
    DisplayTest,
    ::testing::Values(DisplayCase{"nothing_set", {}, {"song.flac"}, true},
                      DisplayCase{"x11", {.display = ":0"}, {"song.flac"}, false},
                      DisplayCase{"wayland", {.wayland_display = "wayland-0"}, {}, false},
                      DisplayCase{"offscreen_named", {.qpa_platform = "offscreen"}, {}, false},
                      DisplayCase{"xcb_named_without_display", {.qpa_platform = "xcb"}, {}, false},
                      DisplayCase{"platform_option", {}, {"-platform", "offscreen"}, false},
                      DisplayCase{"platform_option_two_dashes", {}, {"--platform", "wayland"}, false},
                      DisplayCase{"display_option", {}, {"-display", ":1"}, false},
                      DisplayCase{"another_qt_option_alone", {}, {"-style", "fusion"}, true},
                      DisplayCase{"a_system_display", {.system_display = true}, {}, false}),
    testing::CaseName());

}  // namespace
}  // namespace qvg
