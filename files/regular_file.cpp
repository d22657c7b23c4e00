#include "regular_file.h"

#include <system_error>

namespace qvg {

bool names_regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  // status() follows links and never opens the file, so a FIFO can't block.
  return std::filesystem::is_regular_file(std::filesystem::status(path, ec));
}

}  // namespace qvg
