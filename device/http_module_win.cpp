/*
 * Hands callers the linked-in function's address, so `exchange` is never null here.
 */
#include "http_module.h"

namespace qvg::detail {

const LoadedWire& wire() {
  static const LoadedWire linked{.exchange = &qvg_wire_exchange_v4, .error = {}};
  return linked;
}

}  // namespace qvg::detail
