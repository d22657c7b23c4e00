// qvg_bench_upload: the program's upload call against `curl -F`, both
// sending the same large file to the simulated device on loopback, in pairs
// that take turns at going first. Prints each run's time, CPU time and peak
// memory, the spread (min, median, max) of each side's times and CPU times
// and of the per-pair ratios ours/curl of both, the verdict on the medians of
// those ratios, and the peak memory of each. Run it inside tools/private-lan
// (bench/run-upload-bench does).
//
// Both uploads run as child processes started by qvg_bench_spawn, which
// reports their time, CPU time (user + system) and ru_maxrss the same way. Ours also reports its own
// VmHWM, which counts nothing of the process that started it.
//
// The device's threads run on one set of CPUs and both uploaders on another,
// the same for ours and curl, so that neither side's figure depends on where
// the scheduler happened to put it on a busy machine.
//
// On loopback the receiver's CPU also runs much of the sender's TCP: the
// acknowledgements it sends are taken in on its own CPU, and what they let
// the sender transmit goes from there; with a pacing congestion control
// (BBR) each such transmit that has to wait arms a timer on that CPU. Each
// run line gives the soft timers that ran on the receivers' CPUs during the
// upload. The verdict is taken with every socket of the run under one
// congestion control that doesn't pace (--congestion, default cubic, the
// kernel's own default), and the same pairs under the system's stand beside
// it, in turns with them, against a bound of their own (docs/benchmarks.md).

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "device_client.h"
#include "process_figures.h"
#include "sim_device.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* USAGE =
    "usage: qvg_bench_upload [--size SIZE] [--random] [--runs N] [--dir DIR] [--keep]\n"
    "                        [--receivers LIST] [--device-cpus LIST] [--uploader-cpus LIST]\n"
    "                        [--congestion NAME] [--verdict-only]\n"
    "  --size SIZE           the file's size in bytes, or with K, M or G (binary units);\n"
    "                        default 1G\n"
    "  --random              the file holds random bytes, written once before the runs (by\n"
    "                        default it is sparse: the same bytes cost the page cache nothing)\n"
    "  --runs N              pairs of uploads to each receiver, one with each tool, taking\n"
    "                        turns at going first; default 15\n"
    "  --receivers LIST      which receivers, in turn (comma-separated): device, the simulated\n"
    "                        device with its streaming reader; sink, qvg_bench_sink on the HTTP\n"
    "                        library's own server and form reader; default device,sink\n"
    "  --dir DIR             where the test file and the device's data go; default\n"
    "                        the system's temporary folder\n"
    "  --keep                the simulated device stores each upload in DIR (by default it\n"
    "                        counts the bytes and drops them, so that storing does not set the\n"
    "                        pace; the sink always drops them)\n"
    "  --device-cpus LIST    CPUs (comma-separated) the receivers run on; default the\n"
    "                        second-highest this process may use\n"
    "  --uploader-cpus LIST  CPUs both uploaders run on; default the highest this process may\n"
    "                        use (with one CPU allowed, both sides share it)\n"
    "  --congestion NAME     the verdict's congestion control, for every TCP socket of its\n"
    "                        uploads (ours, curl's, the receivers'); one the kernel offers;\n"
    "                        default cubic. Where the system's is another, each receiver\n"
    "                        also takes pairs under the system's, in turn with these, whose\n"
    "                        time ratio is held to 1.10 beside the verdict\n"
    "  --verdict-only        no pairs under the system's congestion control\n";

using CpuList = std::vector<int>;

struct Measure {
  double seconds = 0;
  double user_seconds = 0;            // CPU time in user space
  double system_seconds = 0;          // and in the kernel
  long peak_kib = 0;                  // ru_maxrss of the uploading process
  long own_peak_kib = -1;             // its VmHWM, where it reports one
  std::uint64_t receiver_timers = 0;  // soft timers run on the receivers' CPUs meanwhile

  double cpu_seconds() const { return user_seconds + system_seconds; }
};

