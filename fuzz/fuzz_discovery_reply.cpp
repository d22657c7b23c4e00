// The discovery reply matcher over any datagram: only exactly
// DISCOVERY_REPLY from an IPv4 sender is the device's reply, whatever part
// of a longer datagram fitted the receive buffer. The first byte picks the
// sender's address family; the rest is the datagram.

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "discovery.h"

namespace {

using qvg::fuzz::check;

constexpr std::array<int, 4> FAMILIES = {AF_INET, AF_INET, AF_INET6, AF_UNSPEC};

// What the listening loop keeps of a datagram.
constexpr std::size_t RECEIVE_BUFFER = 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int family = FAMILIES[data[0] & 0x03U];
  const std::string_view datagram(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool expected = family == AF_INET && datagram == qvg::DISCOVERY_REPLY;

  const std::string_view kept = datagram.substr(0, RECEIVE_BUFFER);
  check(qvg::is_device_reply(kept, datagram.size(), family) == expected, "only the exact reply matches", datagram);
  // A longer datagram that begins with the reply, kept only up to it.
  if (datagram.size() != qvg::DISCOVERY_REPLY.size()) {
    const std::string_view start = qvg::DISCOVERY_REPLY.substr(0, std::min(datagram.size(), RECEIVE_BUFFER));
    check(!qvg::is_device_reply(start, datagram.size(), family), "a datagram of another length never matches");
  }
  return 0;
}
