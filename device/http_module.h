#pragma once
// Loads the network part of the HTTP exchange (http_wire.h), which is a
// module of its own beside the executable, when the first call needs it.
// A program that never reaches the device never loads it, nor the HTTP and
// TLS libraries it links (http_module_linux.cpp). On Windows the HTTP
// library is header-only and links no TLS library, so that part is linked
// into the program and wire() only names it (http_module_win.cpp); the
// module's path and loading below are Linux's alone. Internal to this
// library.

#include <string>

#include "http_wire.h"

namespace qvg::detail {

struct LoadedWire {
  WireExchange exchange = nullptr;  // null when it could not be loaded
  std::string error;                // then: why, naming the file
};

// The module's file, in the folder of the running executable: only that
// folder, whatever the environment says, so nothing but the program's own
// file is ever loaded as its module.
std::string wire_module_path();

// Loads the module at `path` (an absolute path) and finds its entry.
LoadedWire load_wire(const std::string& path);

// wire_module_path() loaded once for the whole process, on the first call,
// from whichever thread makes it; a failure is kept, not retried.
const LoadedWire& wire();

}  // namespace qvg::detail
