#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "worker_end.h"

namespace qvg::detail {

namespace {

// A worker's thread ends in microseconds once its body is done; a busy
// machine may hold it up a while, never for long.
constexpr DWORD EXIT_WAIT_MS = 2000;

struct Ends {
  std::mutex mutex;
  bool exiting = false;
  // Workers whose body is done and whose thread may still be ending.
  std::vector<HANDLE> ending;
};

// Never destroyed: the exit's own wait and a late worker both use it while
// the program's statics go.
Ends& ends() {
  static Ends* const all = new Ends();
  return *all;
}

void wait_for_ending_workers() {
  std::vector<HANDLE> ending;
  {
    std::lock_guard lock(ends().mutex);
    ends().exiting = true;
    ending.swap(ends().ending);
  }
  // WaitForMultipleObjects takes at most 64 at once.
  for (std::size_t first = 0; first < ending.size(); first += MAXIMUM_WAIT_OBJECTS) {
    const std::size_t count = std::min<std::size_t>(ending.size() - first, MAXIMUM_WAIT_OBJECTS);
    WaitForMultipleObjects(static_cast<DWORD>(count), ending.data() + first, TRUE, EXIT_WAIT_MS);
  }
  for (HANDLE thread : ending) CloseHandle(thread);
}

// Those that have ended need no wait any more.
void drop_ended(std::vector<HANDLE>& ending) {
  std::erase_if(ending, [](HANDLE thread) {
    if (WaitForSingleObject(thread, 0) != WAIT_OBJECT_0) return false;
    CloseHandle(thread);
    return true;
  });
}

}  // namespace

void worker_starting() {
  // Once, on the thread that starts the first worker, long before the exit.
  static const bool registered = std::atexit(wait_for_ending_workers) == 0;
  (void)registered;
}

void worker_body_done() {
  HANDLE self = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, SYNCHRONIZE, FALSE, 0);
  {
    std::lock_guard lock(ends().mutex);
    if (!ends().exiting) {
      drop_ended(ends().ending);
      if (self != nullptr) ends().ending.push_back(self);
      return;
    }
  }
  // The exit has begun and no longer waits for anyone: this thread ends
  // with the process, here, holding nothing.
  if (self != nullptr) CloseHandle(self);
  Sleep(INFINITE);
}

}  // namespace qvg::detail
