// A joined thread: the body runs on a thread of its own, which join() and
// the destructor wait for; a thread the system refused comes back as its
// message, the body never run and nothing held.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <system_error>
#include <thread>

#include "joined_thread.h"
#include "start_worker.h"

namespace qvg {
namespace {

using namespace std::chrono_literals;

const std::errc REFUSED = std::errc::resource_unavailable_try_again;

std::string refused_message() { return std::make_error_code(REFUSED).message(); }

// Long enough that a join which did not wait would come back before it ends.
void linger() { std::this_thread::sleep_for(100ms); }

TEST(JoinedThread, RunsTheBodyOnAThreadOfItsOwnAndJoinWaitsForItsEnd) {
  std::thread::id ran_on;
  std::atomic<bool> done{false};
  JoinedThread thread;
  EXPECT_FALSE(thread.joinable());
  ASSERT_EQ(thread.start([&] {
    ran_on = std::this_thread::get_id();
    linger();
    done = true;
  }),
            std::nullopt);
  EXPECT_TRUE(thread.joinable());

  thread.join();
  EXPECT_TRUE(done);
  EXPECT_NE(ran_on, std::thread::id());
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_FALSE(thread.joinable());
}

TEST(JoinedThread, JoinAgainOrWithoutAThreadDoesNothing) {
  JoinedThread never_started;
  never_started.join();
  EXPECT_FALSE(never_started.joinable());

  int runs = 0;
  JoinedThread thread;
  ASSERT_EQ(thread.start([&runs] { ++runs; }), std::nullopt);
  thread.join();
  thread.join();
  EXPECT_FALSE(thread.joinable());
  EXPECT_EQ(runs, 1);
}

TEST(JoinedThread, TheDestructorWaitsForTheThreadsEnd) {
  std::atomic<bool> done{false};
  {
    JoinedThread thread;
    ASSERT_EQ(thread.start([&done] {
      linger();
      done = true;
    }),
              std::nullopt);
  }
  EXPECT_TRUE(done);
}

TEST(JoinedThread, ASecondStartWaitsForTheFirstThreadsEnd) {
  std::atomic<bool> first_done{false};
  std::optional<bool> first_done_when_second_began;
  JoinedThread thread;
  ASSERT_EQ(thread.start([&first_done] {
    linger();
    first_done = true;
  }),
            std::nullopt);
  ASSERT_EQ(thread.start([&] { first_done_when_second_began = first_done.load(); }), std::nullopt);
  thread.join();
  EXPECT_EQ(first_done_when_second_began, true);
}

TEST(JoinedThread, ARefusedStartReportsWhyNeverRunsTheBodyAndHoldsNothing) {
  fail_joined_thread_start_for_tests(REFUSED);
  bool ran = false;
  JoinedThread thread;
  EXPECT_EQ(thread.start([&ran] { ran = true; }), refused_message());
  EXPECT_FALSE(thread.joinable());
  thread.join();
  EXPECT_FALSE(ran);

  // Only the one start fails.
  std::promise<void> done;
  auto later = done.get_future();
  EXPECT_EQ(thread.start([&done] { done.set_value(); }), std::nullopt);
  EXPECT_EQ(later.wait_for(10s), std::future_status::ready);
}

// The refusal can wait for a given number of starts, so that a test can
// refuse the second of two threads an object starts.
TEST(JoinedThread, ARefusalAfterSomeStartsTakesOnlyThatStart) {
  for (const unsigned starts_before : {0U, 1U, 3U}) {
    SCOPED_TRACE(starts_before);
    fail_joined_thread_start_for_tests(REFUSED, starts_before);
    for (unsigned start = 0; start <= starts_before + 1; ++start) {
      SCOPED_TRACE(start);
      bool ran = false;
      JoinedThread thread;
      const auto failure = thread.start([&ran] { ran = true; });
      thread.join();
      if (start == starts_before) {
        EXPECT_EQ(failure, refused_message());
        EXPECT_FALSE(ran);
      } else {
        EXPECT_EQ(failure, std::nullopt);
        EXPECT_TRUE(ran);
      }
    }
  }
}

// A refusal meant for a worker is never taken by a joined thread, nor the
// other way round.
TEST(JoinedThread, AWorkersRefusalAndAJoinedThreadsAreApart) {
  fail_next_worker_start_for_tests(REFUSED);
  JoinedThread thread;
  EXPECT_EQ(thread.start([] {}), std::nullopt);
  thread.join();
  EXPECT_EQ(start_worker([] {}), refused_message());

  fail_joined_thread_start_for_tests(REFUSED);
  std::promise<void> worked;
  auto worker_done = worked.get_future();
  EXPECT_EQ(start_worker([&worked] { worked.set_value(); }), std::nullopt);
  EXPECT_EQ(worker_done.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(thread.start([] {}), refused_message());
}

}  // namespace
}  // namespace qvg