std::optional<std::uint64_t> parse_size(const std::string& text) {
  std::size_t used = 0;
  std::uint64_t value = 0;
  try {
    value = std::stoull(text, &used);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const std::string unit = text.substr(used);
  if (unit.empty()) return value;
  if (unit == "K" || unit == "k") return value << 10U;
  if (unit == "M" || unit == "m") return value << 20U;
  if (unit == "G" || unit == "g") return value << 30U;
  return std::nullopt;
}

CpuList allowed_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) throw std::runtime_error("cannot read the allowed CPUs");
  CpuList cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(static_cast<std::size_t>(cpu), &set)) cpus.push_back(cpu);
  }
  return cpus;
}

std::optional<CpuList> parse_cpus(const std::string& text) {
  CpuList cpus;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos || item.size() > 4) {
      return std::nullopt;
    }
    cpus.push_back(std::stoi(item));
  }
  if (cpus.empty()) return std::nullopt;
  std::sort(cpus.begin(), cpus.end());
  cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
  return cpus;
}

std::optional<std::vector<std::string>> parse_receivers(const std::string& text) {
  std::vector<std::string> names;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item != "device" && item != "sink") return std::nullopt;
    if (std::find(names.begin(), names.end(), item) == names.end()) names.push_back(item);
  }
  if (names.empty()) return std::nullopt;
  return names;
}

std::string format_cpus(const CpuList& cpus) {
  std::string text;
  for (const int cpu : cpus) {
    if (!text.empty()) text += ',';
    text += std::to_string(cpu);
  }
  return text;
}

// Pins the calling thread; threads it starts afterwards inherit the set.
void pin_self(const CpuList& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const int cpu : cpus) CPU_SET(static_cast<std::size_t>(cpu), &set);
  if (::sched_setaffinity(0, sizeof set, &set) != 0) {
    throw std::runtime_error("cannot run on CPUs " + format_cpus(cpus));
  }
}

std::string first_word(const fs::path& path) {
  std::ifstream in(path);
  std::string word;
  in >> word;
  return word;
}

// The variable libqvg_bench_congestion.so reads at each socket(): a process
// started with it opens every TCP socket with that congestion control.
constexpr const char* CONGESTION_VARIABLE = "QVG_BENCH_CONGESTION";
// Set once this process runs with the preload.
constexpr const char* PRELOADED_VARIABLE = "QVG_BENCH_UPLOAD_PRELOADED";

std::string system_congestion() { return first_word("/proc/sys/net/ipv4/tcp_congestion_control"); }

// An environment for a child process: this one's, with the preload's
// variable set to `congestion`, or without it for the system's.
class ChildEnvironment final {
 public:
  explicit ChildEnvironment(const std::string& congestion) {
    const std::string prefix = std::string(CONGESTION_VARIABLE) + "=";
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::string_view(*entry).rfind(prefix, 0) != 0) _texts.emplace_back(*entry);
    }
    if (!congestion.empty()) _texts.push_back(prefix + congestion);
    for (std::string& text : _texts) _pointers.push_back(text.data());
    _pointers.push_back(nullptr);
  }
  ChildEnvironment(const ChildEnvironment&) = delete;
  ChildEnvironment& operator=(const ChildEnvironment&) = delete;

  char* const* get() const { return _pointers.data(); }

 private:
  std::vector<std::string> _texts;
  std::vector<char*> _pointers;
};

bool congestion_offered(const std::string& name) {
  std::ifstream in("/proc/sys/net/ipv4/tcp_available_congestion_control");
  std::string offered;
  while (in >> offered) {
    if (offered == name) return true;
  }
  return false;
}

// The soft timers (the HRTIMER row of /proc/softirqs) that have run on
// `cpus` so far; TCP's pacing timer is one of them.
std::uint64_t soft_timers(const CpuList& cpus) {
  std::ifstream in("/proc/softirqs");
  std::string header;
  std::getline(in, header);
  std::vector<int> columns;  // the CPU number of each column
  std::istringstream names(header);
  std::string name;
  while (names >> name) columns.push_back(name.rfind("CPU", 0) == 0 ? std::atoi(name.c_str() + 3) : -1);
  std::string row;
  while (std::getline(in, row)) {
    std::istringstream words(row);
    std::string label;
    words >> label;
    if (label != "HRTIMER:") continue;
    std::uint64_t total = 0, count = 0;
    for (std::size_t column = 0; column < columns.size() && words >> count; ++column) {
      if (std::find(cpus.begin(), cpus.end(), columns[column]) != cpus.end()) total += count;
    }
    return total;
  }
  return 0;
}

