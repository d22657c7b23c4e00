// The dark caption through the window manager, and the build of Windows
// that says which attribute asks for it.
#include <windows.h>
#include <dwmapi.h>

#include "windows_shell.h"

namespace qvg {

bool real_dark_caption(NativeWindow window, int attribute) {
  const BOOL dark = TRUE;
  return SUCCEEDED(
      ::DwmSetWindowAttribute(reinterpret_cast<HWND>(window), static_cast<DWORD>(attribute), &dark, sizeof dark));
}

std::uint32_t running_windows_build() {
  // GetVersionEx answers what the manifest allows; the kernel's own call
  // gives the real build.
  using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return 0;
  const auto get_version =
      reinterpret_cast<GetVersion>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (get_version == nullptr || get_version(&version) != 0) return 0;
  return version.dwBuildNumber;
}

}  // namespace qvg
