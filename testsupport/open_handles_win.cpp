/*
 * Reads the system's handle count for this process, which covers threads and events as well as
 * files.
 */
#include <windows.h>

#include "open_handles.h"

namespace qvg::testing {

std::size_t open_handle_count() {
  DWORD count = 0;
  ::GetProcessHandleCount(::GetCurrentProcess(), &count);
  return count;
}

}  // namespace qvg::testing
