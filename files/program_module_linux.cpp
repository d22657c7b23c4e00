#include "program_module.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <string_view>

namespace qvg {

std::string beside_executable(const char* file_name) {
  char target[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return {};
  const std::string_view executable(target, static_cast<std::size_t>(length));
  const std::size_t slash = executable.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(executable.substr(0, slash + 1)) + file_name;
}

LoadedEntry load_program_module(const std::string& path, const char* entry, const std::string& what) {
  LoadedEntry loaded;
  const std::string module_name = "the program's " + what + " module";
  if (path.empty() || path.front() != '/') {
    loaded.error = module_name + " was not found: the program's own folder is unknown";
    return loaded;
  }
  // Its libraries bound now, kept to itself: a failure shows here, not in
  // the middle of a call, and none of its symbols can stand in for ours.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = ::dlerror();
    loaded.error = module_name + " could not be loaded: " + std::string(reason ? reason : path);
    return loaded;
  }
  loaded.entry = ::dlsym(module, entry);
  if (loaded.entry == nullptr) {
    ::dlclose(module);
    loaded.error = path + " is not this program's " + what + " module: it has no " + entry;
  }
  // Otherwise it stays loaded until the process ends: calls on other threads
  // may be in it, and objects it made live as long.
  return loaded;
}

}  // namespace qvg
