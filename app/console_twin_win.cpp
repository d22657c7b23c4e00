// qel_vardek_gate.com, the Windows program's console twin. A console
// started from cmd, PowerShell or Windows Terminal finds it before the
// window's qel_vardek_gate.exe when the bare name is typed (PATHEXT lists
// .COM before .EXE), and waits for it, as it never waits for a program of
// the GUI subsystem. It runs the commands without a window here, in that
// console, and prints the help, the version and a usage error there; for
// the window it starts qel_vardek_gate.exe beside it with the same command
// line and ends at once, so that the window is the GUI program's as from
// the Start menu, Explorer or a shortcut, none of which comes here. Plain
// C++ and Win32: nothing of Qt.

#include <windows.h>

#include <string>
#include <vector>

#include "cli_command.h"
#include "command_line.h"
#include "console.h"
#include "diagnostic.h"
#include "exit_status.h"
#include "headless_main.h"
#include "identity.h"
#include "launch_platform.h"
#include "system_message.h"

namespace {

// The command line as it came, without the program's name (which the
// system parses by its own rule: quoted, or up to the first blank).
std::wstring arguments_as_given() {
  const wchar_t* line = ::GetCommandLineW();
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
  }
  return line;
}

// This program's path with ".exe" for ".com".
std::wstring window_program() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t dot = path.find_last_of(L'.');
  if (dot == std::wstring::npos) return {};
  return path.substr(0, dot) + L".exe";
}

int start_window() {
  const std::wstring program = window_program();
  std::wstring line = L"\"" + program + L"\"" + arguments_as_given();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (program.empty() ||
      ::CreateProcessW(
          program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started) == 0) {
    const DWORD error = ::GetLastError();
    // Through the commands' writer, which gives the console its text as
    // UTF-16: the system's words are in the user's language.
    qvg::cli::write_all(qvg::cli::StandardStream::err,
                        qvg::diagnostic_line("cannot start the window (" + std::string(qvg::PROGRAM_NAME) +
                                             ".exe): " + qvg::system_message(static_cast<int>(error))));
    return qvg::cli::EXIT_SOME_FAILED;
  }
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  return qvg::cli::EXIT_ALL_DONE;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = qvg::arguments_of(argc, argv);
  const std::vector<qvg::OptionToken> tokens = qvg::read_options(arguments);
  if (qvg::wants_commands(tokens)) {
    return qvg::cli::run_without_window(tokens, {qvg::help_text(), qvg::version_text(), qvg::usage_hint()});
  }
  const qvg::CommandLine command = qvg::parse_command_line(tokens, qvg::current_folder());
  if (command.action != qvg::CommandLine::Action::run) {
    // The help, the version or the mistake in this console, through the
    // commands' writer, which gives the console its text as UTF-16.
    qvg::cli::prepare_standard_streams();
    switch (command.action) {
      case qvg::CommandLine::Action::help:
        return qvg::cli::status_after_output(qvg::cli::EXIT_ALL_DONE,
                                             qvg::cli::write_all(qvg::cli::StandardStream::out, qvg::help_text()));
      case qvg::CommandLine::Action::version:
        return qvg::cli::status_after_output(qvg::cli::EXIT_ALL_DONE,
                                             qvg::cli::write_all(qvg::cli::StandardStream::out, qvg::version_text()));
      case qvg::CommandLine::Action::usage_error:
        qvg::cli::write_all(qvg::cli::StandardStream::err, command.error + "\n" + qvg::usage_hint());
        return qvg::cli::EXIT_USAGE;
      case qvg::CommandLine::Action::run:
        break;
    }
  }
  return start_window();
}
