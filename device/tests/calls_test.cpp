// The three small calls against the simulated device: what they send, how
// each kind of answer ends, the time-outs, and the cap on an answer's body.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <tuple>

#include "case_name.h"
#include "device_client.h"
#include "discovery.h"
#include "refusing_port.h"
#include "running_sim.h"

namespace qvg {
namespace {

using Kind = CallResult::Kind;
using sim::EndpointBehavior;
using std::chrono::milliseconds;
using Mode = EndpointBehavior::Mode;

// Uses the steady clock, so a change of the system's time during a test can't distort the measured
// wait.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One call under test: `method` and `path` are what the device must have recorded, and `run` makes
// the call with a time-out in seconds. `run` is a plain function pointer, so the lambdas in CALLS
// can't capture anything.
struct Call {
  const char* name;
  const char* method;
  std::string_view path;
  CallResult (*run)(const Endpoint&, double);
};

// Test names and failure output show the case by its name.
using testing::PrintTo;

// What the device does and how the call must end. The expected status and body aren't listed
// apart: they are read back from `behavior`.
struct Behavior {
  const char* name;
  EndpointBehavior behavior;
  Kind kind;
  const char* message_part;  // failures only
};

// Test names and failure output show the case by its name.

const Call CALLS[] = {
    {"ping", "GET", PING_PATH, [](const Endpoint& e, double t) { return ping(e, t); }},
    {"update", "POST", UPDATE_PATH, [](const Endpoint& e, double t) { return update_command(e, t); }},
    {"restart", "POST", RESTART_PATH, [](const Endpoint& e, double t) { return restart_command(e, t); }},
};

// Status 200 alone is no success: "busy" in the body makes it an error answer. Valid JSON that
// isn't an object, like the array, counts as a failed request instead.
const Behavior BEHAVIORS[] = {
    {"ok", {}, Kind::success, ""},
    {"server_error",
     {.mode = Mode::answer, .status = 500, .body = "disk on fire", .delay = {}},
     Kind::error_answer,
     ""},
    {"status_busy",
     {.mode = Mode::answer, .status = 200, .body = R"({"status": "busy"})", .delay = {}},
     Kind::error_answer,
     ""},
    {"array",
     {.mode = Mode::answer, .status = 200, .body = "[1, 2]", .delay = {}},
     Kind::request_failure,
     "is not a JSON object: the JSON reader found a JSON array"},
    {"closed",
     {.mode = Mode::close_connection, .status = 200, .body = {}, .delay = {}},
     Kind::request_failure,
     "closed the connection without a valid answer"},
};

// Three calls times five behaviors make 15 tests. GoogleTest builds a new fixture for each, so
// each device's list of requests starts empty.
class CallAgainstDevice : public ::testing::TestWithParam<std::tuple<Call, Behavior>> {
 protected:
  testing::RunningSim sim;
};

TEST_P(CallAgainstDevice, EndsAsExactlyOneOutcome) {
  const auto& [call, behavior] = GetParam();
  sim->set_behavior(call.path, behavior.behavior);

  const CallResult result = call.run(sim.endpoint(), 5.0);

  EXPECT_EQ(result.kind, behavior.kind) << result.message;
  // A failed request is told by its message, which must name the device's address and port. A
  // success or an error answer hands over status and body unchanged and leaves the message empty.
  if (behavior.kind == Kind::request_failure) {
    const std::string where = "127.0.0.1:" + std::to_string(sim.endpoint().port);
    EXPECT_NE(result.message.find(behavior.message_part), std::string::npos) << result.message;
    EXPECT_NE(result.message.find(where), std::string::npos) << result.message;
  } else {
    EXPECT_EQ(result.status, behavior.behavior.status);
    EXPECT_EQ(result.body, behavior.behavior.body);
    EXPECT_EQ(result.message, "");
  }

  const auto requests = sim->requests();
  ASSERT_EQ(requests.size(), 1U);  // made once, never retried
  EXPECT_EQ(requests[0].method, call.method);
  EXPECT_EQ(requests[0].path, call.path);
  // Wrapped in a string_view because == on two char pointers would compare addresses, not text. A
  // POST without a body must still state its length as 0 and not be sent in chunks; at() throws,
  // and so fails the test, when the header is absent.
  if (std::string_view(call.method) == "POST") {
    EXPECT_EQ(requests[0].headers.count("transfer-encoding"), 0U);
    EXPECT_EQ(requests[0].headers.at("content-length"), "0");
  }
}

INSTANTIATE_TEST_SUITE_P(Calls,
                         CallAgainstDevice,
                         ::testing::Combine(::testing::ValuesIn(CALLS), ::testing::ValuesIn(BEHAVIORS)),
                         [](const auto& p) {
                           // Joins the two names, as in "ping_server_error"; GoogleTest takes only
                           // letters, digits and underscores here.
                           return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param).name;
                         });

class TimeOut : public ::testing::Test {
 protected:
  testing::RunningSim sim;
};

TEST_F(TimeOut, ASilentDeviceEndsThePingAfterItsTimeOut) {
  sim->set_behavior(PING_PATH, {.mode = Mode::never_answer, .status = 200, .body = {}, .delay = {}});
  const auto start = std::chrono::steady_clock::now();

  // No time-out is passed, so this also pins the default, which the message shows as 1.5 s.
  const CallResult result = ping(sim.endpoint());

  const double took = seconds_since(start);
  EXPECT_EQ(result.kind, Kind::request_failure);
  EXPECT_EQ(result.message, "no answer from 127.0.0.1:" + std::to_string(sim.endpoint().port) + " within 1.5 s");
  // The bounds leave 0.2 s below the 1.5 s and 2 s above it for a busy machine.
  EXPECT_GE(took, 1.3);
  EXPECT_LE(took, 3.5);
  std::string why_not;
  // This second ping waits out its own time-out, after `took` was measured. http_ping must give
  // the same words through its pointer as ping does in its result.
  EXPECT_FALSE(http_ping("127.0.0.1", sim.endpoint().port, &why_not));
  EXPECT_EQ(why_not, result.message);
}

TEST_F(TimeOut, AnAnswerWithinTheTimeOutIsTaken) {
  // The device answers after 0.7 s, less than half of the 1.5 s allowed.
  sim->set_behavior(PING_PATH,
                    {.mode = Mode::answer, .status = 200, .body = R"({"status": "ok"})", .delay = milliseconds(700)});
  EXPECT_TRUE(ping(sim.endpoint(), 1.5).ok());
}

TEST(RefusedConnection, EndsAtOnce) {
  // Has to live through both pings below, as they rely on its port refusing them.
  const testing::RefusingPort closed;
  const auto start = std::chrono::steady_clock::now();

  const CallResult result = ping(Endpoint{.ip = "127.0.0.1", .port = closed.port()});

  // One second is less than the default time-out of 1.5 s, so a ping that waited for it instead of
  // ending at the refusal would fail here.
  EXPECT_LT(seconds_since(start), 1.0);
  EXPECT_EQ(result.kind, Kind::request_failure);
  EXPECT_EQ(result.message,
            "could not connect to 127.0.0.1:" + std::to_string(closed.port()) +
                ": connection refused or host unreachable");
  std::string why_not;
  EXPECT_FALSE(http_ping("127.0.0.1", closed.port(), &why_not));
  EXPECT_EQ(why_not, result.message);
}

// No simulated device runs here. The exact message is the evidence: a connection that was tried
// and failed would be reported in other words.
TEST(DeviceAddress, ThatIsNotAnIpv4AddressFailsWithoutARequest) {
  const CallResult result = restart_command(Endpoint{.ip = "vardek.local", .port = 5050});
  EXPECT_EQ(result.kind, Kind::request_failure);
  EXPECT_EQ(result.message, "\"vardek.local\" is not an IPv4 address");
}

// A JSON object of exactly `size` bytes whose "status" is "ok".
std::string ok_object_of_size(std::size_t size) {
  // The head has 22 bytes and the closing quote and brace have 2, so a `size` of 30 gets 6 bytes
  // of padding. `size` must be at least 24: below that the unsigned subtraction wraps around to a
  // huge count.
  const std::string head = R"({"status":"ok","pad":")";
  return head + std::string(size - head.size() - 2, 'x') + "\"}";
}

