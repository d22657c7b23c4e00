// Windows: a worker that paced a display ends while another thread holds
// the loader lock and then asks for a lock of MinGW's threads library, as a
// Qt thread does as it ends (the library tidies up after the thread's
// thread-local variables there). The worker's own end takes that library
// lock while it destroys the thread's thread-local objects; a worker whose
// end still had one with a destructor (the pause's timer once) asked for the
// loader lock right then, and the two threads waited for each other for
// good, and with them every thread that starts or ends and the process's
// exit (precise_sleep.h). Here the other thread takes the loader lock before
// the worker's end begins, so that the two overlap every time.
#include <gtest/gtest.h>

#include <windows.h>

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "paced_steps.h"

// ntdll's own, which the system's headers don't declare (an NTSTATUS each).
extern "C" {
LONG NTAPI LdrLockLoaderLock(ULONG flags, ULONG* state, ULONG_PTR* cookie);
LONG NTAPI LdrUnlockLoaderLock(ULONG flags, ULONG_PTR cookie);
}

namespace qvg {
namespace {

using namespace std::chrono_literals;

constexpr DWORD BOUND_MS = 20'000;

struct Overlap {
  HANDLE paced = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE loader_locked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  pthread_t worker{};
};

// Holds the loader lock while the worker ends, then asks for the threads
// library's lock.
DWORD WINAPI lock_loader_then_library(void* context) {
  auto& overlap = *static_cast<Overlap*>(context);
  ULONG_PTR cookie = 0;
  if (LdrLockLoaderLock(0, nullptr, &cookie) != 0) return 1;
  SetEvent(overlap.loader_locked);
  // Long enough for the worker's end to reach its thread-local objects.
  Sleep(500);
  // One of the library's calls that take that lock, as its tidying does.
  (void)pthread_gethandle(overlap.worker);
  LdrUnlockLoaderLock(0, cookie);
  return 0;
}

TEST(ThreadEnd, APacedWorkerEndsWhileAnotherThreadHoldsTheLoaderLock) {
  Overlap overlap;
  ASSERT_NE(overlap.paced, nullptr);
  ASSERT_NE(overlap.loader_locked, nullptr);
  std::thread worker([&] {
    PacedSteps steps(1ms);
    steps.end_step();
    SetEvent(overlap.paced);
    WaitForSingleObject(overlap.loader_locked, BOUND_MS);
  });
  overlap.worker = worker.native_handle();
  // Started: a thread's start takes the loader lock too.
  ASSERT_EQ(WaitForSingleObject(overlap.paced, BOUND_MS), WAIT_OBJECT_0);
  HANDLE other = CreateThread(nullptr, 0, lock_loader_then_library, &overlap, 0, nullptr);
  ASSERT_NE(other, nullptr);

  const DWORD ended = WaitForSingleObject(other, BOUND_MS);
  if (ended == WAIT_TIMEOUT) {
    ADD_FAILURE() << "the worker's end and the other thread wait for each other";
    std::fflush(stdout);
    // They hold the loader lock for good: not even the process's exit could
    // go on.
    TerminateProcess(GetCurrentProcess(), 1);
  }
  DWORD status = 0;
  GetExitCodeThread(other, &status);
  EXPECT_EQ(status, 0U) << "the loader lock taken";
  worker.join();
  CloseHandle(other);
  CloseHandle(overlap.loader_locked);
  CloseHandle(overlap.paced);
}

}  // namespace
}  // namespace qvg
