#pragma once
// A module of the program's own beside its executable (program_module_linux.cpp;
// Linux only: on Windows the parts that are modules here are linked in).

#include <string>

namespace qvg {

// `file_name` in the folder of the running executable: only that folder,
// whatever the environment says, so nothing but the program's own file is
// ever loaded as its module. Empty when that folder is unknown.
std::string beside_executable(const char* file_name);

struct LoadedEntry {
  void* entry = nullptr;  // null when it could not be loaded
  std::string error;      // then: why, naming the file
};

// Loads the module at `path` (an absolute path) and finds `entry` in it;
// `what` names the module in the errors ("HTTP" says "the program's HTTP
// module"). The module stays loaded until the process ends.
LoadedEntry load_program_module(const std::string& path, const char* entry, const std::string& what);

}  // namespace qvg
