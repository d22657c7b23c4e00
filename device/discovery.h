#pragma once
// One discovery run: a UDP probe, a listening window, then the ping of the
// first device that answered. The outcome is a value; nothing is shown here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// Whether a datagram heard in the listening window is the device's reply:
// exactly DISCOVERY_REPLY from an IPv4 sender (`source_family` AF_INET).
// `datagram_size` is the datagram's real length, which may exceed what was
// kept in `received`, so a longer datagram never passes by its first bytes.
bool is_device_reply(std::string_view received, std::size_t datagram_size, int source_family);

// True exactly when GET PING_PATH meets the success rule.
bool http_ping(const std::string& ip, std::uint16_t http_port = HTTP_PORT);

}  // namespace qvg