// `body` is what the device sends, whole; the test works out from it what the client may keep.
struct CapCase {
  const char* name;
  int status;
  std::string body;
  Kind kind;
};

// Test names and failure output show the case by its name.

class AnswerBodyCap : public ::testing::TestWithParam<CapCase> {
 protected:
  testing::RunningSim sim;
};

TEST_P(AnswerBodyCap, KeepsAtMostOneMebibyte) {
  const CapCase& c = GetParam();
  sim->set_behavior(PING_PATH, {.mode = Mode::answer, .status = c.status, .body = c.body, .delay = {}});

  const CallResult result = ping(sim.endpoint(), 5.0);

  EXPECT_EQ(result.kind, c.kind) << result.message;
  // substr() returns the whole text when it is shorter than the count, so this one line covers
  // both whole and cut bodies.
  EXPECT_EQ(result.body, c.body.substr(0, MAX_ANSWER_BODY));
  // Only a cut answer that then fails as JSON gets this message. The error page is cut as well,
  // but its status 500 already decides the outcome, so it stays an error answer with the first
  // part of its body.
  if (c.body.size() > MAX_ANSWER_BODY && c.kind == Kind::request_failure) {
    EXPECT_EQ(result.message,
              "the answer from 127.0.0.1:" + std::to_string(sim.endpoint().port) +
                  " sent more than 1 MiB; cut there, it is not a JSON object");
  }
}

// The first two bodies stand on either side of the limit: at the cap the object arrives whole, and
// one byte more costs it the closing brace.
INSTANTIATE_TEST_SUITE_P(
    Bodies,
    AnswerBodyCap,
    ::testing::Values(
        CapCase{"ok_object_of_exactly_the_cap", 200, ok_object_of_size(MAX_ANSWER_BODY), Kind::success},
        // Cut, the object is no longer JSON.
        CapCase{"ok_object_past_the_cap", 200, ok_object_of_size(MAX_ANSWER_BODY + 1), Kind::request_failure},
        CapCase{"error_page_of_eight_mebibytes", 500, std::string(8 * MAX_ANSWER_BODY, 'e'), Kind::error_answer}),
    testing::CaseName());

}  // namespace
}  // namespace qvg
