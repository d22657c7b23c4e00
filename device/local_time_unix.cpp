/*
 * Converts into a std::tm of its own, so concurrent calls share no static buffer.
 */
#include "local_time.h"

namespace qvg::detail {

std::optional<std::tm> local_time(std::time_t at) {
  std::tm local{};
  if (::localtime_r(&at, &local) != nullptr) return local;
  return std::nullopt;
}

}  // namespace qvg::detail
