// The answer's deadline against the simulated device: an answer that comes a
// byte or a line at a time, each wait short, ends every one of the four
// calls at its time-out counted from the sent request, whether it stalls the
// status line, the headers or the body; an answer that is slow but complete
// in time is still taken.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>

#include "case_name.h"
#include "device_client.h"
#include "files.h"
#include "running_sim.h"
#include "scratch_dir.h"

namespace qvg {
namespace {

using Kind = CallResult::Kind;
using Mode = sim::EndpointBehavior::Mode;
using std::chrono::milliseconds;

struct DeadlineCall {
  const char* name;
  std::string_view path;
  CallResult (*run)(const Endpoint&, const std::filesystem::path& file, double timeout);
};

// Test names and failure output show the case by its name.
using testing::PrintTo;

const DeadlineCall CALLS[] = {
    {"ping", PING_PATH, [](const Endpoint& e, const std::filesystem::path&, double t) { return ping(e, t); }},
    {"upload",
     UPLOAD_PATH,
     [](const Endpoint& e, const std::filesystem::path& f, double t) { return upload_file(e, f, "a.mp3", t); }},
    {"update",
     UPDATE_PATH,
     [](const Endpoint& e, const std::filesystem::path&, double t) { return update_command(e, t); }},
    {"restart",
     RESTART_PATH,
     [](const Endpoint& e, const std::filesystem::path&, double t) { return restart_command(e, t); }},
};

const std::string OK_BODY = R"({"status": "ok"})";

sim::EndpointBehavior paced(Mode mode, milliseconds interval, bool endless = false) {
  return {.mode = mode, .status = 200, .body = OK_BODY, .delay = {}, .trickle_interval = interval, .endless = endless};
}

struct Pace {
  const char* name;
  sim::EndpointBehavior behavior;
  double timeout;  // short, so the table stays fast; each single wait is far shorter still
  Kind kind;
};

// Test names and failure output show the case by its name.

const Pace PACES[] = {
    // 106 bytes at 100 ms: the status line is not through at the deadline.
    {"trickle", paced(Mode::trickle, milliseconds(100)), 0.6, Kind::request_failure},
    // The head's 70 bytes in about 0.3 s, then a body without end.
    {"trickle_endless", paced(Mode::trickle, milliseconds(4), true), 0.6, Kind::request_failure},
    {"headers_never_end", paced(Mode::headers_never_end, milliseconds(100)), 0.6, Kind::request_failure},
    // The head at once, then one-byte chunks without end.
    {"chunked_never_ends", paced(Mode::chunked_never_ends, milliseconds(100)), 0.6, Kind::request_failure},
    // 106 bytes at 5 ms, each on its own: done in about 0.55 s.
    {"trickle_in_time", paced(Mode::trickle, milliseconds(5)), 2.0, Kind::success},
};

class AnswerDeadline : public ::testing::TestWithParam<std::tuple<DeadlineCall, Pace>> {
 protected:
  testing::ScratchDir _local;
  testing::RunningSim sim;
};

TEST_P(AnswerDeadline, EndsTheCallAtItsTimeOut) {
  const auto& [call, pace] = GetParam();
  sim->set_behavior(call.path, pace.behavior);
  const auto file = _local.path() / "a.mp3";
  testing::write_file(file, "some audio");
  const auto start = std::chrono::steady_clock::now();

  const CallResult result = call.run(sim.endpoint(), file, pace.timeout);

  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  RecordProperty("seconds", std::to_string(took.count()));
  EXPECT_EQ(result.kind, pace.kind) << result.message;
  if (pace.kind == Kind::request_failure) {
    EXPECT_EQ(result.message,
              "127.0.0.1:" + std::to_string(sim.endpoint().port) + " did not finish its answer within 0.6 s");
    EXPECT_GE(took.count(), pace.timeout);  // never before its time-out
  } else {
    EXPECT_EQ(result.body, OK_BODY);
  }
  EXPECT_LT(took.count(), pace.timeout + 2.0);
  const auto requests = sim->requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].path, call.path);
}

INSTANTIATE_TEST_SUITE_P(Calls,
                         AnswerDeadline,
                         ::testing::Combine(::testing::ValuesIn(CALLS), ::testing::ValuesIn(PACES)),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param).name;
                         });

}  // namespace
}  // namespace qvg
