#include "commands.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "command_outcome.h"
#include "device_client.h"
#include "exit_status.h"
#include "regular_file.h"
#include "utf8_path.h"

namespace qvg::cli {

namespace fs = std::filesystem;

namespace {

// Whether the device's address is a line of the run's own (--find).
enum class AddressLine {
  shown,
  left_out,
};

// Discovery as the window makes it; the device's address when it is online.
std::optional<Endpoint> find_device(const DiscoveryOptions& where, Report& report, AddressLine address) {
  const DiscoveryOutcome outcome = discover(where);
  report.discovered(outcome, address == AddressLine::shown);
  if (outcome.kind != DiscoveryOutcome::Kind::online) return std::nullopt;
  return Endpoint{.ip = outcome.ip, .port = where.http_port};
}

// The path a list entry or an argument names: its bytes on Linux, UTF-8 on
// Windows.
fs::path path_of(const std::string& bytes) { return utf8_to_path(bytes); }

// The next path that names a regular file; those that don't are told as
// skipped on the way.
std::optional<std::string> next_file(PathList& paths, const std::string& list_name, Report& report) {
  while (std::optional<PathEntry> entry = paths.next()) {
    if (report.interrupted()) return std::nullopt;
    const std::string why = entry->refused.empty() ? why_not_sent(entry->path) : entry->refused;
    if (why.empty()) return std::move(entry->path);
    report.skipped(entry->path, why);
  }
  if (!paths.read_error().empty()) report.list_failed(list_name, paths.read_error());
  return std::nullopt;
}

}  // namespace

std::string why_not_sent(const std::string& path) {
  // The system would take such a path to end at its first NUL: another file.
  if (holds_nul(path_of(path))) return "holds a NUL byte";
  std::error_code ec;
  const fs::file_status status = fs::status(path_of(path), ec);
  if (status.type() == fs::file_type::not_found) return "no such file";
  if (ec) return ec.message();
  switch (status.type()) {
    case fs::file_type::regular:
      return {};
    case fs::file_type::directory:
      return "a folder";
    default:
      return "not a regular file";
  }
}

int run_find(const DiscoveryOptions& where, Report& report) {
  return find_device(where, report, AddressLine::shown) ? EXIT_ALL_DONE : EXIT_NOT_FOUND;
}

int run_device_command(DeviceCommand command, const DiscoveryOptions& where, Report& report) {
  const std::optional<Endpoint> device = find_device(where, report, AddressLine::left_out);
  if (!device) return EXIT_NOT_FOUND;
  bool sent = false;
  switch (command) {
    case DeviceCommand::update: {
      const CallResult result = update_command(*device);
      sent = result.ok();
      report.command_result("update", sent, update_outcome_text(result));
      break;
    }
    case DeviceCommand::restart: {
      const CallResult result = restart_command(*device);
      sent = result.ok();
      report.command_result("restart", sent, restart_outcome_text(result));
      break;
    }
  }
  return sent ? EXIT_ALL_DONE : EXIT_SOME_FAILED;
}

int run_send(PathList& paths, const std::string& list_name, const DiscoveryOptions& where, Report& report) {
  // The device is looked for only once there is a file to send.
  std::optional<std::string> next = next_file(paths, list_name, report);
  bool all_sent = true;
  if (next) {
    const std::optional<Endpoint> device = find_device(where, report, AddressLine::left_out);
    if (!device) return EXIT_NOT_FOUND;
    for (; next && !report.interrupted(); next = next_file(paths, list_name, report)) {
      const fs::path path = path_of(*next);
      // UTF-8 on every system: the name the device gets and the line told.
      std::string name;
      try {
        name = to_utf8(path.filename());
      } catch (const std::exception&) {
        name = path.filename().string();
      }
      std::error_code ec;
      // The size as it is now: a file that has gone since it was taken
      // ends here, before its upload.
      const std::uintmax_t size = fs::file_size(path, ec);
      if (ec) {
        report.file_failed(*next, name, ec.message());
        all_sent = false;
        continue;
      }
      report.file_started(*next, name, size);
      const CallResult result =
          upload_file(*device, path, name, UPLOAD_TIMEOUT, [&report](std::uint64_t sent, std::uint64_t total) {
            report.progress(sent, total);
          });
      report.file_result(*next, name, result);
      if (!result.ok()) all_sent = false;
    }
  }
  const bool complete = all_sent && report.skipped_count() == 0 && !report.list_failed_seen();
  const int status = complete ? EXIT_ALL_DONE : EXIT_SOME_FAILED;
  report.summary(status);
  return status;
}

}  // namespace qvg::cli
