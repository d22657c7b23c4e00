// Starting a worker: the body runs on a thread of its own, or, when no
// thread can be had, never, with the failure's message coming back.
#include <gtest/gtest.h>

#include <future>
#include <system_error>
#include <thread>

#include "start_worker.h"

namespace qvg {
namespace {

using namespace std::chrono_literals;

TEST(StartWorker, RunsTheBodyOnAThreadOfItsOwn) {
  std::promise<std::thread::id> ran_on;
  auto id = ran_on.get_future();
  EXPECT_EQ(start_worker([&ran_on] { ran_on.set_value(std::this_thread::get_id()); }), std::nullopt);
  ASSERT_EQ(id.wait_for(10s), std::future_status::ready);
  EXPECT_NE(id.get(), std::this_thread::get_id());
}

TEST(StartWorker, AFailedStartReportsWhyAndNeverRunsTheBody) {
  fail_next_worker_start_for_tests(std::errc::resource_unavailable_try_again);
  bool ran = false;
  const auto failure = start_worker([&ran] { ran = true; });
  EXPECT_EQ(failure, std::make_error_code(std::errc::resource_unavailable_try_again).message());
  EXPECT_FALSE(ran);

  // Only the one start fails.
  std::promise<void> done;
  auto later = done.get_future();
  EXPECT_EQ(start_worker([&done] { done.set_value(); }), std::nullopt);
  EXPECT_EQ(later.wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace qvg
