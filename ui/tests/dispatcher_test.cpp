#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>

#include "gui_dispatcher.h"
#include "threads.h"
#include "wait.h"

namespace qvg {
namespace {

using namespace std::chrono_literals;
using testing::wait_until;

// Keeps the GUI thread away from its event queue for `busy`.
void block_gui_thread(std::chrono::milliseconds busy) { std::this_thread::sleep_for(busy); }

TEST(GuiDispatcher, RunsAtOnceOnTheGuiThread) {
  auto dispatcher = GuiDispatcher::create();
  bool ran = false;
  EXPECT_TRUE(dispatcher->apply([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST(GuiDispatcher, KeepsEachWorkersOrderAndAppliesEveryChangeOnceUnderLoad) {
  auto dispatcher = GuiDispatcher::create();
  constexpr int WORKERS = 4;
  constexpr int CHANGES = 10'000;
  std::vector<std::vector<int>> seen(WORKERS);  // written on the GUI thread only
  std::atomic<int> finished = 0;
  std::vector<std::thread> workers;
  for (int w = 0; w < WORKERS; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < CHANGES; ++i) {
        ASSERT_TRUE(dispatcher->apply([&, w, i] { seen[static_cast<std::size_t>(w)].push_back(i); }));
      }
      ++finished;
    });
  }
  // Now and then the GUI thread is busy elsewhere, as with a find or a
  // restart, while the workers keep handing over.
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  for (int round = 1; finished < WORKERS && std::chrono::steady_clock::now() < deadline; ++round) {
    if (round % 500 == 0) block_gui_thread(5ms);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  const bool all_finished = finished == WORKERS;
  if (!all_finished) dispatcher->close();  // releases the workers, so they can be joined
  for (auto& worker : workers) worker.join();
  ASSERT_TRUE(all_finished) << "the workers did not finish in time";
  for (const auto& changes : seen) {
    ASSERT_EQ(changes.size(), static_cast<std::size_t>(CHANGES));
    for (int i = 0; i < CHANGES; ++i) ASSERT_EQ(changes[static_cast<std::size_t>(i)], i);
  }
}

TEST(GuiDispatcher, WorkerWaitsWhileTheGuiThreadIsBusyAndResumesWhereItStopped) {
  auto dispatcher = GuiDispatcher::create();
  std::vector<int> shown;  // GUI thread only
  std::atomic<int> handed_over = 0;
  std::atomic<bool> stop = false;
  std::thread worker([&] {
    for (int i = 1; !stop; ++i) {
      if (!dispatcher->apply([&, i] { shown.push_back(i); })) return;
      handed_over = i;
    }
  });
  ASSERT_TRUE(wait_until([&] { return handed_over >= 5; }));

  // While the GUI thread applies nothing, the worker gets no further than
  // the one change it is waiting on.
  const int before = handed_over;
  block_gui_thread(300ms);
  EXPECT_LE(handed_over - before, 1);

  ASSERT_TRUE(wait_until([&] { return handed_over >= before + 5; }));
  stop = true;
  ASSERT_TRUE(wait_until([&] { return handed_over > 0 && !shown.empty() && shown.back() == handed_over; }));
  dispatcher->close();
  worker.join();
  for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], static_cast<int>(i) + 1);
}

TEST(GuiDispatcher, ChangeHandedOverBeforeTheLoopRunsIsAppliedOnceItRuns) {
  auto dispatcher = GuiDispatcher::create();
  bool applied = false;
  std::atomic<bool> returned = false;
  std::thread worker([&] {
    EXPECT_TRUE(dispatcher->apply([&] { applied = true; }));
    returned = true;
  });
  block_gui_thread(100ms);
  EXPECT_FALSE(applied);
  EXPECT_FALSE(returned);
  EXPECT_TRUE(wait_until([&] { return returned.load(); }));
  EXPECT_TRUE(applied);
  worker.join();
}

TEST(GuiDispatcher, AfterCloseNothingIsAppliedAndWaitingWorkersAreReleased) {
  auto dispatcher = GuiDispatcher::create();
  bool applied = false;
  std::atomic<int> result = -1;
  std::thread worker([&] { result = dispatcher->apply([&] { applied = true; }) ? 1 : 0; });
  block_gui_thread(100ms);  // the change now waits in the event queue
  ASSERT_EQ(result, -1);

  dispatcher->close();
  worker.join();  // released without the GUI thread applying anything
  EXPECT_EQ(result, 0);
  QCoreApplication::processEvents();
  EXPECT_FALSE(applied);

  std::thread late([&] { result = dispatcher->apply([&] { applied = true; }) ? 1 : 0; });
  late.join();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(dispatcher->apply([&] { applied = true; }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(applied);
}

TEST(GuiDispatcher, ChangeThatRanBeforeTheCloseCountsAsApplied) {
  // The window closes while the worker still waits to hear that its change
  // ran: the change did run, so the worker is told so.
  auto dispatcher = GuiDispatcher::create();
  int runs = 0;
  std::atomic<int> result = -1;
  std::thread worker([&] {
    result = dispatcher->apply([&] {
      ++runs;
      dispatcher->close();
    })
                 ? 1
                 : 0;
  });
  ASSERT_TRUE(wait_until([&] { return result != -1; }));
  worker.join();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(result, 1);

  std::thread late([&] { result = dispatcher->apply([&] { ++runs; }) ? 1 : 0; });
  late.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(runs, 1);
}

// A worker that hands changes over stays a thread of its own: Qt doesn't
// take it in. Windows' Qt watches each thread it has taken in from a thread
// of its own, started right then, and frees the thread's data there once it
// has ended, which can be in the middle of the program's exit: a crash or a
// hang there now and then.
TEST(GuiDispatcher, AWorkerThatHandsOverIsNotTakenInAsAThreadOfQts) {
#ifndef _WIN32
  GTEST_SKIP() << "only Windows' Qt watches the threads it takes in with a thread of its own";
#endif
  auto dispatcher = GuiDispatcher::create();
  std::atomic<std::size_t> before = 0;
  std::atomic<std::size_t> after = 0;
  std::atomic<bool> applied = false;
  std::thread worker([&] {
    before = testing::thread_count();
    applied = dispatcher->apply([] {});
    after = testing::thread_count();
  });
  ASSERT_TRUE(wait_until([&] { return applied.load(); }));
  worker.join();
  EXPECT_EQ(after, before);
}

TEST(GuiDispatcher, WorkerOutlivingTheContextTouchesNothingOnceClosed) {
  // At exit the window closes the dispatcher, then the application object
  // goes; a worker that hands over afterwards must not reach for it.
  auto context = std::make_unique<QObject>();
  auto dispatcher = GuiDispatcher::create(context.get());
  dispatcher->close();
  context.reset();
  bool applied = false;
  std::atomic<int> result = -1;
  std::thread worker([&] { result = dispatcher->apply([&] { applied = true; }) ? 1 : 0; });
  worker.join();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(applied);
}

}  // namespace
}  // namespace qvg
