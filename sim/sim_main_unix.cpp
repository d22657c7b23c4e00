// qvg_sim_device: a simulated device on this machine's network, for trying
// the program without the real appliance. Runs until SIGINT or SIGTERM.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interrupt_wait.h"
#include "protocol.h"
#include "sim_device.h"

namespace {

// Turns the command line into a SimConfig and a list of per-path behaviors, then runs one
// SimDevice with them. Parsing comes first and completes before a device exists, so a wrong option
// ends the program with nothing opened. What the config cannot carry is kept in locals and handed
// to the device between its construction and its start. The main thread then only waits for the
// signal and stops the device; request lines are printed through the log callback, which shares a
// mutex with main's own messages.
constexpr std::string_view USAGE =
    "usage: qvg_sim_device [OPTION...]\n"
    "A simulated device: answers the discovery probe and serves /ping, /upload,\n"
    "/update_interface and /restart. Uploads are stored in DATA_DIR/<dest>/.\n"
    "Prints one line per request. Runs until interrupted (Ctrl+C) or terminated.\n"
    "\n"
    "  --data-dir DIR        where uploads go (default ./sim-data)\n"
    "  --bind ADDR           IPv4 address to listen on (default 0.0.0.0)\n"
    "  --http-port N         HTTP port (default 5050; 0 picks a free one)\n"
    "  --discovery-port N    UDP discovery port (default 50050; 0 picks a free one)\n"
    "  --streaming-forms     read upload forms with the device's own streaming reader,\n"
    "                        which keeps up with loopback (default: the HTTP library's)\n"
    "  --drop-uploads        count and check each upload's file bytes, then drop them:\n"
    "                        nothing is stored (for uploads larger than the disk's room)\n"
    "  --hold PATH           take each request to PATH in, then never answer it\n"
    "                        (until the device stops); PATH is /ping, /upload,\n"
    "                        /update_interface or /restart\n"
    "  --delay PATH MS       answer each request to PATH MS milliseconds late\n"
    "  --answer PATH STATUS BODY  answer each request to PATH with STATUS and BODY\n"
    "  --mode PATH MODE      misbehave on PATH: close, reset, garbage, trickle (the\n"
    "                        answer one byte a second), endless (bytes a second, for\n"
    "                        ever), headers-never-end\n"
    "  --no-discovery        answer no discovery probe (only the HTTP side answers)\n"
    "  --upload-rate BPS     read uploads at BPS bytes a second at most\n"
    "  --help                show this text\n";

// Accepts a whole decimal number from 0 to 65535 and writes `port` only on success. `end == text`
// catches text without digits and `*end` catches leftovers, so "" and "80x" both fail. A number
// too large for long comes back as LONG_MAX and fails the range check.
bool parse_port(const char* text, std::uint16_t& port) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

// The match is exact, so "ping" and "/ping/" are both refused. A mistyped path thus ends in a
// usage error instead of a behavior set for a path the device does not serve.
bool is_endpoint(std::string_view path) {
  for (const std::string_view known : {qvg::PING_PATH, qvg::UPLOAD_PATH, qvg::UPDATE_PATH, qvg::RESTART_PATH}) {
    if (path == known) return true;
  }
  return false;
}

// Same checks as parse_port, with an upper limit of 3,600,000 ms, which is one hour. "1.5" fails
// because parsing stops at the dot.
bool parse_millis(const char* text, std::chrono::milliseconds& millis) {
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > 3'600'000) return false;
  millis = std::chrono::milliseconds(value);
  return true;
}

