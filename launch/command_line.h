#pragma once
// What the program is started with: files to send, Qt's own options, or a
// request for the help or version text. Plain C++, decided before the
// application object exists, so that a mistyped option ends the start
// before any window or network activity.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "launch_platform.h"
#include "option_table.h"

namespace qvg {

struct CommandLine {
  enum class Action {
    run,
    help,
    version,
    usage_error,
  };
  Action action = Action::run;
  // Absolute paths, in the order given; file URLs decoded. Arguments that
  // name no local path (a URL of another host, a broken escape) are left out.
  std::vector<std::string> files;
  // Qt's own options with their values, in order, for the application
  // object; it never sees the files.
  std::vector<std::string> qt_arguments;
  // --to HOST: where the window's discovery looks instead of broadcasting.
  std::string to;
  // For usage_error: the line that names what was wrong.
  std::string error;
};

// The window's reading of the tokens (read_options) of a start that asks
// for no command. Relative paths are taken from `cwd`, an absolute path,
// and left out when it is empty (unknown). --help and --version win wherever
// they stand; otherwise the first mistake decides the action.
CommandLine parse_command_line(const std::vector<OptionToken>& tokens, const std::string& cwd);

// A path as given (relative to `cwd`), or a file URL ("file:///…", "file://localhost/…",
// "file:/…", percent escapes decoded), as an absolute path; none for a URL
// of another host or one that can't be decoded.
std::optional<std::string> file_argument_path(const std::string& argument, const std::string& cwd);
// A FILE as the commands take it: a file URL as its path, as the window
// takes it; anything else, a URL that names no local path included, as it
// was given (relative paths stay relative).
std::string file_argument_as_given(std::string argument);

// Whether the window would find no display to open on: neither DISPLAY nor
// WAYLAND_DISPLAY set, and no platform chosen by QT_QPA_PLATFORM, -platform
// or -display (whatever is chosen, Qt is left to try). Never where the
// system has a display of its own (Windows).
bool window_lacks_display(const CommandLine& command, const DisplayEnvironment& environment);
// The line that says so, for standard error, with the prefix and a line
// break.
std::string no_display_line();

// The texts for standard output and, for a usage error, the hint that
// follows its line on standard error. Each ends with a line break.
std::string help_text();
std::string version_text();
std::string usage_hint();

// Help, version or a usage error: writes its text to `out` or `err` and
// gives the exit status. None for a run.
std::optional<int> answer_without_window(const CommandLine& command, std::FILE* out, std::FILE* err);

// The argc and argv the application object is built with: the program's
// name and Qt's own options. The application object keeps both, so this
// must outlive it.
class QtArguments final {
 public:
  QtArguments(const char* program, const std::vector<std::string>& qt_arguments);
  QtArguments(const QtArguments&) = delete;
  QtArguments& operator=(const QtArguments&) = delete;

  int& argc() { return _argc; }
  char** argv() { return _argv.data(); }

 private:
  std::vector<std::string> _strings;
  std::vector<char*> _argv;
  int _argc = 0;
};

}  // namespace qvg
