#pragma once
// Discovery options for a window test that wants no device: the probe goes
// to a loopback port where nobody listens, and the listening window is
// short, so a run ends "not found" at once.

#include "discovery.h"

namespace qvg::testing {

inline DiscoveryOptions discovery_nowhere() {
  DiscoveryOptions options;
  options.target = "127.0.0.1";
  options.discovery_port = 9;  // discard: nothing here answers it
  options.timeout = 0.05;
  return options;
}

}  // namespace qvg::testing
