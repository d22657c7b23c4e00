/*
 * Takes memory figures from the process's counters and thread ids from a system snapshot. Both
 * memory queries share memory_counters and turn its failure mark into -1.
 */
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include "process_figures.h"

namespace qvg::testing {
namespace {

PROCESS_MEMORY_COUNTERS memory_counters() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  // A size of 0 marks failure, which a successful call can't leave behind.
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) counters.cb = 0;
  return counters;
}

// Dividing before the cast keeps sizes below 2 TiB within Windows's 32-bit long; a remainder is
// dropped, so 1536 bytes give 1.
long kib(SIZE_T bytes) { return static_cast<long>(bytes / 1024); }

}  // namespace

long resident_kib() {
  const PROCESS_MEMORY_COUNTERS counters = memory_counters();
  return counters.cb == 0 ? -1 : kib(counters.WorkingSetSize);
}

long peak_resident_kib() {
  const PROCESS_MEMORY_COUNTERS counters = memory_counters();
  return counters.cb == 0 ? -1 : kib(counters.PeakWorkingSetSize);
}

bool reset_peak_resident() { return false; }

std::vector<std::uint64_t> listed_threads() {
  std::vector<std::uint64_t> ids;
  // A thread snapshot covers the whole system whatever process id is passed, hence the owner check
  // in the loop.
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  THREADENTRY32 entry{};
  // Thread32First fails unless the structure's size is set beforehand.
  entry.dwSize = sizeof entry;
  const DWORD process = ::GetCurrentProcessId();
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == process) ids.push_back(entry.th32ThreadID);
  }
  ::CloseHandle(snapshot);
  return ids;
}

std::uint64_t current_thread_id() { return ::GetCurrentThreadId(); }

std::string thread_name(std::uint64_t) { return {}; }

}  // namespace qvg::testing
