/*
 * Takes a command from its tokens to the end of the process. Help, version, usage errors and an
 * unreadable list are answered first and return to the caller. Otherwise a worker runs the command
 * while the calling thread waits for its end or an interrupt. Both share the report and the
 * status, and the calling thread then drains the output and ends the program.
 */
#include "headless_main.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "cli_command.h"
#include "commands.h"
#include "console.h"
#include "diagnostic.h"
#include "exit_status.h"
#include "path_list.h"
#include "report.h"
#include "run_waiter.h"
#include "start_worker.h"
#include "stream_writer.h"

namespace qvg::cli {

void end_program(int status) { std::_Exit(status); }

// A failed write turns 0 into 1, while 3 stays 3, so the earlier reason isn't lost.
int status_after_output(int status, const std::string& out_error) {
  if (out_error.empty()) return status;
  write_all(StandardStream::err, diagnostic_line("write error: " + out_error));
  return status == EXIT_ALL_DONE ? EXIT_SOME_FAILED : status;
}

int status_after_output(int status, const WriteOutcome& written) {
  return status_after_output(status, written.kind == WriteOutcome::Kind::failed ? written.error : std::string());
}

int run_without_window(const std::vector<OptionToken>& tokens, const SharedTexts& texts) {
  prepare_standard_streams();
  const CliCommand command = parse_cli_command(tokens);
  switch (command.action) {
    case CliCommand::Action::help:
      return status_after_output(EXIT_ALL_DONE, write_all(StandardStream::out, texts.help));
    case CliCommand::Action::version:
      return status_after_output(EXIT_ALL_DONE, write_all(StandardStream::out, texts.version));
    case CliCommand::Action::usage_error:
      write_all(StandardStream::err, command.error + "\n" + texts.usage_hint);
      return EXIT_USAGE;
    case CliCommand::Action::send:
    case CliCommand::Action::find:
    case CliCommand::Action::update:
    case CliCommand::Action::restart:
      break;
  }
  std::FILE* list = nullptr;
  if (!command.files_from.empty()) {
    std::string error;
    list = open_list(command.files_from, error);
    // Opened before discovery, so a wrong list path ends with 2 before a device is looked for.
    if (list == nullptr) {
      write_all(StandardStream::err, diagnostic_line("cannot read the list " + command.files_from + ": " + error));
      return EXIT_USAGE;
    }
  }

  // Before any thread: each one inherits how the signals are taken.
  RunWaiter waiter;
  StreamWriter streams;
  Report report(streams, command.json);
  PathList paths(command.files, list, command.null_separated);
  DiscoveryOptions where;
  where.named_host = command.to;
  const bool send = command.action == CliCommand::Action::send;

  // Atomic because the worker may still be running when the calling thread stores or loads it
  // after an interrupt.
  std::atomic<int> status{EXIT_SOME_FAILED};
  // Captures this function's locals by reference. They outlive the worker because from here on the
  // function doesn't return: it ends in end_program.
  const auto run = [&] {
    int ended = EXIT_SOME_FAILED;
    switch (command.action) {
      case CliCommand::Action::find:
        ended = run_find(where, report);
        break;
      case CliCommand::Action::send:
        ended = run_send(paths, command.files_from, where, report);
        break;
      case CliCommand::Action::update:
        ended = run_device_command(DeviceCommand::update, where, report);
        break;
      case CliCommand::Action::restart:
        ended = run_device_command(DeviceCommand::restart, where, report);
        break;
      case CliCommand::Action::help:
      case CliCommand::Action::version:
      case CliCommand::Action::usage_error:
        break;  // answered above, before the run
    }
    status.store(ended);
  };
  if (const auto failure = start_worker([&] {
        run();
        waiter.finished();
      })) {
    // No thread for the run: it runs here, and an interrupt waits for
    // its end.
    run();
  } else if (!waiter.wait() && report.interrupt(EXIT_INTERRUPTED, send)) {
    // Reached only when the wait ended without a finished run and interrupt() returned true;
    // otherwise the status stored so far stands.
    status.store(EXIT_INTERRUPTED);
  }
  // _Exit flushes nothing, so output still queued has to go out first. out_error() is read after
  // this, so that a write failing during the drain still counts in the status.
  streams.drain(StreamWriter::STALL);
  end_program(status_after_output(status.load(), streams.out_error()));
}

}  // namespace qvg::cli
