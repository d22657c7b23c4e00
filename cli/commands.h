#pragma once
// The commands without a window: --find, --update, --restart and --send,
// each from discovery to its last line, told through a Report. Each gives
// its exit status (exit_status.h). They run on the calling thread; an
// interrupted Report makes a --send run stop before its next file.

#include <string>

#include "cli_command.h"
#include "discovery.h"
#include "path_list.h"
#include "report.h"

namespace qvg::cli {

// Whether a path is sent: empty when it names a regular file now (links
// followed; nothing is opened, so a FIFO can't block), else why not, as
// "skipped: PATH (WHY)" tells it: "a folder", "no such file", "not a
// regular file", or the system's words.
std::string why_not_sent(const std::string& path);

int run_find(const DiscoveryOptions& where, Report& report);

// What --update and --restart tell the device once it is found.
enum class DeviceCommand {
  update,
  restart,
};
int run_device_command(DeviceCommand command, const DiscoveryOptions& where, Report& report);
// `list_name` names the --files-from list in a line when it fails.
int run_send(PathList& paths, const std::string& list_name, const DiscoveryOptions& where, Report& report);

}  // namespace qvg::cli
