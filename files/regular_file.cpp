#include "regular_file.h"

#include <system_error>

namespace qvg {

bool names_regular_file(const std::filesystem::path& path) {
  if (holds_nul(path)) return false;
  std::error_code ec;
  // status() follows links and never opens the file, so a FIFO can't block.
  return std::filesystem::is_regular_file(std::filesystem::status(path, ec));
}

bool holds_nul(const std::filesystem::path& path) {
  return path.native().find(std::filesystem::path::value_type{}) != std::filesystem::path::string_type::npos;
}

}  // namespace qvg
