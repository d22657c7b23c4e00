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

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "device_client.h"
#include "process_figures.h"
#include "sim_device.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* USAGE =
    "usage: qvg_bench_upload [--size SIZE] [--runs N] [--dir DIR] [--keep]\n"
    "                        [--device-cpus LIST] [--uploader-cpus LIST]\n"
    "  --size SIZE           the file's size in bytes, or with K, M or G (binary units);\n"
    "                        default 1G\n"
    "  --runs N              pairs of uploads, one with each tool, taking turns at going\n"
    "                        first; default 7\n"
    "  --dir DIR             where the sparse test file and the device's data go; default\n"
    "                        the system's temporary folder\n"
    "  --keep                the device stores each upload in DIR (by default it counts the\n"
    "                        bytes and drops them, so that storing does not set the pace)\n"
    "  --device-cpus LIST    CPUs (comma-separated) the simulated device runs on; default the\n"
    "                        second-highest this process may use\n"
    "  --uploader-cpus LIST  CPUs both uploaders run on; default the highest this process may\n"
    "                        use (with one CPU allowed, both sides share it)\n";

using CpuList = std::vector<int>;

struct Measure {
  double seconds = 0;
  double user_seconds = 0;    // CPU time in user space
  double system_seconds = 0;  // and in the kernel
  long peak_kib = 0;       // ru_maxrss of the uploading process
  long own_peak_kib = -1;  // its VmHWM, where it reports one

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

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one_minute;
  in >> one_minute;
  return one_minute;
}

