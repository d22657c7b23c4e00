/*
 * Converts with localtime_s, which returns zero on success, unlike localtime_r's pointer.
 */
#include "local_time.h"

namespace qvg::detail {

std::optional<std::tm> local_time(std::time_t at) {
  std::tm local{};
  if (::localtime_s(&local, &at) == 0) return local;
  return std::nullopt;
}

}  // namespace qvg::detail
