#include "hand_over_socket.h"

#include "program_module.h"

namespace qvg {

namespace {

constexpr const char* ENTRY = "qvg_hand_over_socket_v1";

LoadedHandOverSocket load(const std::string& path) {
  const LoadedEntry loaded = load_program_module(path, ENTRY, "hand-over");
  if (loaded.entry == nullptr) return {nullptr, loaded.error};
  return {reinterpret_cast<decltype(&qvg_hand_over_socket_v1)>(loaded.entry)(), {}};
}

}  // namespace

const LoadedHandOverSocket& hand_over_socket() {
  static const LoadedHandOverSocket loaded = load(beside_executable(QVG_HAND_OVER_MODULE));
  return loaded;
}

}  // namespace qvg
