/*
 * Counts the entries of /proc/self/fd, among them the descriptor the iteration itself holds open.
 */
#include <filesystem>

#include "open_handles.h"

namespace qvg::testing {

std::size_t open_handle_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

}  // namespace qvg::testing