// The uploading child of one run of ours.
int upload_child(std::uint16_t port, const fs::path& file) {
  const qvg::CallResult result =
      qvg::upload_file(qvg::Endpoint{.ip = "127.0.0.1", .port = port}, file, file.filename().string());
  std::printf("%s %d %s%s\n", result.ok() ? "success" : "failure", result.status, result.body.c_str(),
              result.message.c_str());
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
Measure run_measured(const fs::path& spawn_tool, const CpuList& cpus, const fs::path& work, const fs::path& out,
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
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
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

int run_benchmark(std::uint64_t size, int runs, const fs::path& base, bool keep, const CpuList& device_cpus,
                  const CpuList& uploader_cpus) {
  const std::size_t allowed = allowed_cpus().size();
  // Before the device starts a thread, so that all of its threads inherit it.
  pin_self(device_cpus);
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path spawn_tool = self.parent_path() / "qvg_bench_spawn";
  if (!fs::exists(spawn_tool)) throw std::runtime_error(spawn_tool.string() + " is missing; build qvg_bench_spawn");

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
    ::close(fd);
  }

  qvg::sim::SimConfig config;
  config.data_dir = work / "device";
  config.bind_ip = "127.0.0.1";
  // The HTTP library's own form reader would cap both uploads at a few
  // hundred MB/s, and the figures would measure only the device.
  config.form_reader = qvg::sim::SimConfig::FormReader::streaming;
  // Storing would copy every byte once more in the device, which then sets
  // the pace for both; the device still counts and checks what arrives.
  config.keep_uploads = keep;
  qvg::sim::SimDevice device(config);
  std::string error;
  if (!device.start(error)) throw std::runtime_error("the simulated device did not start: " + error);
  const std::string port = std::to_string(device.http_port());
  const fs::path stored = config.data_dir / qvg::DEST_FOLDER_NAME / file.filename();

  const std::vector<std::string> ours = {self.string(), "--upload-child", port, file.string()};
  const std::vector<std::string> curl = {"curl", "-sS", "-F", "file=@" + file.string(), "-F",
                                         "dest=" + std::string(qvg::DEST_FOLDER_NAME),
                                         "http://127.0.0.1:" + port + std::string(qvg::UPLOAD_PATH)};

  std::printf("upload of a %.1f MiB sparse file to the simulated device on 127.0.0.1:%s (streaming form "
              "reader, uploads %s), %d pairs after one of each not counted\n",
              static_cast<double>(size) / (1024.0 * 1024.0), port.c_str(), keep ? "stored" : "counted, not stored",
              runs);
  // One upload with each tool first, not counted: the first upload after
  // start-up pays for cold caches and the device's first connection.
  std::printf("device on CPU%s %s, both uploaders on CPU%s %s (of the %zu this process may use); load average %s\n",
              device_cpus.size() > 1 ? "s" : "", format_cpus(device_cpus).c_str(), uploader_cpus.size() > 1 ? "s" : "",
              format_cpus(uploader_cpus).c_str(), allowed, load_average().c_str());
  const auto upload = [&](bool is_ours) {
    const Measure measure = run_measured(spawn_tool, uploader_cpus, work, work / "answer.txt", is_ours ? ours : curl);
    const auto requests = device.requests();
    const bool whole = !requests.empty() && requests.back().complete && requests.back().files.size() == 1 &&
                       requests.back().files[0].bytes == size;
    std::error_code missing;
    if (!whole || (keep && fs::file_size(stored, missing) != size)) {
      throw std::runtime_error("the device did not receive the whole file");
    }
    if (keep) fs::remove(stored);
    return measure;
  };
  upload(true);
  upload(false);

  std::vector<double> ours_seconds, curl_seconds, ratios;
  std::vector<double> ours_cpu, curl_cpu, cpu_ratios;
  long ours_peak = 0, ours_own_peak = 0, curl_peak = 0;
  for (int run = 1; run <= runs; ++run) {
    // Taking turns at going first, so neither always meets a warmer cache.
    const bool ours_first = run % 2 == 1;
    Measure measured[2];
    for (int turn = 0; turn < 2; ++turn) {
      const bool is_ours = (turn == 0) == ours_first;
      Measure& m = measured[is_ours ? 0 : 1];
      m = upload(is_ours);
      std::printf("run %d  %-4s  %7.3f s  %6.1f MiB/s  cpu %6.3f s (user %5.3f, system %5.3f)  peak %s", run,
                  is_ours ? "ours" : "curl", m.seconds, static_cast<double>(size) / (1024.0 * 1024.0) / m.seconds,
                  m.cpu_seconds(), m.user_seconds, m.system_seconds, mib(m.peak_kib).c_str());
      if (m.own_peak_kib >= 0) std::printf(" (VmHWM %s)", mib(m.own_peak_kib).c_str());
      std::printf("\n");
      std::fflush(stdout);
    }
    ours_seconds.push_back(measured[0].seconds);
    curl_seconds.push_back(measured[1].seconds);
    ratios.push_back(measured[0].seconds / measured[1].seconds);
    ours_cpu.push_back(measured[0].cpu_seconds());
    curl_cpu.push_back(measured[1].cpu_seconds());
    cpu_ratios.push_back(measured[0].cpu_seconds() / measured[1].cpu_seconds());
    ours_peak = std::max(ours_peak, measured[0].peak_kib);
    ours_own_peak = std::max(ours_own_peak, measured[0].own_peak_kib);
    curl_peak = std::max(curl_peak, measured[1].peak_kib);
  }
  device.stop();

  std::printf("%d pairs; load average %s at the end\n", runs, load_average().c_str());
  std::printf("                       min   median      max\n");
  const auto row = [](const char* name, const std::vector<double>& values) {
    const Spread s = spread(values);
    std::printf("%-17s %8.3f %8.3f %8.3f\n", name, s.min, s.median, s.max);
    return s.median;
  };
  row("ours (s)", ours_seconds);
  row("curl (s)", curl_seconds);
  const double time_ratio = row("ratio, each pair", ratios);
  row("ours cpu (s)", ours_cpu);
  row("curl cpu (s)", curl_cpu);
  const double cpu_ratio = row("cpu ratio, each", cpu_ratios);
  const bool memory_met = ours_peak < 32 * 1024;
  std::printf("peak memory: ours %s (VmHWM %s), curl %s (target for ours under 32 MiB: %s)\n", mib(ours_peak).c_str(),
              mib(ours_own_peak).c_str(), mib(curl_peak).c_str(), memory_met ? "met" : "NOT met");
  // CPU time is user + system: what the upload costs the machine, apart
  // from the time both sides spend waiting on the device.
  std::printf("verdict: medians of the per-pair ratios ours/curl, time %.3f and CPU %.3f (each at most 1.0), "
              "peak memory %s (under 32 MiB): %s\n",
              time_ratio, cpu_ratio, mib(ours_peak).c_str(),
              time_ratio <= 1.0 && cpu_ratio <= 1.0 && memory_met ? "met" : "NOT met");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::string(argv[1]) == "--upload-child") {
      return upload_child(static_cast<std::uint16_t>(std::stoi(argv[2])), argv[3]);
    }
    std::uint64_t size = std::uint64_t{1} << 30U;
    int runs = 7;
    const CpuList allowed = allowed_cpus();
    // The highest CPUs: the lowest ones take most of the interrupts on many machines.
    CpuList uploader_cpus = {allowed.back()};
    CpuList device_cpus = {allowed.size() > 1 ? allowed[allowed.size() - 2] : allowed.back()};
    fs::path dir = fs::temp_directory_path();
    bool keep = false;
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
      if (i + 1 >= argc) {
        std::cerr << "qvg_bench_upload: missing value or unknown option: " << option << "\n" << USAGE;
        return 2;
      }
      const std::string value = argv[++i];
      if (option == "--size" && parse_size(value)) {
        size = *parse_size(value);
      } else if (option == "--runs" && std::atoi(value.c_str()) > 0) {
        runs = std::atoi(value.c_str());
      } else if (option == "--dir") {
        dir = value;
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
    return run_benchmark(size, runs, dir, keep, device_cpus, uploader_cpus);
  } catch (const std::exception& e) {
    std::cerr << "qvg_bench_upload: " << e.what() << "\n";
    return 1;
  }
}
