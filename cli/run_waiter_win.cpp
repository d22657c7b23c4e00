#include "run_waiter.h"

#include <windows.h>

#include <atomic>

namespace qvg::cli {

namespace {
// The console calls its handler on a thread of its own, with no argument
// of ours: the one event it sets lives here.
std::atomic<HANDLE> interrupt_event{nullptr};

BOOL WINAPI on_console_control(DWORD) {
  if (const HANDLE event = interrupt_event.load()) ::SetEvent(event);
  // Handled: the main thread ends the program with its summary.
  return TRUE;
}
}  // namespace

struct RunWaiter::Held {
  HANDLE done = nullptr;
  HANDLE interrupted = nullptr;
  std::atomic<bool> finished{false};
};

RunWaiter::RunWaiter() : _held(std::make_unique<Held>()) {
  _held->done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  _held->interrupted = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  interrupt_event.store(_held->interrupted);
  ::SetConsoleCtrlHandler(on_console_control, TRUE);
}

RunWaiter::~RunWaiter() {
  ::SetConsoleCtrlHandler(on_console_control, FALSE);
  interrupt_event.store(nullptr);
  ::CloseHandle(_held->done);
  ::CloseHandle(_held->interrupted);
}

void RunWaiter::finished() {
  _held->finished.store(true);
  ::SetEvent(_held->done);
}

bool RunWaiter::wait() {
  const HANDLE events[2] = {_held->done, _held->interrupted};
  const DWORD which = ::WaitForMultipleObjects(2, events, FALSE, INFINITE);
  if (which == WAIT_OBJECT_0) return true;
  return _held->finished.load();
}

}  // namespace qvg::cli
