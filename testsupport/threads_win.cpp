/*
 * Counts and finds this process's threads by walking a system snapshot, taken anew for each
 * question. Both queries pass each_thread a callback that gathers the answer.
 */
#include <windows.h>
#include <tlhelp32.h>

#include "threads.h"

namespace qvg::testing {
namespace {

// Calls `seen(thread id)` for every thread of this process the system lists.
template <typename Seen>
void each_thread(Seen seen) {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  // Without a snapshot nothing is visited: the count is 0 and no id is listed.
  if (snapshot == INVALID_HANDLE_VALUE) return;
  THREADENTRY32 entry{};
  // Thread32First fails unless the structure's size is filled in.
  entry.dwSize = sizeof entry;
  const DWORD process = ::GetCurrentProcessId();
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
    // A thread snapshot covers the whole system whatever process id it was asked for, so other
    // processes' threads are left out here.
    if (entry.th32OwnerProcessID == process) seen(entry.th32ThreadID);
  }
  ::CloseHandle(snapshot);
}

}  // namespace

std::size_t thread_count() {
  std::size_t count = 0;
  each_thread([&count](DWORD) { ++count; });
  return count;
}

std::uint64_t system_thread_id() { return ::GetCurrentThreadId(); }

bool thread_listed(std::uint64_t id) {
  bool listed = false;
  // The walk has no early end, so a match is kept while the remaining threads go by.
  each_thread([&](DWORD thread) { listed = listed || thread == id; });
  return listed;
}

}  // namespace qvg::testing
