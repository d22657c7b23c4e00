// The hand-over on every system, through the real socket (a named pipe on
// Windows): names from several scripts, handed over by a later start, reach
// the running copy unchanged and name the files on the file system, which on
// Windows means UTF-16, never the ANSI code page.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <QCoreApplication>

#include "hand_over_server.h"
#include "running_copy.h"
#include "scratch_dir.h"
#include "utf8_path.h"
#include "wait.h"
#include "waiting_files.h"

namespace qvg {
namespace {

using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

// A place of the test's own: Windows names its lock and pipe, Unix has them
// in a private folder.
RunningCopyPlace test_place(const testing::ScratchDir& folder) {
#ifdef _WIN32
  (void)folder;
  const std::string name = "qvg-hand-over-test-" + std::to_string(QCoreApplication::applicationPid());
  return {"Local\\" + name, name};
#else
  return {to_utf8(folder.path() / "lock"), to_utf8(folder.path() / "socket")};
#endif
}

TEST(HandOverTest, NamesFromEveryScriptArriveAndNameTheirFiles) {
  testing::ScratchDir files, place_folder;
  const RunningCopyPlace place = test_place(place_folder);
  Strings paths;
  for (const char* name : {"Björk – Jóga.flac", "日本語.mp3", "Ελληνικά.ogg", "with space.mp3"}) {
    paths.push_back(to_utf8(files.make_file(name, 10)));
  }
  StartRole running = choose_role(place, {});
  ASSERT_EQ(running.role, StartRole::Role::running_copy);
  std::vector<Strings> messages;
  HandOverServer server([&](Strings received, std::string) { messages.push_back(std::move(received)); });
  ASSERT_TRUE(server.listen(place.socket_path));

  std::optional<StartRole> later;
  std::atomic<bool> ended{false};
  // On a thread of its own, so that this one's events serve the copy.
  std::thread start([&] {
    later = choose_role(place, paths);
    ended = true;
  });
  const bool in_time = testing::wait_until([&] { return ended.load(); }, 20s);
  start.join();
  ASSERT_TRUE(in_time);
  EXPECT_EQ(later->role, StartRole::Role::handed_over);
  ASSERT_EQ(messages, std::vector<Strings>{paths});

  WaitingFiles waiting;
  waiting.set_online(true);
  EXPECT_EQ(waiting.arrive(messages.front()), paths);
}

}  // namespace
}  // namespace qvg
