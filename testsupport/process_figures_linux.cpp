/*
 * Answers from text files under /proc/self, opened anew at each call: status for memory, task for
 * the thread list, and comm for a thread's name.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "process_figures.h"

namespace qvg::testing {
namespace {

// A "Key:   123 kB" line of /proc/self/status.
long status_kib(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon must follow directly, so a longer key with the same beginning doesn't match. For
    // "VmRSS:   123 kB", strtol skips the blanks and stops at the unit, giving 123.
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == ':')
      return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
  }
  return -1;
}

}  // namespace

long resident_kib() { return status_kib("VmRSS"); }

long peak_resident_kib() { return status_kib("VmHWM"); }

bool reset_peak_resident() {
  std::ofstream clear("/proc/self/clear_refs");
  // Writing 5 makes the kernel set the peak, VmHWM, back to the present resident size.
  clear << "5";
  // Flushing forces the write now, so that a refusal by the kernel shows in the returned state.
  clear.flush();
  return static_cast<bool>(clear);
}

std::vector<std::uint64_t> listed_threads() {
  std::vector<std::uint64_t> ids;
  std::error_code ignored;  // a thread that ends meanwhile is simply not listed
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ignored);
       it != std::filesystem::directory_iterator();
       it.increment(ignored))
    ids.push_back(std::strtoull(it->path().filename().c_str(), nullptr, 10));
  return ids;
}

std::uint64_t current_thread_id() { return static_cast<std::uint64_t>(::gettid()); }

std::string thread_name(std::uint64_t id) {
  std::ifstream comm("/proc/self/task/" + std::to_string(id) + "/comm");
  std::string name;
  // If the thread has ended, the file doesn't open and the name stays empty.
  std::getline(comm, name);
  return name;
}

}  // namespace qvg::testing
