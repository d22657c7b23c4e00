#pragma once
// One discovery run: a UDP probe, a listening window, then the ping of the
// first device that answered. The outcome is a value; nothing is shown here.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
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
  // The step that decided the outcome. With the fields below it makes the
  // outcome's detail line.
  enum class Step {
    found,            // online
    no_reply,         // not_found: no matching reply within the window
    ping_failed,      // not_found: a reply came, its ping failed
    name_unresolved,  // not_found: the named host has no IPv4 address
    named_no_answer,  // not_found: the named host did not answer its ping
    start_worker,     // discovery_error from here on: no thread for the run or its name lookup
    open_socket,
    enable_broadcast,
    set_time_out,
    send_probe,
    receive,
    read_sender,
    close_socket,
    unexpected,  // an exception from anywhere in the run
  };
  Kind kind = Kind::not_found;
  std::string ip;  // set only when online

  Step step = Step::no_reply;
  // In the failure's own words: the system's message for a socket step, the
  // ping's failure, an exception's text.
  std::string reason;
  std::string replied_from;  // ping_failed, named_no_answer: the address pinged
  // The host named by the user (`DiscoveryOptions::named_host`); empty
  // when the run broadcast its probe.
  std::string named_host = {};
  int other_datagrams = 0;  // no_reply: datagrams that were not the reply
  std::string first_other;  // and the address the first of them came from
  // The bytes the system granted the socket's receive queue, as it reports
  // them (Linux counts its bookkeeping too and reports twice what it was
  // asked for, up to its cap); 0 when unknown or when the run failed before.
  int receive_buffer = 0;
  double window = DISCOVERY_TIMEOUT;  // seconds
  std::uint16_t discovery_port = DISCOVERY_PORT;
  std::chrono::system_clock::time_point ended_at;  // when the run ended

  // What happened, for a person, in one line: "No answer to the probe on
  // UDP port 50050 within 1.2 s", "VARDEK at 10.77.0.1, found at 14:03:12"
  // (local time).
  std::string detail() const;
};

// What the discovery socket asks the system for its receive queue: room
// for a listening window's worth of stray datagrams before the reply, so
// that a flood of them (5,000 and more) doesn't push the reply out while
// the run reads them one by one, however slow each receive is (under Wine
// it is several times Linux's). 4 MiB holds 4,000 datagrams of the 1,024
// bytes a run reads at most, and far more small ones; Linux grants at most
// its net.core.rmem_max (and reports twice that).
inline constexpr int DISCOVERY_RECEIVE_BUFFER = 4 * 1024 * 1024;

struct DiscoveryOptions {
  double timeout = DISCOVERY_TIMEOUT;
  std::string target = std::string(DISCOVERY_BROADCAST);  // tests use loopback
  std::uint16_t discovery_port = DISCOVERY_PORT;
  std::uint16_t http_port = HTTP_PORT;
  // A host the user named (an IPv4 address or a host name): no probe is
  // broadcast, the run only pings that host's address. Empty: broadcast.
  std::string named_host = {};
};

// How long a run with a named host waits for the system's resolver: as
// long as the listening can last at most.
inline constexpr double NAME_LOOKUP_TIMEOUT = 2 * DISCOVERY_TIMEOUT;

// The ping that confirms the address a reply came from: true exactly when
// it meets the success rule; otherwise `why_not` gets why, in the failure's
// own words.
using PingCheck = std::function<bool(const std::string& ip, std::string& why_not)>;

// One run. The reply's address is confirmed with `ping`, by default
// http_ping at `options.http_port`. With a named host, that host's address
// is pinged instead of a probe's reply, with the same ping and bounds.
DiscoveryOutcome discover(const DiscoveryOptions& options = {}, const PingCheck& ping = {});

// The outcome of a run that never started because no thread could be had
// for it: a discovery error, with the failure's own words.
DiscoveryOutcome discovery_not_started(const DiscoveryOptions& options, std::string reason);

// Whether a datagram heard in the listening window is the device's reply:
// exactly DISCOVERY_REPLY from an IPv4 sender (`source_family` AF_INET).
// `datagram_size` is the datagram's real length, which may exceed what was
// kept in `received`, so a longer datagram never passes by its first bytes.
bool is_device_reply(std::string_view received, std::size_t datagram_size, int source_family);

// True exactly when GET PING_PATH meets the success rule. When it doesn't,
// `why_not`, if given, gets why in the failure's own words.
bool http_ping(const std::string& ip, std::uint16_t http_port = HTTP_PORT, std::string* why_not = nullptr);

}  // namespace qvg
