#include "http_module.h"

#include "program_module.h"

namespace qvg::detail {

std::string wire_module_path() { return beside_executable(QVG_WIRE_MODULE); }

LoadedWire load_wire(const std::string& path) {
  const LoadedEntry loaded = load_program_module(path, WIRE_ENTRY, "HTTP");
  return {reinterpret_cast<WireExchange>(loaded.entry), loaded.error};
}

const LoadedWire& wire() {
  static const LoadedWire loaded = load_wire(wire_module_path());
  return loaded;
}

}  // namespace qvg::detail
