#include "discovery.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "device_client.h"
#include "http_exchange.h"
#include "local_time.h"
#include "seconds_text.h"
#include "sockets.h"
#include "start_worker.h"
#include "system_message.h"

namespace qvg {
namespace {

// Rounds to the nearest microsecond instead of cutting off: 0.25 s gives 250000.
std::chrono::microseconds to_micros(double seconds) { return std::chrono::microseconds(std::llround(seconds * 1e6)); }

// A socket step that failed, in the system's words.
struct StepFailure {
  DiscoveryOutcome::Step step;
  std::string reason;
};

StepFailure failed(DiscoveryOutcome::Step step, int error) { return {step, system_message(error)}; }

// What the listening window heard.
struct Heard {
  std::string device;  // the first matching reply's address; empty if none
  int others = 0;      // datagrams that were not the reply
  // Stays empty if the first of the others had no IPv4 sender, even when a later one has.
  std::string first_other;
  int receive_buffer = 0;
};

// An empty result means the conversion failed; listen_for_device relies on that to report
// read_sender.
std::string address_text(const in_addr& address) {
  std::array<char, INET_ADDRSTRLEN> text{};
  if (::inet_ntop(AF_INET, &address, text.data(), text.size()) == nullptr) return {};
  return text.data();
}

std::optional<StepFailure> send_probe(net::Socket socket, const DiscoveryOptions& options) {
  using Step = DiscoveryOutcome::Step;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(options.discovery_port);
  // Takes a numeric IPv4 address only; a host name here is refused, not looked up.
  if (::inet_pton(AF_INET, options.target.c_str(), &target.sin_addr) != 1) {
    return StepFailure{Step::send_probe, "\"" + options.target + "\" is not an IPv4 address"};
  }
  for (;;) {
    const std::ptrdiff_t sent = net::send_to(socket, DISCOVERY_TOKEN.data(), DISCOVERY_TOKEN.size(), target);
    if (sent >= 0) {
      // The probe has to arrive as one datagram. Sending the remainder after a short send would
      // make a second datagram, so a short send counts as a failure.
      if (static_cast<std::size_t>(sent) == DISCOVERY_TOKEN.size()) return std::nullopt;
      return StepFailure{Step::send_probe,
                         "only " + std::to_string(sent) + " of " + std::to_string(DISCOVERY_TOKEN.size()) +
                             " bytes went out"};
    }
    // Interrupted before anything was sent: the probe has not gone yet.
    const int error = net::last_error();
    if (!net::interrupted(error)) return failed(Step::send_probe, error);
  }
}

// Steps 1 to 5 of a run: the probe and the listening window.
std::variant<Heard, StepFailure> listen_for_device(const DiscoveryOptions& options) {
  using Step = DiscoveryOutcome::Step;
  net::UniqueSocket socket(net::open(SOCK_DGRAM));
  if (!socket) return failed(Step::open_socket, net::last_error());
  // One length serves three purposes: the send time-out, the receive time-out and the listening
  // window.
  const auto wait = to_micros(options.timeout);
  // Left unbound: the system picks the source port when the probe is sent.
  if (!net::set_int_option(socket.get(), SO_BROADCAST, 1)) return failed(Step::enable_broadcast, net::last_error());
  // The loop below looks at the clock only between receives, so without a receive time-out a
  // silent network would hold it for good.
  if (!net::set_time_out(socket.get(), SO_SNDTIMEO, wait) || !net::set_time_out(socket.get(), SO_RCVTIMEO, wait)) {
    return failed(Step::set_time_out, net::last_error());
  }
  // A system that grants less, or nothing, leaves the run as it was: the
  // queue is only ever larger for it.
  Heard heard;
  net::set_int_option(socket.get(), SO_RCVBUF, DISCOVERY_RECEIVE_BUFFER);
  // Reads back what the system really granted, which can differ from the size asked for; 0 stands
  // for a size that could not be read.
  heard.receive_buffer = net::int_option(socket.get(), SO_RCVBUF).value_or(0);
  if (auto failure = send_probe(socket.get(), options)) return *failure;

  // The window opens once the probe has gone, so time spent sending does not shorten it. The
  // steady clock keeps it unaffected by changes to the system time.
  const auto start = std::chrono::steady_clock::now();
  const std::chrono::duration<double> window(options.timeout);
  std::array<char, 1024> buffer{};
  while (std::chrono::steady_clock::now() - start < window) {
    sockaddr_in source{};
    // The datagram's real length, so that a longer one cannot pass for a
    // match by its first bytes.
    std::size_t datagram_size = 0;
    if (!net::receive_from(socket.get(), buffer.data(), buffer.size(), source, datagram_size)) {
      const int error = net::last_error();
      // Neither case ends the run by itself; the loop's condition decides whether there is time
      // for another receive.
      if (net::receive_timed_out(error) || net::interrupted(error)) continue;
      return failed(Step::receive, error);
    }
    // The view must not reach past the buffer: for a datagram of 1500 bytes it covers 1024, while
    // is_device_reply still gets the 1500 and refuses it.
    const std::string_view received(buffer.data(), std::min(datagram_size, buffer.size()));
    if (!is_device_reply(received, datagram_size, source.sin_family)) {
      // Counts whatever does not match, but keeps only the first sender, for the sentence detail()
      // makes of it.
      if (heard.others++ == 0 && source.sin_family == AF_INET) heard.first_other = address_text(source.sin_addr);
      continue;
    }
    heard.device = address_text(source.sin_addr);
    if (heard.device.empty()) return failed(Step::read_sender, net::last_error());
    break;  // the first matching answer wins; later ones are never read
  }
  // Closed explicitly so that a failing close can be reported; such a failure takes the place of a
  // reply already heard.
  if (!socket.close()) return failed(Step::close_socket, net::last_error());
  return heard;
}

// An answer's body as part of one line: line breaks and other controls as
// spaces, anything else that would not show as U+FFFD, cut at MAX_QUOTE bytes.
constexpr std::size_t MAX_QUOTE = 200;

std::string quoted_body(std::string body) {
  for (char& c : body) {
    if (static_cast<unsigned char>(c) < 0x20U || c == '\x7f') c = ' ';
  }
  return detail::one_line(body, MAX_QUOTE);
}

// Why a ping failed, in its own words.
std::string ping_failure(const CallResult& result) {
  // A request failure brings its own message; the status and body used below belong to an answer
  // that did arrive.
  if (result.kind == CallResult::Kind::request_failure) return result.message;
  std::string words = "the device answered with status " + std::to_string(result.status);
  if (result.body.empty()) return words + " and no body";
  return words + ": " + quoted_body(result.body);
}

// Fills the fields common to all outcomes and takes the end time at this moment, so call it when
// the work is over, not ahead of it. Address, reason and counts are left for the caller to add.
DiscoveryOutcome outcome(const DiscoveryOptions& options, DiscoveryOutcome::Kind kind, DiscoveryOutcome::Step step) {
  DiscoveryOutcome result;
  result.named_host = options.named_host;
  result.kind = kind;
  result.step = step;
  result.window = options.timeout;
  result.discovery_port = options.discovery_port;
  result.ended_at = std::chrono::system_clock::now();
  return result;
}

// The named host's IPv4 address as text, or why there is none. The
// system's resolver can take far longer than a run may (a name server that
// never answers), so it runs on a worker of its own that is left behind
// after NAME_LOOKUP_TIMEOUT.
struct Lookup {
  // Guards the fields below, which the resolver's thread writes and look_up() reads.
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  bool found = false;
  in_addr address{};
  std::string error;
};

enum class LookedUp {
  found,
  not_found,
  not_started,  // no thread for the lookup
};

LookedUp look_up(const std::string& host, std::string& ip, std::string& error) {
  in_addr address{};
  if (::inet_pton(AF_INET, host.c_str(), &address) == 1) {
    ip = address_text(address);
    return LookedUp::found;
  }
  auto lookup = std::make_shared<Lookup>();
  const std::optional<std::string> refused = start_worker([lookup, host] {
    in_addr found{};
    std::string words;
    const bool got = net::resolve_ipv4(host, found, words);
    std::lock_guard lock(lookup->mutex);
    lookup->done = true;
    lookup->found = got;
    lookup->address = found;
    lookup->error = std::move(words);
    lookup->ended.notify_all();
  });
  if (refused) {
    error = *refused;
    return LookedUp::not_started;
  }
  std::unique_lock lock(lookup->mutex);
  if (!lookup->ended.wait_for(lock, std::chrono::duration<double>(NAME_LOOKUP_TIMEOUT), [&] { return lookup->done; })) {
    error = "no answer from the name service within " + ::qvg::detail::seconds_text(NAME_LOOKUP_TIMEOUT) + " s";
    return LookedUp::not_found;
  }
  if (!lookup->found) {
    error = lookup->error;
    return LookedUp::not_found;
  }
  ip = address_text(lookup->address);
  return LookedUp::found;
}

DiscoveryOutcome discover_named(const DiscoveryOptions& options, const PingCheck& ping) {
  using Kind = DiscoveryOutcome::Kind;
  using Step = DiscoveryOutcome::Step;
  std::string ip;
  std::string error;
  switch (look_up(options.named_host, ip, error)) {
    case LookedUp::found:
      break;
    case LookedUp::not_found: {
      DiscoveryOutcome result = outcome(options, Kind::not_found, Step::name_unresolved);
      result.reason = std::move(error);
      return result;
    }
    case LookedUp::not_started:
      return discovery_not_started(options, std::move(error));
  }
  std::string why_not;
  const bool answered = ping ? ping(ip, why_not) : http_ping(ip, options.http_port, &why_not);
  if (!answered) {
    DiscoveryOutcome result = outcome(options, Kind::not_found, Step::named_no_answer);
    result.replied_from = std::move(ip);
    result.reason = std::move(why_not);
    return result;
  }
  DiscoveryOutcome result = outcome(options, Kind::online, Step::found);
  result.ip = std::move(ip);
  return result;
}

}  // namespace

DiscoveryOutcome discover(const DiscoveryOptions& options, const PingCheck& ping) {
  using Kind = DiscoveryOutcome::Kind;
  using Step = DiscoveryOutcome::Step;
  try {
    // With a named host the probe is not tried at all, not even when the name fails.
    if (!options.named_host.empty()) return discover_named(options, ping);
    auto listened = listen_for_device(options);
    if (auto* failure = std::get_if<StepFailure>(&listened)) {
      DiscoveryOutcome result = outcome(options, Kind::discovery_error, failure->step);
      result.reason = std::move(failure->reason);
      return result;
    }
    Heard& heard = std::get<Heard>(listened);
    // An empty address means the window passed without a match. The other datagrams are passed on
    // only in this case, the one where detail() mentions them.
    if (heard.device.empty()) {
      DiscoveryOutcome result = outcome(options, Kind::not_found, Step::no_reply);
      result.other_datagrams = heard.others;
      result.first_other = std::move(heard.first_other);
      result.receive_buffer = heard.receive_buffer;
      return result;
    }
    std::string why_not;
    // The UDP reply alone is not enough: the device must also answer over HTTP at the address the
    // reply came from.
    const bool answered = ping ? ping(heard.device, why_not) : http_ping(heard.device, options.http_port, &why_not);
    if (!answered) {
      DiscoveryOutcome result = outcome(options, Kind::not_found, Step::ping_failed);
      result.replied_from = std::move(heard.device);
      result.reason = std::move(why_not);
      result.receive_buffer = heard.receive_buffer;
      return result;
    }
    DiscoveryOutcome result = outcome(options, Kind::online, Step::found);
    result.ip = std::move(heard.device);
    result.receive_buffer = heard.receive_buffer;
    return result;
  } catch (const std::exception& e) {
    DiscoveryOutcome result = outcome(options, Kind::discovery_error, Step::unexpected);
    result.reason = e.what();
    return result;
  } catch (...) {
    return outcome(options, Kind::discovery_error, Step::unexpected);
  }
}

// Gives a run that never began the same form as one that failed, so detail() can word both.
DiscoveryOutcome discovery_not_started(const DiscoveryOptions& options, std::string reason) {
  DiscoveryOutcome result =
      outcome(options, DiscoveryOutcome::Kind::discovery_error, DiscoveryOutcome::Step::start_worker);
  result.reason = std::move(reason);
  return result;
}

bool is_device_reply(std::string_view received, std::size_t datagram_size, int source_family) {
  // Both lengths matter: `received` may be cut to the receiver's buffer, so the real size is
  // compared as well. A reply with one extra byte at its end is refused. The family must be IPv4
  // because the caller then reads the sender as an IPv4 address.
  return datagram_size == DISCOVERY_REPLY.size() && received == DISCOVERY_REPLY && source_family == AF_INET;
}

bool http_ping(const std::string& ip, std::uint16_t http_port, std::string* why_not) {
  try {
    const CallResult answer = ping(Endpoint{.ip = ip, .port = http_port}, PING_TIMEOUT);
    // `why_not` may be null, and it is left as it was when the ping succeeds.
    if (!answer.ok() && why_not != nullptr) *why_not = ping_failure(answer);
    return answer.ok();
  } catch (const std::exception& e) {
    // An exception counts as a failed ping, so it does not end the discovery as an unexpected
    // error.
    if (why_not != nullptr) *why_not = e.what();
  } catch (...) {
  }
  return false;
}

std::string DiscoveryOutcome::detail() const {
  const std::string within = "on UDP port " + std::to_string(discovery_port) + " within " +
                             ::qvg::detail::seconds_text(window) + " s";
  switch (step) {
    case Step::found: {
      // Eight characters and the closing null fit easily; the text stays empty when the local time
      // cannot be had.
      char clock[16] = "";
      if (const auto local = ::qvg::detail::local_time(std::chrono::system_clock::to_time_t(ended_at))) {
        std::strftime(clock, sizeof clock, "%H:%M:%S", &*local);
      }
      if (!named_host.empty()) {
        // The name is added only if it differs from the address, so a host given as a number is
        // not printed twice.
        return "VARDEK at " + ip + ", named on the command line" +
               (named_host != ip ? " as " + named_host : std::string()) + ", found at " + clock;
      }
      return "VARDEK at " + ip + ", found at " + clock;
    }
    case Step::name_unresolved:
      return "Cannot find the address of " + named_host + ", named on the command line: " + reason;
    case Step::named_no_answer:
      return "No answer from " + replied_from + (named_host != replied_from ? " (" + named_host + ")" : std::string()) +
             ", named on the command line: " + reason;
    case Step::no_reply: {
      std::string line = "No answer to the probe " + within;
      if (other_datagrams == 0) return line;
      // Opens a bracket that the return below closes, with or without a sender in between: three
      // others and no known sender give " (3 other datagrams came)".
      line += other_datagrams == 1 ? " (1 other datagram came"
                                   : " (" + std::to_string(other_datagrams) + " other datagrams came";
      if (!first_other.empty()) line += (other_datagrams == 1 ? ", from " : ", the first from ") + first_other;
      return line + ")";
    }
    case Step::ping_failed:
      return "A reply came from " + replied_from + ", but its ping failed: " + reason;
    case Step::start_worker:
      return "Cannot start the discovery: " + reason;
    case Step::open_socket:
      return "Cannot open the discovery socket: " + reason;
    case Step::enable_broadcast:
      return "Cannot allow broadcasts on the discovery socket: " + reason;
    case Step::set_time_out:
      return "Cannot set the discovery socket's time-out: " + reason;
    case Step::send_probe:
      return "Cannot send the probe: " + reason;
    case Step::receive:
      return "Cannot receive the answer to the probe: " + reason;
    case Step::read_sender:
      return "Cannot read the address the reply came from: " + reason;
    case Step::close_socket:
      return "Cannot close the discovery socket: " + reason;
    case Step::unexpected:
      // Leaves the switch for the general wording below, which copes with an empty reason, as
      // after an exception of unknown type.
      break;
  }
  return reason.empty() ? "Discovery failed" : "Discovery failed: " + reason;
}

}  // namespace qvg