// Returns the exit status so that callers can write `return usage_error(...)`. 2 marks a wrong
// command line, as opposed to 1 for a device that could not start.
int usage_error(const std::string& message) {
  std::cerr << "qvg_sim_device: " << message << "\n" << USAGE;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  qvg::sim::SimConfig config;
  config.data_dir = "sim-data";
  config.bind_ip = "0.0.0.0";
  config.http_port = qvg::HTTP_PORT;
  config.discovery_port = qvg::DISCOVERY_PORT;
  // Kept in command-line order until the device exists, because behaviors are set on the device
  // and not in its config.
  std::vector<std::pair<std::string, qvg::sim::EndpointBehavior>> behaviors;
  bool no_discovery = false;
  std::uint64_t upload_rate = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--help" || option == "-h") {
      std::cout << USAGE;
      return 0;
    }
    if (option == "--streaming-forms") {
      config.form_reader = qvg::sim::SimConfig::FormReader::streaming;
      continue;
    }
    if (option == "--drop-uploads") {
      config.keep_uploads = false;
      continue;
    }
    if (option == "--no-discovery") {
      no_discovery = true;
      continue;
    }
    // Options without a value have all continued above, so whatever gets here needs one. An
    // unknown option in last place also ends here, hence the two-part message.
    if (i + 1 >= argc) return usage_error("unknown option or missing value: " + std::string(option));
    // Takes the next argument whatever it looks like: "--data-dir --help" names a folder "--help".
    // From here on `i` stands on the value, and options with more operands advance it further.
    const char* value = argv[++i];
    if (option == "--data-dir") {
      config.data_dir = value;
    } else if (option == "--bind") {
      config.bind_ip = value;
    } else if (option == "--http-port") {
      if (!parse_port(value, config.http_port)) return usage_error("not a port: " + std::string(value));
    } else if (option == "--discovery-port") {
      if (!parse_port(value, config.discovery_port)) return usage_error("not a port: " + std::string(value));
    } else if (option == "--hold") {
      if (!is_endpoint(value)) return usage_error("not an endpoint: " + std::string(value));
      qvg::sim::EndpointBehavior hold;
      hold.mode = qvg::sim::EndpointBehavior::Mode::never_answer;
      behaviors.emplace_back(value, hold);
    } else if (option == "--delay") {
      if (!is_endpoint(value)) return usage_error("not an endpoint: " + std::string(value));
      // `i` already stands on PATH, so this asks for one more argument after it.
      if (i + 1 >= argc) return usage_error("--delay needs PATH and MS");
      const char* millis = argv[++i];
      qvg::sim::EndpointBehavior late;
      if (!parse_millis(millis, late.delay)) return usage_error("not a number of milliseconds: " + std::string(millis));
      behaviors.emplace_back(value, late);
    } else if (option == "--answer") {
      if (!is_endpoint(value)) return usage_error("not an endpoint: " + std::string(value));
      // Two more arguments must follow PATH. With "--answer /ping 503 busy" argc is 5 and `i` is
      // 2, so 4 >= 5 is false and parsing goes on; without "busy" argc is 4 and the usage error is
      // returned.
      if (i + 2 >= argc) return usage_error("--answer needs PATH, STATUS and BODY");
      qvg::sim::EndpointBehavior answer;
      char* end = nullptr;
      const long status = std::strtol(argv[++i], &end, 10);
      // An empty STATUS leaves `*end` at the terminator but parses as 0, so the range check
      // refuses it. `argv[i]` is STATUS here, since the call above advanced `i`.
      if (*end != '\0' || status < 100 || status > 599) return usage_error("not a status: " + std::string(argv[i]));
      answer.status = static_cast<int>(status);
      // BODY is taken as it stands; an empty argument gives an empty body.
      answer.body = argv[++i];
      behaviors.emplace_back(value, answer);
    } else if (option == "--mode") {
      if (!is_endpoint(value)) return usage_error("not an endpoint: " + std::string(value));
      if (i + 1 >= argc) return usage_error("--mode needs PATH and MODE");
      const std::string_view name = argv[++i];
      using Mode = qvg::sim::EndpointBehavior::Mode;
      qvg::sim::EndpointBehavior misbehave;
      if (name == "close") {
        misbehave.mode = Mode::close_connection;
      } else if (name == "reset") {
        misbehave.mode = Mode::reset;
      } else if (name == "garbage") {
        misbehave.mode = Mode::garbage;
      } else if (name == "trickle") {
        misbehave.mode = Mode::trickle;
      } else if (name == "endless") {
        // Endless is no mode of its own: it is trickle with the `endless` flag set.
        misbehave.mode = Mode::trickle;
        misbehave.endless = true;
      } else if (name == "headers-never-end") {
        misbehave.mode = Mode::headers_never_end;
      } else {
        return usage_error("not a mode: " + std::string(name));
      }
      behaviors.emplace_back(value, misbehave);
    } else if (option == "--upload-rate") {
      char* end = nullptr;
      upload_rate = std::strtoull(value, &end, 10);
      if (end == value || *end != '\0') return usage_error("not a rate: " + std::string(value));
    } else {
      return usage_error("unknown option: " + std::string(option));
    }
  }

  // Before any thread starts: every thread inherits the blocked signals.
  const qvg::sim::InterruptWait interrupt;

  // Declared before the device, so it is destroyed after it: the log callback holds a reference to
  // this mutex and may be called for as long as the device lives.
  std::mutex output;
  config.log = [&output](const std::string& line) {
    std::lock_guard lock(output);
    // std::endl flushes each line, so a reader on a pipe sees it at once and not when a buffer
    // fills.
    std::cout << line << std::endl;
  };
  qvg::sim::SimDevice device(config);
  // Set before the start, so the behaviors are in place when the first request arrives. The list
  // is not used again, which is why its elements can be moved from.
  for (auto& [path, behavior] : behaviors) device.set_behavior(path, std::move(behavior));
  // An empty set of answers leaves the discovery probe without a reply.
  if (no_discovery) device.set_discovery_answers({});
  // 0 means no rate was given, so "--upload-rate 0" is the same as leaving the option out.
  if (upload_rate > 0) device.set_upload_rate(upload_rate);
  std::string error;
  if (!device.start(error)) {
    std::cerr << "qvg_sim_device: " << error << "\n";
    return 1;
  }
  // Asks the device for its ports instead of printing the config's: with port 0 the number is
  // known only after the start. Printed after a successful start, so a script can wait for this
  // line before it connects.
  config.log("listening on " + config.bind_ip + ": HTTP port " + std::to_string(device.http_port()) +
             ", discovery port " + std::to_string(device.discovery_port()) + "; uploads go to " +
             config.data_dir.string());
  interrupt.wait();
  // Stopped explicitly, so that "stopped" is printed after the device's stop has returned.
  device.stop();
  config.log("stopped");
  return 0;
}
