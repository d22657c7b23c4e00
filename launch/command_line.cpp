#include "command_line.h"

#include <array>
#include <cerrno>
#include <system_error>
#include <string_view>

#include "launch_platform.h"

#ifndef QVG_VERSION
#error "QVG_VERSION names the program's version"
#endif

namespace qvg {

namespace {

constexpr std::string_view PROGRAM = "qel_vardek_gate";

// The options Qt 6 takes out of the arguments when the application object is
// built (QGuiApplication, QApplication and the X11 platform), written with
// one dash; Qt takes each also with two. Those of the first list take the
// next argument as their value; the X11 ones are simply left alone on other
// platforms.
constexpr std::array<std::string_view, 16> QT_OPTIONS_WITH_VALUE{
    "-platform",
    "-platformpluginpath",
    "-platformtheme",
    "-plugin",
    "-qwindowgeometry",
    "-qwindowicon",
    "-qwindowtitle",
    "-session",
    "-style",
    "-stylesheet",
    "-display",
    "-geometry",
    "-name",
    "-title",
    "-icon",
    "-visual",
};
constexpr std::array<std::string_view, 5> QT_FLAGS{
    "-reverse",
    "-widgetcount",
    "-testability",
    "-nograb",
    "-dograb",
};
// Options whose value follows an "=" in the same argument.
constexpr std::array<std::string_view, 3> QT_OPTIONS_WITH_EQUALS{
    "-style=",
    "-stylesheet=",
    "-qmljsdebugger",  // alone or with "=…"
};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view option) {
  for (std::string_view name : names) {
    if (name == option) return true;
  }
  return false;
}

template <std::size_t N>
bool begins_with_any(const std::array<std::string_view, N>& prefixes, std::string_view option) {
  for (std::string_view prefix : prefixes) {
    if (option.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decoded(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_digit(text[i + 1]);
    const int low = hex_digit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const char byte = static_cast<char>(high * 16 + low);
    // No path holds a NUL byte.
    if (byte == '\0') return std::nullopt;
    decoded.push_back(byte);
    i += 2;
  }
  return decoded;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The path of a file URL, or none when it names another host or is broken.
std::optional<std::string> file_url_path(std::string_view url) {
  std::string_view rest = url.substr(5);  // after "file:"
  // A query or a fragment is not part of the path; a file manager writes
  // "#" and "?" in names as escapes.
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !equal_ignoring_case(host, "localhost")) return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  return percent_decoded(rest);
}

}  // namespace

std::optional<std::string> file_argument_path(const std::string& argument, const std::string& cwd) {
  if (argument.empty()) return std::nullopt;
  if (argument.size() >= 5 && equal_ignoring_case(std::string_view(argument).substr(0, 5), "file:"))
    return file_url_path(argument);
  if (is_absolute_path(argument)) return argument;
  if (cwd.empty()) return std::nullopt;
  if (cwd.back() == '/') return cwd + argument;
  return cwd + "/" + argument;
}

CommandLine parse_command_line(const std::vector<std::string>& arguments, const std::string& cwd) {
  CommandLine result;
  const auto add_file = [&](const std::string& argument) {
    if (std::optional<std::string> path = file_argument_path(argument, cwd)) result.files.push_back(std::move(*path));
  };
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" is an operand, as for every other command.
    if (options_ended || argument.size() < 2 || argument.front() != '-') {
      add_file(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    if (argument == "--help" || argument == "-h") {
      result.action = CommandLine::Action::help;
      return result;
    }
    if (argument == "--version") {
      result.action = CommandLine::Action::version;
      return result;
    }
    if (argument == "--to" || argument.starts_with("--to=")) {
      const bool joined = argument.size() > 4;
      if (!joined && i + 1 == arguments.size()) {
        result.action = CommandLine::Action::usage_error;
        result.error = std::string(PROGRAM) + ": option '--to' needs a value";
        return result;
      }
      result.to = joined ? argument.substr(5) : arguments[++i];
      continue;
    }
    // Qt reads "--platform" as "-platform".
    std::string_view option = argument;
    if (option.substr(0, 2) == "--") option.remove_prefix(1);
    if (among(QT_OPTIONS_WITH_VALUE, option)) {
      if (i + 1 == arguments.size()) {
        result.action = CommandLine::Action::usage_error;
        result.error = std::string(PROGRAM) + ": option '" + argument + "' needs a value";
        return result;
      }
      result.qt_arguments.push_back(argument);
      result.qt_arguments.push_back(arguments[++i]);
      continue;
    }
    if (among(QT_FLAGS, option) || begins_with_any(QT_OPTIONS_WITH_EQUALS, option)) {
      result.qt_arguments.push_back(argument);
      continue;
    }
    result.action = CommandLine::Action::usage_error;
    result.error = std::string(PROGRAM) + ": unknown option '" + argument + "'";
    return result;
  }
  return result;
}

std::string help_text() {
  return "Usage: qel_vardek_gate [OPTION]... [FILE]...\n"
         "Send audio and video files to the VARDEK media appliance on the local network.\n"
         "\n"
         "Each FILE, a path or a file:// URL, is sent to VARDEK as if it had been dropped\n"
         "on the window, as soon as VARDEK is found online; folders are skipped. When the\n"
         "program is already running, the files go to the window already open, which\n"
         "comes to the front, and this start ends at once.\n"
         "\n"
         "Without a window, for a terminal or a script (no display needed):\n"
         "      --send FILE...     send the regular files, one after another, then exit\n"
         "      --files-from LIST  send the paths in LIST, one a line ('-': standard input)\n"
         "      --null             the paths in LIST end with a NUL byte, not a line break\n"
         "      --find             print VARDEK's address and exit\n"
         "      --update           send VARDEK the update command\n"
         "      --restart          send VARDEK the restart command\n"
         "      --json             one JSON object a line on standard output for each event\n"
         "Exit status: 0 all done, 1 a file or the command failed, 2 usage,\n"
         "3 VARDEK not found, 130 interrupted.\n"
         "\n"
         "      --to HOST          look for VARDEK only at HOST (an IPv4 address or a host\n"
         "                         name), with or without a window: no broadcast\n"
         "  -h, --help             show this help and exit\n"
         "      --version          show the version and exit\n"
         "      --                 end the options: every argument after it is a FILE\n"
         "\n"
         "Qt's own options, such as -platform NAME, -style NAME or -reverse, are taken\n"
         "as well.\n";
}

std::string version_text() { return std::string(PROGRAM) + " " QVG_VERSION "\n"; }

std::string usage_hint() { return "Try 'qel_vardek_gate --help' for more information.\n"; }

namespace {

// Writes `text` to `out`: status 0, or 1 when the write fails (a full disk),
// which is told on `err`, as GNU tools take it at their exit. A reader
// that has gone ends nothing.
int written(std::FILE* out, std::FILE* err, const std::string& text) {
  if (std::fputs(text.c_str(), out) >= 0 && std::fflush(out) == 0) return 0;
  const int error = errno;
  if (error == EPIPE) return 0;
  std::fputs(("qel_vardek_gate: write error: " + std::generic_category().message(error) + "\n").c_str(), err);
  return 1;
}

}  // namespace

std::optional<int> answer_without_window(const CommandLine& command, std::FILE* out, std::FILE* err) {
  switch (command.action) {
    case CommandLine::Action::run:
      return std::nullopt;
    case CommandLine::Action::help:
      return written(out, err, help_text());
    case CommandLine::Action::version:
      return written(out, err, version_text());
    case CommandLine::Action::usage_error:
      std::fputs((command.error + "\n" + usage_hint()).c_str(), err);
      return 2;
  }
  return 2;
}

QtArguments::QtArguments(const char* program, const std::vector<std::string>& qt_arguments) {
  _strings.emplace_back(program != nullptr ? program : "qel_vardek_gate");
  _strings.insert(_strings.end(), qt_arguments.begin(), qt_arguments.end());
  for (std::string& text : _strings) _argv.push_back(text.data());
  _argv.push_back(nullptr);
  _argc = static_cast<int>(_strings.size());
}

}  // namespace qvg