std::string load_average() { return first_word("/proc/loadavg"); }

// The uploading child of one run of ours.
int upload_child(std::uint16_t port, const fs::path& file) {
  const qvg::CallResult result =
      qvg::upload_file(qvg::Endpoint{.ip = "127.0.0.1", .port = port}, file, file.filename().string());
  std::printf(
      "%s %d %s%s\n", result.ok() ? "success" : "failure", result.status, result.body.c_str(), result.message.c_str());
  std::printf("vmhwm_kib %ld\n", qvg::testing::peak_resident_kib());
  std::printf("cpus %s\n", format_cpus(allowed_cpus()).c_str());
  return result.ok() ? 0 : 1;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `command` under qvg_bench_spawn, with the command's output in `out`.
Measure run_measured(const fs::path& spawn_tool,
                     const ChildEnvironment& env,
                     const CpuList& cpus,
                     const fs::path& work,
                     const fs::path& out,
                     const std::vector<std::string>& command) {
  std::vector<std::string> args = {spawn_tool.string(), "--cpus", format_cpus(cpus), out.string()};
  args.insert(args.end(), command.begin(), command.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const fs::path figures = work / "figures.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, figures.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.get());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + spawn_tool.string());
  int status = 0;
  ::waitpid(pid, &status, 0);

  Measure measure;
  int code = -1;
  std::istringstream line(read_text(figures));
  if (!(line >> measure.seconds >> measure.peak_kib >> code >> measure.user_seconds >> measure.system_seconds)) {
    throw std::runtime_error("no figures from the run");
  }
  const std::string output = read_text(out);
  if (code != 0) throw std::runtime_error(command[0] + " failed (exit status " + std::to_string(code) + "): " + output);
  if (output.find("\"ok\"") == std::string::npos) throw std::runtime_error("no success answer: " + output);
  const auto own = output.find("vmhwm_kib ");
  if (own != std::string::npos) measure.own_peak_kib = std::atol(output.c_str() + own + 10);
  // Ours says where it ran; curl runs under the same qvg_bench_spawn.
  const auto ran_on = output.find("cpus ");
  if (ran_on != std::string::npos) {
    std::istringstream reported(output.substr(ran_on + 5));
    std::string list;
    reported >> list;
    if (list != format_cpus(cpus)) throw std::runtime_error("the uploader ran on CPUs " + list);
  }
  return measure;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Spread {
  double min = 0;
  double median = 0;
  double max = 0;
};

Spread spread(const std::vector<double>& values) {
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  return {.min = *low, .median = median(values), .max = *high};
}

std::string mib(long kib) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(kib) / 1024.0);
  return text;
}

// qvg_bench_sink as a child process on the receivers' CPUs (it inherits
// this process's), with its lines read from a pipe.
class Sink final {
 public:
  Sink(const fs::path& program, const ChildEnvironment& env) {
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("cannot make a pipe for the sink");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    std::string path = program.string();
    std::string bind_option = "--bind", bind = "127.0.0.1";
    char* argv[] = {path.data(), bind_option.data(), bind.data(), nullptr};
    const int failed = posix_spawn(&_pid, argv[0], &actions, nullptr, argv, env.get());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (failed != 0) {
      ::close(ends[0]);
      throw std::runtime_error("cannot start " + path);
    }
    _lines = ::fdopen(ends[0], "r");
    const std::string first = line();
    constexpr std::string_view LISTENING = "listening on 127.0.0.1 port ";
    if (first.rfind(LISTENING, 0) != 0) throw std::runtime_error("the sink did not start: " + first);
    _port = first.substr(LISTENING.size());
  }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  ~Sink() {
    ::kill(_pid, SIGTERM);
    int status = 0;
    ::waitpid(_pid, &status, 0);
    if (_lines != nullptr) std::fclose(_lines);
  }

  const std::string& port() const { return _port; }

  // The sink's line for the upload that has just been answered.
  std::string line() {
    char text[512];
    if (_lines == nullptr || std::fgets(text, sizeof text, _lines) == nullptr) {
      throw std::runtime_error("the sink ended");
    }
    std::string read = text;
    if (!read.empty() && read.back() == '\n') read.pop_back();
    return read;
  }

 private:
  pid_t _pid = -1;
  std::FILE* _lines = nullptr;
  std::string _port;
};

// One receiver's figures over the pairs.
struct Figures {
  std::vector<double> ours_seconds, curl_seconds, ratios;
  std::vector<double> ours_cpu, curl_cpu, cpu_ratios;
  std::vector<double> sink_cpu_ours, sink_cpu_curl;  // the receiver's own CPU time, where it reports it
  std::vector<double> sink_cpu_ratios;
  std::vector<double> ours_timers, curl_timers;  // soft timers on the receivers' CPUs
  long ours_peak = 0, ours_own_peak = 0, curl_peak = 0;
};

// Which congestion control a receiver's sockets and the uploads to it use.
struct Congestion {
  std::string name;                       // as the kernel calls it
  bool verdict = false;                   // the verdict's, set for every socket; else the system's
  std::unique_ptr<ChildEnvironment> env;  // for the uploaders
};

struct Receiver {
  std::string name;
  std::string port;
  const Congestion* congestion = nullptr;
  // Whether the upload just answered arrived whole; gives the receiver's
  // CPU time for it when it reports one (else a negative number).
  std::function<double()> check;
  Figures figures;
};

int run_benchmark(std::uint64_t size,
                  bool random,
                  int runs,
                  const fs::path& base,
                  bool keep,
                  const std::vector<std::string>& names,
                  const CpuList& device_cpus,
                  const CpuList& uploader_cpus,
                  const std::string& verdict_congestion,
                  bool verdict_only) {
  const std::size_t allowed = allowed_cpus().size();
  // Before the device starts a thread or the sink starts, so that all of
  // their threads inherit it.
  pin_self(device_cpus);
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path spawn_tool = self.parent_path() / "qvg_bench_spawn";
  if (!fs::exists(spawn_tool)) throw std::runtime_error(spawn_tool.string() + " is missing; build qvg_bench_spawn");
  const fs::path sink_tool = self.parent_path() / "qvg_bench_sink";

  std::string pattern = (base / "qvg-upload-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a folder in " + base.string());
  const fs::path work = pattern;
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{work};

  const fs::path file = work / "upload.bin";
  {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) throw std::runtime_error("cannot create the file");
    if (random) {
      std::mt19937_64 generator(std::random_device{}());
      std::vector<std::uint64_t> piece(1 << 17);  // 1 MiB
      for (std::uint64_t written = 0; written < size;) {
        for (std::uint64_t& word : piece) word = generator();
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size - written, piece.size() * 8));
        if (::pwrite(fd, piece.data(), count, static_cast<off_t>(written)) != static_cast<ssize_t>(count)) {
          throw std::runtime_error("cannot write the file");
        }
        written += count;
      }
    }
    ::close(fd);
  }

  // The verdict's first; the system's beside it where it is another.
  std::vector<Congestion> congestions;
  congestions.push_back(
      {.name = verdict_congestion, .verdict = true, .env = std::make_unique<ChildEnvironment>(verdict_congestion)});
  const std::string system = system_congestion();
  if (!verdict_only && system != verdict_congestion) {
    congestions.push_back({.name = system, .verdict = false, .env = std::make_unique<ChildEnvironment>("")});
  }

  // One simulated device and one sink for each congestion control: a
  // connection the receiver accepts keeps its listening socket's.
  std::vector<std::unique_ptr<qvg::sim::SimDevice>> devices;
  std::vector<std::unique_ptr<Sink>> sinks;
  std::vector<Receiver> receivers;
  for (const std::string& name : names) {
    for (const Congestion& congestion : congestions) {
      const std::string label = name + (congestions.size() > 1 ? "/" + congestion.name : "");
      if (name == "device") {
        qvg::sim::SimConfig config;
        config.data_dir = work / ("device-" + congestion.name);
        config.bind_ip = "127.0.0.1";
        // The HTTP library's own form reader would cap both uploads at a few
        // hundred MB/s, and the figures would measure only the device.
        config.form_reader = qvg::sim::SimConfig::FormReader::streaming;
        // Storing would copy every byte once more in the device, which then
        // sets the pace for both; the device still counts and checks what
        // arrives.
        config.keep_uploads = keep;
        auto& device = *devices.emplace_back(std::make_unique<qvg::sim::SimDevice>(config));
        const fs::path stored = config.data_dir / qvg::DEST_FOLDER_NAME / file.filename();
        // The preload reads the variable as the device opens its listening
        // socket in start(); set here, before any upload, while the devices
        // already started only wait for connections.
        if (congestion.verdict) {
          ::setenv(CONGESTION_VARIABLE, congestion.name.c_str(), 1);
        } else {
          ::unsetenv(CONGESTION_VARIABLE);
        }
        std::string error;
        const bool started = device.start(error);
        ::unsetenv(CONGESTION_VARIABLE);
        if (!started) throw std::runtime_error("the simulated device did not start: " + error);
        receivers.push_back({.name = label,
                             .port = std::to_string(device.http_port()),
                             .congestion = &congestion,
                             .check =
                                 [&device, stored, size, keep] {
                                   const auto requests = device.requests();
                                   const bool whole = !requests.empty() && requests.back().complete &&
                                                      requests.back().files.size() == 1 &&
                                                      requests.back().files[0].bytes == size;
                                   std::error_code missing;
                                   if (!whole || (keep && fs::file_size(stored, missing) != size)) {
                                     throw std::runtime_error("the device did not receive the whole file");
                                   }
                                   if (keep) fs::remove(stored);
                                   return -1.0;
                                 },
                             .figures = {}});
      } else {
        if (!fs::exists(sink_tool)) {
          throw std::runtime_error(sink_tool.string() + " is missing; build qvg_bench_sink");
        }
        Sink& sink = *sinks.emplace_back(std::make_unique<Sink>(sink_tool, *congestion.env));
        receivers.push_back({.name = label,
                             .port = sink.port(),
                             .congestion = &congestion,
                             .check =
                                 [&sink, size] {
                                   // upload 200 parts 2 files 1 file_bytes N body_bytes M cpu C seconds S
                                   const std::string line = sink.line();
                                   std::istringstream words(line);
                                   std::string word, status;
                                   std::uint64_t file_bytes = 0;
                                   double cpu = -1;
                                   words >> word >> status;
                                   while (words >> word) {
                                     if (word == "file_bytes") words >> file_bytes;
                                     if (word == "cpu") words >> cpu;
                                   }
                                   if (status != "200" || file_bytes != size) {
                                     throw std::runtime_error("the sink did not receive the whole file: " + line);
                                   }
                                   return cpu;
                                 },
                             .figures = {}});
      }
    }
  }

  std::printf("upload of a %.1f MiB %s file on 127.0.0.1 to",
              static_cast<double>(size) / (1024.0 * 1024.0),
              random ? "random" : "sparse");
  for (const Receiver& r : receivers) {
    std::printf(
        " %s",
        r.name.rfind("device", 0) == 0
            ? (r.name + ", the simulated device (port " + r.port + ", streaming form reader, uploads " +
               (keep ? "stored" : "counted, not stored") + ")")
                  .c_str()
            : (r.name + ", qvg_bench_sink (port " + r.port + ", the HTTP library's server and form reader)").c_str());
    if (&r != &receivers.back()) std::printf(" and");
  }
  std::printf("; %d pairs each, in turn, after one of each not counted\n", runs);
  std::printf("receivers on CPU%s %s, both uploaders on CPU%s %s (of the %zu this process may use); load average %s\n",
              device_cpus.size() > 1 ? "s" : "",
              format_cpus(device_cpus).c_str(),
              uploader_cpus.size() > 1 ? "s" : "",
              format_cpus(uploader_cpus).c_str(),
              allowed,
              load_average().c_str());
  std::printf("congestion control: %s for the verdict (--congestion, every socket of its pairs)",
              verdict_congestion.c_str());
  if (congestions.size() > 1) {
    std::printf("; %s, the system's, beside it in turn", system.c_str());
  } else {
    std::printf(verdict_only ? "; the system's (%s) not measured" : "; the system's is the same (%s)", system.c_str());
  }
  std::printf("\n");

  enum class Uploader {
    ours,
    curl,
  };
  const auto upload = [&](Receiver& receiver, Uploader uploader, double& receiver_cpu) {
    const std::string url = "http://127.0.0.1:" + receiver.port + std::string(qvg::UPLOAD_PATH);
    const std::vector<std::string> ours = {self.string(), "--upload-child", receiver.port, file.string()};
    const std::vector<std::string> curl = {
        "curl", "-sS", "-F", "file=@" + file.string(), "-F", "dest=" + std::string(qvg::DEST_FOLDER_NAME), url};
    const std::uint64_t timers_before = soft_timers(device_cpus);
    Measure measure = run_measured(spawn_tool,
                                   *receiver.congestion->env,
                                   uploader_cpus,
                                   work,
                                   work / "answer.txt",
                                   uploader == Uploader::ours ? ours : curl);
    measure.receiver_timers = soft_timers(device_cpus) - timers_before;
    receiver_cpu = receiver.check();
    return measure;
  };
  // One upload with each tool first, not counted: the first upload after
  // start-up pays for cold caches and the receiver's first connection.
  for (Receiver& receiver : receivers) {
    double ignored = 0;
    upload(receiver, Uploader::ours, ignored);
    upload(receiver, Uploader::curl, ignored);
  }

  for (int run = 1; run <= runs; ++run) {
    // Taking turns at going first, so neither always meets a warmer cache;
    // the receivers in turn, so that a change in the machine's load meets
    // both alike.
    const bool ours_first = run % 2 == 1;
    for (Receiver& receiver : receivers) {
      Figures& f = receiver.figures;
      Measure measured[2];
      double receiver_cpu[2] = {-1, -1};
      for (int turn = 0; turn < 2; ++turn) {
        const bool is_ours = (turn == 0) == ours_first;
        Measure& m = measured[is_ours ? 0 : 1];
        m = upload(receiver, is_ours ? Uploader::ours : Uploader::curl, receiver_cpu[is_ours ? 0 : 1]);
        std::printf("run %2d  %-11s  %-4s  %7.3f s  %6.1f MiB/s  cpu %6.3f s (user %5.3f, system %5.3f)  peak %s",
                    run,
                    receiver.name.c_str(),
                    is_ours ? "ours" : "curl",
                    m.seconds,
                    static_cast<double>(size) / (1024.0 * 1024.0) / m.seconds,
                    m.cpu_seconds(),
                    m.user_seconds,
                    m.system_seconds,
                    mib(m.peak_kib).c_str());
        if (m.own_peak_kib >= 0) std::printf(" (VmHWM %s)", mib(m.own_peak_kib).c_str());
        if (receiver_cpu[is_ours ? 0 : 1] >= 0) std::printf("  receiver cpu %.3f s", receiver_cpu[is_ours ? 0 : 1]);
        std::printf("  receiver timers %llu", static_cast<unsigned long long>(m.receiver_timers));
        std::printf("\n");
        std::fflush(stdout);
      }
      f.ours_seconds.push_back(measured[0].seconds);
      f.curl_seconds.push_back(measured[1].seconds);
      f.ratios.push_back(measured[0].seconds / measured[1].seconds);
      f.ours_cpu.push_back(measured[0].cpu_seconds());
      f.curl_cpu.push_back(measured[1].cpu_seconds());
      f.cpu_ratios.push_back(measured[0].cpu_seconds() / measured[1].cpu_seconds());
      if (receiver_cpu[0] >= 0) f.sink_cpu_ours.push_back(receiver_cpu[0]);
      if (receiver_cpu[1] >= 0) f.sink_cpu_curl.push_back(receiver_cpu[1]);
      if (receiver_cpu[0] > 0 && receiver_cpu[1] > 0) f.sink_cpu_ratios.push_back(receiver_cpu[0] / receiver_cpu[1]);
      f.ours_timers.push_back(static_cast<double>(measured[0].receiver_timers));
      f.curl_timers.push_back(static_cast<double>(measured[1].receiver_timers));
      f.ours_peak = std::max(f.ours_peak, measured[0].peak_kib);
      f.ours_own_peak = std::max(f.ours_own_peak, measured[0].own_peak_kib);
      f.curl_peak = std::max(f.curl_peak, measured[1].peak_kib);
    }
  }
  sinks.clear();
  for (const auto& device : devices) device->stop();

  std::printf("%d pairs to each receiver; load average %s at the end\n", runs, load_average().c_str());
  const auto row = [](const char* name, const std::vector<double>& values) {
    const Spread s = spread(values);
    std::printf("  %-23s %8.3f %8.3f %8.3f\n", name, s.min, s.median, s.max);
    return s.median;
  };
  const auto count_row = [](const char* name, const std::vector<double>& values) {
    const Spread s = spread(values);
    std::printf("  %-23s %8.0f %8.0f %8.0f\n", name, s.min, s.median, s.max);
  };
  // The time ratio's bound holds against every receiver; CPU time is user +
  // system, what the upload costs the machine apart from the time both
  // sides spend waiting on the receiver. Under a congestion control that
  // paces (BBR), on loopback the pacing timer runs on the receiver's CPU, so
  // the system's figures get a bound of their own for the time.
  constexpr double TIME_BOUND = 1.0;
  constexpr double SYSTEM_TIME_BOUND = 1.10;
  constexpr double CPU_BOUND = 0.5;
  bool all_met = true;
  bool system_met = true;
  std::string verdicts, system_figures;
  for (const Receiver& receiver : receivers) {
    const Figures& f = receiver.figures;
    std::printf("%-27s%6s %8s %8s\n", (receiver.name + ":").c_str(), "min", "median", "max");
    row("ours (s)", f.ours_seconds);
    row("curl (s)", f.curl_seconds);
    const double time_ratio = row("ratio, each pair", f.ratios);
    row("ours cpu (s)", f.ours_cpu);
    row("curl cpu (s)", f.curl_cpu);
    const double cpu_ratio = row("cpu ratio, each pair", f.cpu_ratios);
    if (!f.sink_cpu_ours.empty()) row("receiver cpu, ours (s)", f.sink_cpu_ours);
    if (!f.sink_cpu_curl.empty()) row("receiver cpu, curl (s)", f.sink_cpu_curl);
    // On loopback the receiver's CPU runs the sender's paced transmits too:
    // segments straight from the page cache can't be merged on arrival, so
    // each gets its own acknowledgement and, under BBR, its own pacing timer
    // on the receiver's CPU (docs/benchmarks.md).
    if (!f.sink_cpu_ratios.empty()) row("receiver cpu ratio, each", f.sink_cpu_ratios);
    count_row("receiver timers, ours", f.ours_timers);
    count_row("receiver timers, curl", f.curl_timers);
    const bool memory_met = f.ours_peak < 32 * 1024;
    std::printf("  peak memory: ours %s (VmHWM %s), curl %s\n",
                mib(f.ours_peak).c_str(),
                mib(f.ours_own_peak).c_str(),
                mib(f.curl_peak).c_str());
    const bool verdict = receiver.congestion->verdict;
    // The system's are held to their time bound only: they stand beside the
    // verdict to show what pacing costs on loopback.
    const bool met = verdict ? time_ratio <= TIME_BOUND && cpu_ratio <= CPU_BOUND && memory_met
                             : time_ratio <= SYSTEM_TIME_BOUND;
    (verdict ? all_met : system_met) = (verdict ? all_met : system_met) && met;
    std::string& text = verdict ? verdicts : system_figures;
    char part[200];
    std::snprintf(part,
                  sizeof part,
                  "%s%s time %.3f, CPU %.3f, peak %s",
                  text.empty() ? "" : "; ",
                  receiver.name.c_str(),
                  time_ratio,
                  cpu_ratio,
                  mib(f.ours_peak).c_str());
    text += part;
  }
  std::printf(
      "verdict: medians of the per-pair ratios ours/curl against each receiver, time at most %.2f and CPU "
      "at most %.1f, peak memory under 32 MiB, every socket under %s: %s: %s\n",
      TIME_BOUND,
      CPU_BOUND,
      verdict_congestion.c_str(),
      verdicts.c_str(),
      all_met ? "met" : "NOT met");
  if (congestions.size() > 1) {
    std::printf("beside it, the system's %s: time at most %.2f: %s: %s\n",
                system.c_str(),
                SYSTEM_TIME_BOUND,
                system_figures.c_str(),
                system_met ? "met" : "NOT met");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::string(argv[1]) == "--upload-child") {
      return upload_child(static_cast<std::uint16_t>(std::stoi(argv[2])), argv[3]);
    }
    std::uint64_t size = std::uint64_t{1} << 30U;
    int runs = 15;
    std::vector<std::string> receivers = {"device", "sink"};
    const CpuList allowed = allowed_cpus();
    // The highest CPUs: the lowest ones take most of the interrupts on many machines.
    CpuList uploader_cpus = {allowed.back()};
    CpuList device_cpus = {allowed.size() > 1 ? allowed[allowed.size() - 2] : allowed.back()};
    fs::path dir = fs::temp_directory_path();
    std::string congestion = "cubic";
    bool verdict_only = false;
    bool keep = false;
    bool random = false;
    for (int i = 1; i < argc; ++i) {
      const std::string option = argv[i];
      if (option == "--help" || option == "-h") {
        std::cout << USAGE;
        return 0;
      }
      if (option == "--keep") {
        keep = true;
        continue;
      }
      if (option == "--random") {
        random = true;
        continue;
      }
      if (option == "--verdict-only") {
        verdict_only = true;
        continue;
      }
      if (i + 1 >= argc) {
        std::cerr << "qvg_bench_upload: missing value or unknown option: " << option << "\n" << USAGE;
        return 2;
      }
      const std::string value = argv[++i];
      if (option == "--size" && parse_size(value)) {
        size = *parse_size(value);
      } else if (option == "--runs" && std::atoi(value.c_str()) > 0) {
        runs = std::atoi(value.c_str());
      } else if (option == "--receivers" && parse_receivers(value)) {
        receivers = *parse_receivers(value);
      } else if (option == "--dir") {
        dir = value;
      } else if (option == "--congestion") {
        congestion = value;
      } else if ((option == "--device-cpus" || option == "--uploader-cpus") && parse_cpus(value)) {
        const CpuList cpus = *parse_cpus(value);
        if (!std::includes(allowed.begin(), allowed.end(), cpus.begin(), cpus.end())) {
          std::cerr << "qvg_bench_upload: " << option << " " << value << ": this process may use only CPUs "
                    << format_cpus(allowed) << "\n";
          return 2;
        }
        (option == "--device-cpus" ? device_cpus : uploader_cpus) = cpus;
      } else {
        std::cerr << "qvg_bench_upload: bad option: " << option << " " << value << "\n" << USAGE;
        return 2;
      }
    }
    // The default too: a kernel built without cubic would refuse every socket.
    if (!congestion_offered(congestion)) {
      std::cerr << "qvg_bench_upload: --congestion " << congestion << ": the kernel offers only "
                << read_text("/proc/sys/net/ipv4/tcp_available_congestion_control");
      return 2;
    }
    if (std::getenv(PRELOADED_VARIABLE) == nullptr) {
      // Once more with the preload, so that every process of the run, this
      // one (the simulated devices) included, opens its sockets with the
      // congestion control its receiver's pairs are measured under.
      const fs::path self = fs::read_symlink("/proc/self/exe");
      const fs::path preload = self.parent_path() / "libqvg_bench_congestion.so";
      if (!fs::exists(preload)) throw std::runtime_error(preload.string() + " is missing; build qvg_bench_congestion");
      const char* others = std::getenv("LD_PRELOAD");
      const std::string preloads = preload.string() +
                                   (others != nullptr && *others != '\0' ? ":" + std::string(others) : "");
      ::setenv("LD_PRELOAD", preloads.c_str(), 1);
      ::setenv(PRELOADED_VARIABLE, "1", 1);
      ::execv(self.c_str(), argv);
      throw std::runtime_error("cannot start again with " + preload.string());
    }
    // Each receiver and each uploader is given its own below.
    ::unsetenv(CONGESTION_VARIABLE);
    return run_benchmark(
        size, random, runs, dir, keep, receivers, device_cpus, uploader_cpus, congestion, verdict_only);
  } catch (const std::exception& e) {
    std::cerr << "qvg_bench_upload: " << e.what() << "\n";
    return 1;
  }
}
