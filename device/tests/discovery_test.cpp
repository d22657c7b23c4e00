// Discovery against the simulated device on loopback: the probe is sent to
// the device's own discovery port instead of the broadcast address. And the
// test of a received datagram on its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "case_name.h"
#include "discovery.h"
#include "refusing_port.h"
#include "running_sim.h"
#include "sockets.h"
#include "system_message.h"
#include "time_zone.h"
#include "wine.h"

namespace qvg {
namespace {

using Kind = DiscoveryOutcome::Kind;
using Step = DiscoveryOutcome::Step;
using sim::DiscoveryDatagram;
using sim::EndpointBehavior;
using std::chrono::milliseconds;

DiscoveryDatagram datagram(std::string payload, int after_ms = 0, std::string from_ip = {}) {
  return {.payload = std::move(payload), .after_probe = milliseconds(after_ms), .from_ip = std::move(from_ip)};
}

const std::string REPLY(DISCOVERY_REPLY);

struct DiscoveryCase {
  const char* name;
  std::vector<DiscoveryDatagram> answers;
  double timeout;
  Kind kind;
  double at_least;  // seconds the run takes at least
  double below;     // and less than this
  int others;       // datagrams heard that were not the reply, when not found
};

// Test names and failure output show the case by its name.
using testing::PrintTo;

class Discovery : public ::testing::TestWithParam<DiscoveryCase> {
 protected:
  DiscoveryOptions options_for(testing::RunningSim& sim, double timeout) const {
    return {.timeout = timeout,
            .target = "127.0.0.1",
            .discovery_port = sim.discovery_port(),
            .http_port = sim.endpoint().port};
  }
};

TEST_P(Discovery, EndsAsExpected) {
  const DiscoveryCase& c = GetParam();
  testing::RunningSim sim;
  sim->set_discovery_answers(c.answers);
  const auto start = std::chrono::steady_clock::now();

  const DiscoveryOutcome outcome = discover(options_for(sim, c.timeout));

  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(outcome.kind, c.kind);
  EXPECT_EQ(outcome.ip, c.kind == Kind::online ? "127.0.0.1" : "");
  EXPECT_GE(took.count(), c.at_least);
  EXPECT_LT(took.count(), c.below);
  ASSERT_EQ(sim->probes().size(), 1U);  // one probe, from an ephemeral port
  EXPECT_EQ(sim->probes()[0].source.rfind("127.0.0.1:", 0), 0U);
  // The ping follows a matching answer, and only one.
  EXPECT_EQ(sim->requests().size(), c.kind == Kind::online ? 1U : 0U);
  EXPECT_EQ(outcome.step, c.kind == Kind::online ? Step::found : Step::no_reply);
  if (c.kind == Kind::not_found) {
    EXPECT_EQ(outcome.other_datagrams, c.others);
    EXPECT_EQ(outcome.first_other, c.others > 0 ? "127.0.0.1" : "");
    EXPECT_EQ(outcome.window, c.timeout);
    EXPECT_EQ(outcome.discovery_port, sim.discovery_port());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers,
    Discovery,
    ::testing::Values(
        DiscoveryCase{"nothing_answers", {}, 0.5, Kind::not_found, 0.45, 1.0, 0},
        DiscoveryCase{"device_answers", {datagram(REPLY)}, 1.2, Kind::online, 0.0, 1.0, 0},
        DiscoveryCase{"late_answer_inside_the_window", {datagram(REPLY, 300)}, 1.2, Kind::online, 0.25, 1.0, 0},
        DiscoveryCase{"trailing_newline_is_no_match", {datagram(REPLY + "\n")}, 0.5, Kind::not_found, 0.45, 1.0, 1},
        DiscoveryCase{"terminator_is_no_match", {datagram(REPLY + '\0')}, 0.5, Kind::not_found, 0.45, 1.0, 1},
        DiscoveryCase{"prefix_is_no_match", {datagram(" " + REPLY)}, 0.5, Kind::not_found, 0.45, 1.0, 1},
        DiscoveryCase{"oversized_datagram_is_no_match",
                      {datagram(REPLY + std::string(1200, ' '))},
                      0.5,
                      Kind::not_found,
                      0.45,
                      1.0,
                      1},
        DiscoveryCase{"reply_after_non_matching_datagrams",
                      {datagram("garbage"), datagram(REPLY + "\r\n", 50), datagram(REPLY, 100)},
                      1.2,
                      Kind::online,
                      0.05,
                      1.0,
                      0},
        // Each datagram inside the window starts another full wait, so
        // listening goes on past the window but always ends before twice it.
        DiscoveryCase{"non_matching_datagrams_keep_listening",
                      {datagram("noise", 200), datagram("noise", 500), datagram("noise", 700)},
                      1.0,
                      Kind::not_found,
                      1.4,
                      2.0,
                      3},
        // A match that arrives after the window, in a wait begun inside it, counts.
        DiscoveryCase{"match_in_the_last_wait_counts",
                      {datagram("noise", 700), datagram(REPLY, 1300)},
                      1.0,
                      Kind::online,
                      1.2,
                      2.0,
                      0}),
    testing::CaseName());

struct ReplyCase {
  const char* name;
  std::string received;
  std::size_t datagram_size;
  int source_family;
  bool is_reply;
};

class DeviceReply : public ::testing::TestWithParam<ReplyCase> {};

// What no sender on loopback can produce: a datagram longer than what was
// kept of it, and a sender that is not IPv4.
TEST_P(DeviceReply, IsExactlyTheReplyFromAnIpv4Sender) {
  const ReplyCase& c = GetParam();
  EXPECT_EQ(is_device_reply(c.received, c.datagram_size, c.source_family), c.is_reply);
}

INSTANTIATE_TEST_SUITE_P(
    Datagrams,
    DeviceReply,
    ::testing::Values(
        ReplyCase{"reply", REPLY, REPLY.size(), AF_INET, true},
        ReplyCase{"longer_datagram_kept_only_up_to_the_reply", REPLY, REPLY.size() + 1, AF_INET, false},
        ReplyCase{"longer_datagram_cut_by_the_buffer", REPLY + std::string(1009, ' '), 4096, AF_INET, false},
        ReplyCase{"one_byte_short", REPLY.substr(0, REPLY.size() - 1), REPLY.size() - 1, AF_INET, false},
        ReplyCase{"other_case", "qel_vardek_here", REPLY.size(), AF_INET, false},
        ReplyCase{"the_probe", std::string(DISCOVERY_TOKEN), DISCOVERY_TOKEN.size(), AF_INET, false},
        ReplyCase{"empty", "", 0, AF_INET, false},
        ReplyCase{"from_ipv6", REPLY, REPLY.size(), AF_INET6, false},
        ReplyCase{"from_no_family", REPLY, REPLY.size(), AF_UNSPEC, false}),
    testing::CaseName());

// What the system grants a socket that asks for `requested` bytes of
// receive queue: Linux caps the request at net.core.rmem_max and reports
// twice what it took; Windows (and Wine) report the request.
int granted_receive_buffer(int requested) {
#ifdef _WIN32
  return requested;
#else
  std::ifstream cap_file("/proc/sys/net/core/rmem_max");
  long cap = 0;
  if (!(cap_file >> cap)) return -1;
  return 2 * static_cast<int>(std::min<long>(requested, cap));
#endif
}

// 5,000 stray datagrams at once, then the reply: sent faster than the run
// reads them, they wait in the socket's queue, which must hold them all.
// The window is far longer than the program's 1.2 s, so that what is tested
// is the queue and not how fast a busy machine reads: under Wine, with three
// more tests on the same wineserver, 5,000 receives took longer than 1.2 s
// (once, at a load of 20, longer than 4 s, and with two Windows suites at
// once on a loaded machine 4,779 receives took 10 s). A run that hears the
// reply ends at once, so the window costs only a run that fails.
TEST(DiscoveryFlood, FindsTheDeviceBehindFiveThousandStrayDatagrams) {
  testing::RunningSim sim;
  std::vector<DiscoveryDatagram> answers(5000, datagram("stray datagram, not the reply"));
  answers.push_back(datagram(REPLY));
  sim->set_discovery_answers(answers);

  const DiscoveryOutcome outcome = discover({.timeout = 40.0,
                                             .target = "127.0.0.1",
                                             .discovery_port = sim.discovery_port(),
                                             .http_port = sim.endpoint().port});

  EXPECT_EQ(outcome.kind, Kind::online) << outcome.detail();
  EXPECT_EQ(outcome.ip, "127.0.0.1");
  EXPECT_EQ(outcome.receive_buffer, granted_receive_buffer(DISCOVERY_RECEIVE_BUFFER));
}

TEST(DiscoveryReceiveBuffer, IsToldInEveryOutcomeThatOpenedTheSocket) {
  testing::RunningSim sim;
  const DiscoveryOptions options{
      .timeout = 0.3, .target = "127.0.0.1", .discovery_port = sim.discovery_port(), .http_port = sim.endpoint().port};
  const int granted = granted_receive_buffer(DISCOVERY_RECEIVE_BUFFER);
  // Not found: nothing answers.
  EXPECT_EQ(discover(options).receive_buffer, granted);
  // Not found: the ping fails.
  sim->set_discovery_answers({datagram(REPLY)});
  EXPECT_EQ(discover(options,
                     [](const std::string&, std::string& why) {
                       why = "refused";
                       return false;
                     })
                .receive_buffer,
            granted);
  // A run that never began has none.
  EXPECT_EQ(discovery_not_started(options, "no thread").receive_buffer, 0);
}

TEST(DiscoveryTwoDevices, TheFirstAnswerWinsAndOnlyItIsPinged) {
  if (testing::running_under_wine()) GTEST_SKIP() << testing::WINE_BINDS_UDP_OTHERWISE;
  for (const bool second_first : {true, false}) {
    SCOPED_TRACE(second_first ? "127.0.0.2 answers first" : "127.0.0.1 answers first");
    // Listening on every address, so the device can be pinged as either.
    testing::RunningSim sim(
        {.data_dir = {}, .bind_ip = "0.0.0.0", .http_port = 0, .discovery_port = 0, .receive_buffer = 0, .log = {}});
    sim->set_discovery_answers(
        {datagram(REPLY, second_first ? 0 : 150, "127.0.0.2"), datagram(REPLY, second_first ? 150 : 0, "127.0.0.1")});
    const std::string winner = second_first ? "127.0.0.2" : "127.0.0.1";

    const DiscoveryOutcome outcome = discover({.timeout = 1.2,
                                               .target = "127.0.0.1",
                                               .discovery_port = sim.discovery_port(),
                                               .http_port = sim.endpoint().port});

    EXPECT_EQ(outcome.kind, Kind::online);
    EXPECT_EQ(outcome.ip, winner);
    const auto requests = sim->requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].path, PING_PATH);
    EXPECT_EQ(requests[0].local_addr, winner);
  }
}

struct PingFailureCase {
  const char* name;
  EndpointBehavior ping;
  std::string reason;  // how it starts; "{where}" stands for the device's address and port
};

std::string with_where(std::string text, const std::string& where) {
  if (const auto at = text.find("{where}"); at != std::string::npos) text.replace(at, 7, where);
  return text;
}

// Test names and failure output show the case by its name.

class DiscoveryPingFails : public ::testing::TestWithParam<PingFailureCase> {};

TEST_P(DiscoveryPingFails, IsNotFoundNotAnError) {
  testing::RunningSim sim;
  sim->set_behavior(PING_PATH, GetParam().ping);

  const DiscoveryOutcome outcome = discover({.timeout = 0.5,
                                             .target = "127.0.0.1",
                                             .discovery_port = sim.discovery_port(),
                                             .http_port = sim.endpoint().port});

  EXPECT_EQ(outcome.kind, Kind::not_found);
  EXPECT_EQ(outcome.ip, "");
  EXPECT_EQ(sim->requests().size(), 1U);
  EXPECT_EQ(outcome.step, Step::ping_failed);
  EXPECT_EQ(outcome.replied_from, "127.0.0.1");
  const std::string where = "127.0.0.1:" + std::to_string(sim.endpoint().port);
  EXPECT_EQ(outcome.reason.rfind(with_where(GetParam().reason, where), 0), 0U) << outcome.reason;
}

INSTANTIATE_TEST_SUITE_P(
    Pings,
    DiscoveryPingFails,
    ::testing::Values(
        PingFailureCase{"error_answer",
                        {.mode = EndpointBehavior::Mode::answer, .status = 503, .body = "busy", .delay = {}},
                        "the device answered with status 503: busy"},
        PingFailureCase{"error_answer_without_body",
                        {.mode = EndpointBehavior::Mode::answer, .status = 404, .body = "", .delay = {}},
                        "the device answered with status 404 and no body"},
        // Quoted as one line, and cut.
        PingFailureCase{"long_error_answer_of_several_lines",
                        {.mode = EndpointBehavior::Mode::answer,
                         .status = 500,
                         .body = "out of\nmemory\r\n" + std::string(400, 'x'),
                         .delay = {}},
                        "the device answered with status 500: out of memory  " + std::string(185, 'x') + "…"},
        // Bytes that would not show as they are, as the answer's message shows them.
        PingFailureCase{"error_answer_not_readable",
                        {.mode = EndpointBehavior::Mode::answer,
                         .status = 500,
                         .body = "bad\xff"
                                 "\u2028"
                                 "\xc2\x85"
                                 "end",
                         .delay = {}},
                        "the device answered with status 500: bad\uFFFD\uFFFD\uFFFDend"},
        PingFailureCase{
            "status_not_ok",
            {.mode = EndpointBehavior::Mode::answer, .status = 200, .body = R"({"status": "updating"})", .delay = {}},
            R"(the device answered with status 200: {"status": "updating"})"},
        PingFailureCase{"not_a_json_object",
                        {.mode = EndpointBehavior::Mode::answer, .status = 200, .body = "pong", .delay = {}},
                        "the answer from {where} is not a JSON object: "},
        PingFailureCase{"connection_closed",
                        {.mode = EndpointBehavior::Mode::close_connection, .status = 200, .body = {}, .delay = {}},
                        "{where} closed the connection without a valid answer"}),
    testing::CaseName());

TEST(DiscoveryPingRefused, IsNotFound) {
  testing::RunningSim sim;
  const testing::RefusingPort closed;

  const DiscoveryOutcome outcome = discover(
      {.timeout = 0.5, .target = "127.0.0.1", .discovery_port = sim.discovery_port(), .http_port = closed.port()});

  EXPECT_EQ(outcome.kind, Kind::not_found);
  EXPECT_EQ(outcome.detail(),
            "A reply came from 127.0.0.1, but its ping failed: could not connect to 127.0.0.1:" +
                std::to_string(closed.port()) + ": connection refused or host unreachable");
}

// A device that sends its ping answer a byte at a time, without end, holds
// the run no longer than the ping's time-out.
TEST(DiscoveryPingTrickles, EndsWithinTheRunsBound) {
  testing::RunningSim sim;
  sim->set_behavior(PING_PATH,
                    {.mode = EndpointBehavior::Mode::chunked_never_ends,
                     .status = 200,
                     .body = R"({"status": "ok"})",
                     .delay = {},
                     .trickle_interval = milliseconds(100),
                     .endless = false});
  const auto start = std::chrono::steady_clock::now();

  const DiscoveryOutcome outcome = discover({.timeout = 0.5,
                                             .target = "127.0.0.1",
                                             .discovery_port = sim.discovery_port(),
                                             .http_port = sim.endpoint().port});

  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(outcome.kind, Kind::not_found);
  EXPECT_EQ(sim->requests().size(), 1U);
  // Listening under twice its window, then the ping's answer time.
  EXPECT_LT(took.count(), 2 * 0.5 + PING_TIMEOUT + 1.0);
}

struct UnsendableCase {
  const char* name;
  std::string target;
  std::uint16_t port;
  std::string detail;
};

// Test names and failure output show the case by its name.

class DiscoveryProbeUnsendable : public ::testing::TestWithParam<UnsendableCase> {};

TEST_P(DiscoveryProbeUnsendable, IsADiscoveryErrorAtOnce) {
  const auto start = std::chrono::steady_clock::now();

  const DiscoveryOutcome outcome = discover(
      {.timeout = 1.2, .target = GetParam().target, .discovery_port = GetParam().port, .http_port = HTTP_PORT});

  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(outcome.kind, Kind::discovery_error);
  EXPECT_EQ(outcome.ip, "");
  EXPECT_LT(took.count(), 0.5);  // no listening
  EXPECT_EQ(outcome.step, Step::send_probe);
  EXPECT_EQ(outcome.detail(), GetParam().detail);
}

INSTANTIATE_TEST_SUITE_P(Targets,
                         DiscoveryProbeUnsendable,
                         ::testing::Values(
                             // Linux refuses a datagram to port 0 as an invalid
                             // argument, and so does Wine.
                             UnsendableCase{"port_zero",
                                            std::string(DISCOVERY_BROADCAST),
                                            0,
                                            "Cannot send the probe: " + system_message(net::INVALID_ARGUMENT)},
                             UnsendableCase{"not_an_address",
                                            "vardek.local",
                                            DISCOVERY_PORT,
                                            R"(Cannot send the probe: "vardek.local" is not an IPv4 address)"}),
                         testing::CaseName());

// The line each outcome gives, from its step and fields alone. The clock
// reads in a zone three hours east of UTC, so a line in UTC would differ.
struct DetailCase {
  const char* name;
  DiscoveryOutcome outcome;
  std::string line;
};

DiscoveryOutcome made(Kind kind, Step step, std::string reason = {}) {
  DiscoveryOutcome outcome;
  outcome.kind = kind;
  outcome.step = step;
  outcome.reason = std::move(reason);
  outcome.ended_at = std::chrono::system_clock::from_time_t(1772362992);  // 2026-03-01 11:03:12 UTC
  return outcome;
}

DiscoveryOutcome failed(Step step, std::string reason = {}) {
  return made(Kind::discovery_error, step, std::move(reason));
}

DiscoveryOutcome found_at(std::string ip) {
  DiscoveryOutcome outcome = made(Kind::online, Step::found);
  outcome.ip = std::move(ip);
  return outcome;
}

DiscoveryOutcome unanswered(int others, std::string first_other, double window = 1.2) {
  DiscoveryOutcome outcome = made(Kind::not_found, Step::no_reply);
  outcome.other_datagrams = others;
  outcome.first_other = std::move(first_other);
  outcome.window = window;
  return outcome;
}

DiscoveryOutcome ping_failed(std::string from, std::string reason) {
  DiscoveryOutcome outcome = made(Kind::not_found, Step::ping_failed, std::move(reason));
  outcome.replied_from = std::move(from);
  return outcome;
}

// A step that failed for `reason`: the line says which, then why.
DetailCase step_failed(const char* name, Step step, const std::string& says, const std::string& reason) {
  return {name, failed(step, reason), says + ": " + reason};
}

class DiscoveryDetail : public ::testing::TestWithParam<DetailCase> {
 private:
  testing::TimeZone _zone{"XYZ-3"};
};

TEST_P(DiscoveryDetail, SaysWhatHappened) { EXPECT_EQ(GetParam().outcome.detail(), GetParam().line); }

INSTANTIATE_TEST_SUITE_P(
    Steps,
    DiscoveryDetail,
    ::testing::Values(
        DetailCase{"found", found_at("10.77.0.1"), "VARDEK at 10.77.0.1, found at 14:03:12"},
        DetailCase{"no_reply", unanswered(0, {}), "No answer to the probe on UDP port 50050 within 1.2 s"},
        DetailCase{"no_reply_short_window",
                   unanswered(0, {}, 0.05),
                   "No answer to the probe on UDP port 50050 within 0.05 s"},
        DetailCase{"no_reply_one_other",
                   unanswered(1, "10.0.0.9"),
                   "No answer to the probe on UDP port 50050 within 1.2 s (1 other datagram came, from 10.0.0.9)"},
        DetailCase{"no_reply_several_others",
                   unanswered(3, "10.0.0.9"),
                   "No answer to the probe on UDP port 50050 within 1.2 s (3 other datagrams came, the first from "
                   "10.0.0.9)"},
        DetailCase{
            "ping_failed",
            ping_failed("10.0.0.7", "could not connect to 10.0.0.7:5050: connection refused or host unreachable"),
            "A reply came from 10.0.0.7, but its ping failed: could not connect to 10.0.0.7:5050: connection "
            "refused or host unreachable"},
        step_failed("open_socket", Step::open_socket, "Cannot open the discovery socket", "Too many open files"),
        step_failed("enable_broadcast",
                    Step::enable_broadcast,
                    "Cannot allow broadcasts on the discovery socket",
                    "Permission denied"),
        step_failed("set_time_out",
                    Step::set_time_out,
                    "Cannot set the discovery socket's time-out",
                    "Invalid argument"),
        step_failed("send_probe", Step::send_probe, "Cannot send the probe", "Network is unreachable"),
        step_failed("receive", Step::receive, "Cannot receive the answer to the probe", "Connection refused"),
        step_failed("read_sender",
                    Step::read_sender,
                    "Cannot read the address the reply came from",
                    "No space left on device"),
        step_failed("close_socket", Step::close_socket, "Cannot close the discovery socket", "Input/output error"),
        step_failed("no_thread", Step::start_worker, "Cannot start the discovery", "Resource temporarily unavailable"),
        DetailCase{"unexpected", failed(Step::unexpected, "std::bad_alloc"), "Discovery failed: std::bad_alloc"},
        DetailCase{"unexpected_without_words", failed(Step::unexpected), "Discovery failed"}),
    testing::CaseName());

// The probe as it goes out for real: to the limited broadcast address, on the
// fixed ports. Only in a network namespace of this test's own, which the
// ctest entry qvg_device_broadcast makes, so it never meets another test.
TEST(BroadcastDiscovery, FindsTheDeviceOnTheFixedPorts) {
  if (std::getenv("QVG_OWN_NETWORK") == nullptr) {
    GTEST_SKIP() << "needs a network namespace of its own; ctest runs it as qvg_device_broadcast";
  }
  testing::RunningSim sim({.data_dir = {},
                           .bind_ip = "0.0.0.0",
                           .http_port = HTTP_PORT,
                           .discovery_port = DISCOVERY_PORT,
                           .receive_buffer = 0,
                           .log = {}});

  const DiscoveryOutcome outcome = discover();

  EXPECT_EQ(outcome.kind, Kind::online);
  // tools/private-lan's own address, the probe's source on its one network.
  EXPECT_EQ(outcome.ip, "10.77.0.1");
  EXPECT_EQ(outcome.detail().rfind("VARDEK at 10.77.0.1, found at ", 0), 0U) << outcome.detail();
  EXPECT_EQ(sim->probes().size(), 1U);
}

// A Windows program and the simulated device of the Linux build side by
// side, the way a Windows user meets a device on the LAN: found by the
// broadcast on the fixed ports, then each command. Only beside that device,
// which the ctest entry qvg_beside_linux_device_calls starts.
TEST(BesideALinuxDevice, FindsItAndItTakesEveryCommand) {
  if (std::getenv("QVG_LINUX_DEVICE") == nullptr) {
    GTEST_SKIP()
        << "needs the Linux build's simulated device beside it; ctest runs it as qvg_beside_linux_device_calls";
  }
  const DiscoveryOutcome outcome = discover();

  ASSERT_EQ(outcome.kind, Kind::online) << outcome.detail();
  EXPECT_EQ(outcome.ip, "10.77.0.1");
  const Endpoint device{.ip = outcome.ip, .port = HTTP_PORT};
  for (const auto call : {&ping, &update_command, &restart_command}) {
    const CallResult result = call(device, 5.0);
    EXPECT_TRUE(result.ok()) << result.message << result.body;
  }
}

}  // namespace
}  // namespace qvg
