/*
 * Detects Wine by an export that its ntdll.dll has and Windows' own lacks.
 */
#include <windows.h>

#include "wine.h"

namespace qvg::testing {

bool running_under_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace qvg::testing
