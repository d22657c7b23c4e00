/*
 * Lists the full paths of the modules loaded in this process, one per line in UTF-8, and forms the
 * path tail of a plugin to look for among them.
 */
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <vector>

#include "loaded_libraries.h"
#include "utf8_path.h"

namespace qvg::testing {

std::string loaded_libraries() {
  std::vector<HMODULE> modules(1024);
  DWORD needed = 0;
  const HANDLE process = ::GetCurrentProcess();
  if (!::EnumProcessModules(process, modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &needed)) {
    return {};
  }
  // The system reports the bytes that all modules need, even beyond the buffer, hence the cap at
  // 1024; 400 bytes of 8-byte handles leave 50 entries.
  modules.resize(std::min<std::size_t>(modules.size(), needed / sizeof(HMODULE)));
  std::string all;
  for (const HMODULE module : modules) {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameExW(process, module, path, MAX_PATH * 4);
    if (length == 0) continue;
    std::string text = to_utf8(std::filesystem::path(std::wstring(path, length)));
    // Forward slashes let the tails from image_plugin match.
    std::replace(text.begin(), text.end(), '\\', '/');
    all += text + "\n";
  }
  return all;
}

std::string image_plugin(std::string_view name) { return "imageformats/" + std::string(name) + ".dll"; }

}  // namespace qvg::testing
