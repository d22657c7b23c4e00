#include "hand_over_socket.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <string_view>

namespace qvg {

namespace {

constexpr const char* ENTRY = "qvg_hand_over_socket_v1";

// In the folder of the running executable alone, whatever the environment
// says, so nothing but the program's own file is loaded as its module.
std::string module_path() {
  char target[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return {};
  const std::string_view executable(target, static_cast<std::size_t>(length));
  const std::size_t slash = executable.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(executable.substr(0, slash + 1)) + QVG_HAND_OVER_MODULE;
}

LoadedHandOverSocket load(const std::string& path) {
  LoadedHandOverSocket loaded;
  if (path.empty()) {
    loaded.error = "the program's hand-over module was not found: the program's own folder is unknown";
    return loaded;
  }
  // Bound now and kept to itself, as the HTTP module is.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = ::dlerror();
    loaded.error = "the program's hand-over module could not be loaded: " + std::string(reason ? reason : path);
    return loaded;
  }
  void* entry = ::dlsym(module, ENTRY);
  if (entry == nullptr) {
    ::dlclose(module);
    loaded.error = path + " is not this program's hand-over module: it has no " + ENTRY;
    return loaded;
  }
  // Stays loaded until the process ends: its objects live as long.
  loaded.socket = reinterpret_cast<decltype(&qvg_hand_over_socket_v1)>(entry)();
  return loaded;
}

}  // namespace

const LoadedHandOverSocket& hand_over_socket() {
  static const LoadedHandOverSocket loaded = load(module_path());
  return loaded;
}

}  // namespace qvg
