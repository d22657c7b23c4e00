#include "http_module.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <string_view>

namespace qvg::detail {

std::string wire_module_path() {
  char target[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return {};
  const std::string_view executable(target, static_cast<std::size_t>(length));
  const std::size_t slash = executable.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(executable.substr(0, slash + 1)) + QVG_WIRE_MODULE;
}

LoadedWire load_wire(const std::string& path) {
  LoadedWire loaded;
  if (path.empty() || path.front() != '/') {
    loaded.error = "the program's HTTP module was not found: the program's own folder is unknown";
    return loaded;
  }
  // Its libraries bound now, kept to itself: a failure shows here, not in
  // the middle of a call, and none of its symbols can stand in for ours.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = ::dlerror();
    loaded.error = "the program's HTTP module could not be loaded: " + std::string(reason ? reason : path);
    return loaded;
  }
  void* entry = ::dlsym(module, WIRE_ENTRY);
  if (entry == nullptr) {
    ::dlclose(module);
    loaded.error = path + " is not this program's HTTP module: it has no " + WIRE_ENTRY;
    return loaded;
  }
  // Stays loaded until the process ends: calls on other threads may be in it.
  loaded.exchange = reinterpret_cast<WireExchange>(entry);
  return loaded;
}

const LoadedWire& wire() {
  static const LoadedWire loaded = load_wire(wire_module_path());
  return loaded;
}

}  // namespace qvg::detail
