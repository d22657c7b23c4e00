#pragma once
// One discovery run: a UDP probe, a listening window, then the ping of the
// first device that answered. The outcome is a value; nothing is shown here.

#include <cstdint>
#include <string>

#include "protocol.h"

namespace qvg {

struct DiscoveryOutcome {
  enum class Kind {
    online,           // the device answered and its ping succeeded
    not_found,        // no answer, or the ping failed
    discovery_error,  // the socket steps failed
  };
  Kind kind = Kind::not_found;
  std::string ip;  // set only when online
};

struct DiscoveryOptions {
  double timeout = DISCOVERY_TIMEOUT;
  std::string target = std::string(DISCOVERY_BROADCAST);  // tests use loopback
  std::uint16_t discovery_port = DISCOVERY_PORT;
  std::uint16_t http_port = HTTP_PORT;
};

DiscoveryOutcome discover(const DiscoveryOptions& options = {});

// True exactly when GET PING_PATH meets the success rule.
bool http_ping(const std::string& ip, std::uint16_t http_port = HTTP_PORT);

}  // namespace qvg
