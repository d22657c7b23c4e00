/*
 * Turns the tokens of a start into one action and answers those that need no window.
 * parse_command_line() settles help and version first, then walks the tokens in order, sorting
 * them into files, Qt's own options and the --to host, and stops at the first fault.
 * answer_without_window() gives an exit status for everything but a run. window_lacks_display()
 * and QtArguments both work from the Qt options gathered by the parse.
 */
#include "command_line.h"

#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "diagnostic.h"
#include "identity.h"
#include "launch_platform.h"

namespace qvg {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Gives none for the whole text at the first broken escape, so a half-decoded path never gets out.
std::optional<std::string> percent_decoded(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded.push_back(text[i]);
      continue;
    }
    // Both digits must be there: in "a%4" the '%' is at 1, and 1 + 2 reaches the size, 3.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_digit(text[i + 1]);
    const int low = hex_digit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%4A" gives 4 * 16 + 10 = 74, the letter 'J'.
    const char byte = static_cast<char>(high * 16 + low);
    // No path holds a NUL byte.
    if (byte == '\0') return std::nullopt;
    decoded.push_back(byte);
    i += 2;
  }
  return decoded;
}

// Folds ASCII letters only, whatever the locale; other bytes must be equal as they are.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_file_url(std::string_view argument) {
  return argument.size() >= 5 && equal_ignoring_case(argument.substr(0, 5), "file:");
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
  // Decoding comes after the cut at '?' and '#', so that "%23" turns into a '#' that belongs to
  // the name.
  std::optional<std::string> path = percent_decoded(rest);
  // Windows' "file:///C:/music/a.mp3" names "C:/music/a.mp3"; elsewhere
  // "/C:/…" is a path like any other.
  if (path && path->size() >= 3 && (*path)[2] == ':' && is_absolute_path(std::string_view(*path).substr(1))) {
    path->erase(0, 1);
  }
  return path;
}

}  // namespace

// The URL test comes first, since "file:/a" would otherwise be taken for a relative path. The path
// is only joined, so "../a" keeps its dots.
std::optional<std::string> file_argument_path(const std::string& argument, const std::string& cwd) {
  if (argument.empty()) return std::nullopt;
  if (is_file_url(argument)) return file_url_path(argument);
  if (is_absolute_path(argument)) return argument;
  if (cwd.empty()) return std::nullopt;
  // With "/" as the folder, "a.mp3" becomes "/a.mp3", not "//a.mp3".
  if (cwd.back() == '/') return cwd + argument;
  return cwd + "/" + argument;
}

std::string file_argument_as_given(std::string argument) {
  if (!is_file_url(argument)) return argument;
  std::optional<std::string> path = file_url_path(argument);
  return path ? std::move(*path) : argument;
}

CommandLine parse_command_line(const std::vector<OptionToken>& tokens, const std::string& cwd) {
  CommandLine result;
  // Keeps what was gathered before the fault; the line gets the prefix here but no line break,
  // which answer_without_window() adds.
  const auto refuse = [&](const std::string& line) {
    result.action = CommandLine::Action::usage_error;
    result.error = DIAGNOSTIC_PREFIX + line;
    return result;
  };
  // Asked before the loop, so that an unknown option beside --help still gives the help.
  if (const std::optional<OptionId> answer = help_or_version(tokens)) {
    result.action = *answer == OptionId::help ? CommandLine::Action::help : CommandLine::Action::version;
    return result;
  }
  for (const OptionToken& token : tokens) {
    if (token.kind == OptionToken::Kind::operand) {
      // An operand that yields no path is dropped without a usage error, and the start goes on
      // with the others.
      if (std::optional<std::string> path = file_argument_path(token.text, cwd))
        result.files.push_back(std::move(*path));
      continue;
    }
    if (token.kind == OptionToken::Kind::unknown_option) return refuse("unknown option '" + token.text + "'");
    if (std::optional<std::string> fault = value_fault(token)) return refuse(*fault);
    switch (token.option->mode) {
      case OptionMode::qt:
        // Qt gets them as they were written.
        result.qt_arguments.push_back(token.text);
        // A joined value is already inside the token's text; only one that stood as its own
        // argument is added after it.
        if (token.value && !token.value_joined) result.qt_arguments.push_back(*token.value);
        continue;
      case OptionMode::commands:
        return refuse("option '" + std::string(token.option->name) + "' is not the window's");
      case OptionMode::window:
      case OptionMode::both:
        break;
    }
    if (token.option->id == OptionId::to) {
      if (std::optional<std::string> fault = take_to(token, result.to)) return refuse(*fault);
    }
  }
  return result;
}

bool window_lacks_display(const CommandLine& command, const DisplayEnvironment& environment) {
  if (environment.system_display) return false;
  if (!environment.display.empty() || !environment.wayland_display.empty() || !environment.qpa_platform.empty()) {
    return false;
  }
  for (const std::string& argument : command.qt_arguments) {
    // Drops one of two leading dashes, so that "--platform" counts as "-platform".
    const std::string_view name = std::string_view(argument).substr(argument.starts_with("--") ? 1 : 0);
    if (name == "-platform" || name == "-display") return false;
  }
  return true;
}

std::string no_display_line() {
  return diagnostic_line(
      "no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
      "'--send FILE...' sends without one");
}

std::string help_text() { return options_help_text(); }

std::string version_text() { return std::string(PROGRAM_NAME) + " " + PROGRAM_VERSION + "\n"; }

std::string usage_hint() { return "Try '" + std::string(PROGRAM_NAME) + " --help' for more information.\n"; }

namespace {

// Writes `text` to `out`: status 0, or 1 when the write fails (a full disk),
// which is told on `err`, as GNU tools take it at their exit. A reader
// that has gone ends nothing.
int written(std::FILE* out, std::FILE* err, const std::string& text) {
  // The text may only reach the stream's buffer in fputs, so a full disk can show first at the
  // flush.
  if (std::fputs(text.c_str(), out) >= 0 && std::fflush(out) == 0) return 0;
  // Saved at once, before a later call can change errno.
  const int error = errno;
  if (error == EPIPE) return 0;
  // errno's own words: the C library's code, which on Windows is not one
  // of the system's that system_message() reads.
  print_diagnostic("write error: " + std::generic_category().message(error), err);
  return 1;
}

}  // namespace

// The status is 0 for a text written, 1 for a failed write and 2 for a usage error.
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

// All strings are in place before the first pointer is taken, because a growing vector would move
// them and leave argv dangling. The closing null pointer is not counted in argc: two Qt arguments
// give an argc of 3 and four entries.
QtArguments::QtArguments(const char* program, const std::vector<std::string>& qt_arguments) {
  _strings.emplace_back(program != nullptr ? program : PROGRAM_NAME);
  _strings.insert(_strings.end(), qt_arguments.begin(), qt_arguments.end());
  for (std::string& text : _strings) _argv.push_back(text.data());
  _argv.push_back(nullptr);
  _argc = static_cast<int>(_strings.size());
}

}  // namespace qvg
