// The update worker on its own, against the simulated device, with a view
// that records what it is told and can play a window that has gone away.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "case_name.h"
#include "protocol.h"
#include "running_sim.h"
#include "update_worker.h"

namespace qvg {
namespace {

using Clock = std::chrono::steady_clock;

struct Call {
  enum class Kind {
    info,
    percent,
    done,
  };
  Kind kind;
  std::string info;
  double percent = 0;
  Clock::time_point at;
};

// Answers true to the first `accepted` calls, then false to every later one,
// as the tab's view does once the window is gone.
class FakeView final : public UpdateView {
 public:
  explicit FakeView(std::size_t accepted = SIZE_MAX) : _accepted(accepted) {}

  bool set_info(const std::string& text) override { return record({Call::Kind::info, text, 0, Clock::now()}); }
  bool set_percent(double value) override { return record({Call::Kind::percent, {}, value, Clock::now()}); }
  bool mark_done() override { return record({Call::Kind::done, {}, 0, Clock::now()}); }

  std::vector<Call> calls() const {
    std::lock_guard lock(_mutex);
    return _calls;
  }

 private:
  bool record(Call call) {
    std::lock_guard lock(_mutex);
    _calls.push_back(std::move(call));
    return _calls.size() <= _accepted;
  }

  mutable std::mutex _mutex;
  std::size_t _accepted;
  std::vector<Call> _calls;
};

class UpdateWorkerTest : public ::testing::Test {
 protected:
  UpdateRun run() const { return UpdateRun{Endpoint{"127.0.0.1", device.http_port()}, 5.0}; }

  std::size_t update_requests() const {
    std::size_t count = 0;
    for (const auto& request : device.requests())
      if (request.method == "POST" && request.path == UPDATE_PATH) ++count;
    return count;
  }

  testing::RunningSim running;
  sim::SimDevice& device = running.device();
};

TEST_F(UpdateWorkerTest, AcceptedUpdateStepsThroughEveryStageWithAPauseAfterEachStep) {
  FakeView view;
  const auto started = Clock::now();
  run_update(run(), view);
  const auto ended = Clock::now();

  struct Stage {
    const char* info;
    int target;
  };
  const Stage stages[] = {
      {"Downloading package…", 25},
      {"Removing old files…", 45},
      {"Extracting new files…", 75},
      {"Cleaning up…", 90},
      {"Done.", 100},
  };
  const std::vector<Call> calls = view.calls();
  ASSERT_EQ(calls.size(), 5u + 100u + 1u);
  std::size_t at = 0;
  int percent = 0;
  for (const Stage& stage : stages) {
    ASSERT_EQ(calls[at].kind, Call::Kind::info) << "call " << at;
    EXPECT_EQ(calls[at].info, stage.info);
    ++at;
    while (percent < stage.target) {
      ++percent;
      ASSERT_EQ(calls[at].kind, Call::Kind::percent) << "call " << at;
      EXPECT_EQ(calls[at].percent, percent);
      ++at;
    }
  }
  EXPECT_EQ(calls[at].kind, Call::Kind::done);

  // No step comes before its place on the schedule, which starts after the
  // command's answer: step k's percentage k - 1 step times after the call
  // at the earliest, the mark after the last step 100 step times after it.
  int steps_before = 0;
  for (const Call& call : calls) {
    if (call.kind == Call::Kind::info) continue;
    EXPECT_GE(call.at - started, steps_before * UPDATE_STEP_TIME) << "step " << steps_before + 1;
    ++steps_before;
  }
  EXPECT_EQ(steps_before, 101);
  EXPECT_GE(ended - started, std::chrono::seconds(2));
  EXPECT_EQ(update_requests(), 1u);
}

// A window that goes away mid-run: the worker stops at the first refused
// hand-off and hands nothing over after it.
struct GoneCase {
  const char* name;
  sim::EndpointBehavior answer;
  std::size_t accepted;  // hand-offs that still reach the window
};

using testing::PrintTo;

class WorkerWindowGone : public UpdateWorkerTest, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(WorkerWindowGone, StopsAtTheFirstRefusedHandOff) {
  device.set_behavior(UPDATE_PATH, GetParam().answer);
  FakeView view(GetParam().accepted);
  run_update(run(), view);
  EXPECT_EQ(view.calls().size(), GetParam().accepted + 1);
  EXPECT_EQ(update_requests(), 1u);
}

const sim::EndpointBehavior ACCEPTED{};

INSTANTIATE_TEST_SUITE_P(
    UpdateWorker,
    WorkerWindowGone,
    ::testing::Values(
        GoneCase{"at_the_first_stage_text", ACCEPTED, 0},
        GoneCase{"at_step_30", ACCEPTED, 1 + 25 + 1 + 4},
        GoneCase{"at_the_error_line", sim::EndpointBehavior{sim::EndpointBehavior::Mode::answer, 500, "down", {}}, 0}),
    testing::CaseName());

}  // namespace
}  // namespace qvg
