// What the system tells of this process, as the tests, benchmarks and the
// test probe read it.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#ifdef __linux__
#include <pthread.h>
#endif

#include "process_figures.h"

namespace qvg::testing {
namespace {

bool listed(std::uint64_t id) {
  const std::vector<std::uint64_t> ids = listed_threads();
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Compares readings before, during and after a 64 MiB block. The block is 65536 KiB and the checks
// ask for 49152, which leaves 16 MiB of room for other memory given back meanwhile.
TEST(ProcessFigures, ResidentMemoryGrowsWithWhatIsTouchedAndThePeakKeepsIt) {
  const long before = resident_kib();
  ASSERT_GT(before, 0);
  constexpr std::size_t size = 64 * 1024 * 1024;
  {
    auto block = std::make_unique<unsigned char[]>(size);
    // Memory counts as resident once its pages are touched, so the whole block is written.
    std::fill_n(block.get(), size, static_cast<unsigned char>(1));
    const long touched = resident_kib();
    EXPECT_GE(touched - before, 48 * 1024) << "64 MiB touched";
    EXPECT_GE(peak_resident_kib(), touched);
    // Keeps the block alive and its writes done until here.
    EXPECT_EQ(block[size - 1], 1);
  }
  // The block is freed by now, so this holds through the peak and not through current use.
  EXPECT_GE(peak_resident_kib() - before, 48 * 1024) << "the peak remembers the block";
}

TEST(ProcessFigures, APeakResetStartsFromWhatIsResidentNow) {
#ifndef __linux__
  GTEST_SKIP() << "only Linux resets a process's peak";
#endif
  {
    constexpr std::size_t size = 64 * 1024 * 1024;
    auto block = std::make_unique<unsigned char[]>(size);
    std::fill_n(block.get(), size, static_cast<unsigned char>(1));
    EXPECT_EQ(block[size - 1], 1);
  }
  // Reset after the block is gone: a peak that still remembered it would stand far more than 16
  // MiB above the resident size.
  ASSERT_TRUE(reset_peak_resident());
  // Memory others allocate meanwhile (GoogleTest's own) may add a little.
  EXPECT_LT(peak_resident_kib() - resident_kib(), 16 * 1024);
}

// The second thread publishes its id and then stays parked until `done`, so the checks in between
// look at a thread that is certainly running.
TEST(ProcessFigures, AThreadIsListedWhileItRunsWithItsName) {
  EXPECT_TRUE(listed(current_thread_id()));
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t id = 0;
  bool done = false;
  std::thread thread([&] {
#ifdef __linux__
    ::pthread_setname_np(::pthread_self(), "qvg figures");
#endif
    std::unique_lock lock(mutex);
    // The name is set before the id is published, so whoever sees the id can rely on the name. 0
    // stands for "not published yet".
    id = current_thread_id();
    changed.notify_all();
    changed.wait(lock, [&] { return done; });
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return id != 0; });
  }
  EXPECT_NE(id, current_thread_id());
  EXPECT_TRUE(listed(id));
#ifdef __linux__
  // Linux allows a thread's name 15 characters; this one has 11.
  EXPECT_EQ(thread_name(id), "qvg figures");
#else
  // The name is set on Linux alone, so elsewhere an empty one is expected.
  EXPECT_EQ(thread_name(id), "");
#endif
  {
    std::lock_guard lock(mutex);
    // Changed under the mutex, so the thread can't check `done`, miss the notification and then
    // sleep for good.
    done = true;
  }
  changed.notify_all();
  thread.join();
  EXPECT_EQ(thread_name(0), "") << "no such thread";
}

}  // namespace
}  // namespace qvg::testing
