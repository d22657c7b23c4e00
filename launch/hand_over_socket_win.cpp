/*
 * Calls the entry directly, with no module to load, so `error` stays empty.
 */
#include "hand_over_socket.h"

namespace qvg {

const LoadedHandOverSocket& hand_over_socket() {
  static const LoadedHandOverSocket linked{.socket = qvg_hand_over_socket_v1(), .error = {}};
  return linked;
}

}  // namespace qvg
