// One window per user, through real local sockets: a later start hands its
// files over to the running copy and hears that they were taken, or takes
// the place of one that has ended, or says that they were not taken; the
// running copy reads only bounded, well-formed messages from whatever
// connects, answers them, closes the rest, lets connections beyond its
// limit wait their turn, and goes on.

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <QFile>
#include <QTimer>

#include "hand_over_message.h"
#include "launch_platform.h"
#include "message_of_size.h"
#include "scratch_dir.h"
#include "hand_over_server.h"
#include "loaded_libraries.h"
#include "running_copy.h"
#include "socket_test_support.h"
#include "unique_fd.h"
#include "wait.h"
#include "case_name.h"

namespace qvg {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::address_of;
using testing::connect_to;
using testing::RawClient;
using testing::running_copy_place_in;
using testing::ScratchDir;
using namespace std::string_literals;
using Strings = std::vector<std::string>;

class SingleInstanceTest : public ::testing::Test {
 protected:
  // A time limit that a loaded machine never reaches while a good client
  // writes, and that the clients that never finish still meet in seconds.
  void SetUp() override { start_server({3s, 4}); }

  void start_server(HandOverServer::Limits limits) {
    server.reset();
    server = std::make_unique<HandOverServer>(
        [this](Strings paths, std::string token) {
          messages.push_back(std::move(paths));
          tokens.push_back(std::move(token));
        },
        limits);
    ASSERT_TRUE(server->listen(socket()));
  }

  RunningCopyPlace place() const { return running_copy_place_in(folder.path()); }
  std::string socket() const { return place().socket_path; }

  // A well-formed message still gets through, and nothing is left open.
  void expect_still_serving() {
    const std::size_t before = messages.size();
    RawClient client(socket());
    ASSERT_TRUE(client.connected());
    client.write(encode_hand_over({"/m/after.mp3"}).value());
    EXPECT_TRUE(client.answered());
    ASSERT_TRUE(testing::wait_until([&] { return messages.size() == before + 1; }));
    EXPECT_EQ(messages.back(), Strings{"/m/after.mp3"});
    EXPECT_TRUE(testing::wait_until([&] { return server->clients() == 0; }));
  }

  ScratchDir folder;
  std::vector<Strings> messages;
  std::vector<std::string> tokens;
  std::unique_ptr<HandOverServer> server;
};

TEST_F(SingleInstanceTest, TakesAMessageWholeAndInOrderAndAnswersIt) {
  const Strings paths{"/m/Ünïcødé trąck.mp3", "/m/b.flac", "/m/a.mp3", "/m/a\xe9.mp3"};
  RawClient client(socket());
  ASSERT_TRUE(client.connected());
  client.write(encode_hand_over(paths).value());
  EXPECT_TRUE(client.answered()) << client.received();
  ASSERT_TRUE(testing::wait_until([&] { return !messages.empty(); }));
  EXPECT_EQ(messages, std::vector<Strings>{paths});
  EXPECT_TRUE(testing::wait_until([&] { return server->clients() == 0; }));
}

TEST_F(SingleInstanceTest, TakesNothingFromAStartThatEndedBeforeItsAnswer) {
  // Written whole and gone before the copy took the connection: that start
  // heard no answer and said its files were not taken.
  {
    RawClient gone(socket());
    ASSERT_TRUE(gone.connected());
    gone.write(encode_hand_over({"/m/gone.mp3"}).value());
    gone.close();
  }
  // Connections are served in turn: once the next one's message is in, the
  // first has been dealt with.
  expect_still_serving();
  EXPECT_EQ(messages, std::vector<Strings>{Strings{"/m/after.mp3"}});
}

TEST_F(SingleInstanceTest, PassesOnTheActivationToken) {
  RawClient client(socket());
  ASSERT_TRUE(client.connected());
  client.write(encode_hand_over({"/m/a.mp3"}, "kwin-3f2a_TIME12345").value());
  EXPECT_TRUE(client.answered());
  ASSERT_TRUE(testing::wait_until([&] { return !messages.empty(); }));
  EXPECT_EQ(messages, std::vector<Strings>{Strings{"/m/a.mp3"}});
  EXPECT_EQ(tokens, std::vector<std::string>{"kwin-3f2a_TIME12345"});
}

TEST_F(SingleInstanceTest, TakesAStartWithoutFiles) {
  RawClient client(socket());
  ASSERT_TRUE(client.connected());
  client.write(encode_hand_over({}).value());
  EXPECT_TRUE(client.answered());
  ASSERT_TRUE(testing::wait_until([&] { return !messages.empty(); }));
  EXPECT_EQ(messages, std::vector<Strings>{Strings{}});
}

struct BadClient {
  const char* what;
  std::string bytes;
  bool stays_open;  // after writing, as a client that never finishes; else it ends
};

using testing::PrintTo;

std::string many_paths(std::size_t count, std::size_t length) {
  std::string path = "/" + std::string(length - 1, 'x') + '\0';
  std::string bytes;
  bytes.reserve(count * path.size());
  for (std::size_t i = 0; i < count; ++i) bytes += path;
  return bytes;
}

// The message of paths_of_a_message(HAND_OVER_MAX_BYTES + 1), which no
// start writes.
std::string one_byte_over_the_bound() {
  const Strings paths = testing::paths_of_a_message(HAND_OVER_MAX_BYTES + 1);
  std::string message = "QVG-FILES 1 " + std::to_string(paths.size()) + "\n";
  for (const std::string& path : paths) message += path + '\0';
  return message;
}

class BadClientTest : public SingleInstanceTest, public ::testing::WithParamInterface<BadClient> {};

TEST_P(BadClientTest, IsClosedWithoutAWordAndTheNextMessageStillGetsThrough) {
  const BadClient& bad = GetParam();
  RawClient client(socket());
  ASSERT_TRUE(client.connected());
  client.write(bad.bytes);
  if (!bad.stays_open) client.end_writing();
  // Closed by the copy: at once for what breaks the form or the bounds, at
  // the time limit for what never ends.
  ASSERT_TRUE(testing::wait_until([&] { return client.closed_by_other_side(); }));
  EXPECT_EQ(client.received(), "") << "closed with a word";
  const std::size_t written = client.finish_writing();
  if (bad.bytes.size() > HAND_OVER_MAX_BYTES) {
    EXPECT_LT(written, bad.bytes.size()) << "the copy read it all";
  }
  EXPECT_TRUE(messages.empty());
  expect_still_serving();
  EXPECT_EQ(messages.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table,
    BadClientTest,
    ::testing::Values(BadClient{"a relative path", "QVG-FILES 1 2\n/m/a.mp3\0b.mp3\0"s, true},
                      BadClient{"too many paths", "QVG-FILES 1 100001\n" + many_paths(100'001, 2), true},
                      BadClient{"10 MB", "QVG-FILES 1 100000\n" + many_paths(100'000, 100), true},
                      BadClient{"no such form", std::string(70'000, '\xff'), true},
                      BadClient{"a message cut short", "QVG-FILES 1 2\n/m/a.mp3\0"s, false},
                      BadClient{"a client that never finishes", "QVG-FILES 1 2\n/m/a.mp3\0"s, true},
                      BadClient{"a client that says nothing", "", true}),
    testing::CaseName());

TEST_F(SingleInstanceTest, ReadsAMessageOfExactlyTheBoundWholeAndNotOneByteMore) {
  const Strings longest = testing::paths_of_a_message(HAND_OVER_MAX_BYTES);
  RawClient client(socket());
  ASSERT_TRUE(client.connected());
  client.write(encode_hand_over(longest).value());
  EXPECT_TRUE(client.answered()) << client.received();
  ASSERT_TRUE(testing::wait_until([&] { return !messages.empty(); }));
  EXPECT_EQ(messages, std::vector<Strings>{longest});

  // Its last byte, written whole into the socket, is the one that is refused.
  RawClient over(socket());
  ASSERT_TRUE(over.connected());
  over.write(one_byte_over_the_bound());
  ASSERT_TRUE(testing::wait_until([&] { return over.closed_by_other_side(); }));
  EXPECT_EQ(over.received(), "") << "closed with a word";
  EXPECT_EQ(messages.size(), 1U);
  expect_still_serving();
}

TEST_F(SingleInstanceTest, LetsConnectionsBeyondItsLimitWaitTheirTurn) {
  // A time limit far beyond the test, so that the first four stay open.
  start_server({60s, 4});
  std::vector<std::unique_ptr<RawClient>> open;
  for (int i = 0; i < 4; ++i) {
    open.push_back(std::make_unique<RawClient>(socket()));
    ASSERT_TRUE(open.back()->connected());
  }
  ASSERT_TRUE(testing::wait_until([&] { return server->clients() == 4; }));
  std::vector<std::unique_ptr<RawClient>> extra;
  for (int i = 0; i < 3; ++i) {
    extra.push_back(std::make_unique<RawClient>(socket()));
    ASSERT_TRUE(extra.back()->connected());
    extra.back()->write(encode_hand_over({"/m/" + std::to_string(i) + ".mp3"}).value());
  }
  // Neither read nor closed while the four are open, however long the copy
  // handles its events.
  EXPECT_FALSE(testing::wait_until(
      [&] { return !messages.empty() || extra[0]->closed_by_other_side() || extra[2]->closed_by_other_side(); },
      300ms));
  EXPECT_EQ(server->clients(), 4);
  // One place free: the waiting ones have it in turn, each answered.
  open.front()->close();
  for (const auto& client : extra) EXPECT_TRUE(client->answered());
  EXPECT_EQ(messages, (std::vector<Strings>{{"/m/0.mp3"}, {"/m/1.mp3"}, {"/m/2.mp3"}}));
  for (const auto& client : open) EXPECT_FALSE(client->closed_by_other_side());
  for (const auto& client : open) client->close();
  ASSERT_TRUE(testing::wait_until([&] { return server->clients() == 0; }));
  expect_still_serving();
}

// A start that is never handed anything never loads Qt's network part:
// the socket listens bare until the first connection comes.
TEST(HandOverServerTest, LoadsQtNetworkOnlyWhenTheFirstConnectionComes) {
  if (testing::loaded_libraries().find("libQt6Network") != std::string::npos) {
    GTEST_SKIP() << "Qt's network part is loaded already: run this test in a process of its own, as CTest does";
  }
  ScratchDir folder;
  std::vector<Strings> messages;
  HandOverServer server([&](Strings paths, std::string) { messages.push_back(std::move(paths)); });
  ASSERT_TRUE(server.listen(running_copy_place_in(folder.path()).socket_path));
  bool ticked = false;
  QTimer::singleShot(0, [&] { ticked = true; });
  ASSERT_TRUE(testing::wait_until([&] { return ticked; }));
  EXPECT_EQ(testing::loaded_libraries().find("libQt6Network"), std::string::npos);
  RawClient client(running_copy_place_in(folder.path()).socket_path);
  ASSERT_TRUE(client.connected());
  client.write(encode_hand_over({"/m/a.mp3"}).value());
  EXPECT_TRUE(client.answered());
  EXPECT_EQ(messages, std::vector<Strings>{Strings{"/m/a.mp3"}});
  EXPECT_NE(testing::loaded_libraries().find("libQt6Network"), std::string::npos);
}

TEST_F(SingleInstanceTest, SaysWhyItCannotListen) {
  server.reset();
  // A folder where the socket would be, which no copy's socket leaves.
  fs::create_directories(fs::path(socket()) / "x");
  HandOverServer blocked([](Strings, std::string) {});
  std::string why;
  EXPECT_FALSE(blocked.listen(socket(), &why));
  EXPECT_FALSE(why.empty());
}

TEST_F(SingleInstanceTest, ListensInThePlaceOfACrashedCopysSocket) {
  server.reset();
  // A socket file that nobody listens on any more, as a crash leaves it.
  {
    UniqueFd stale(::socket(AF_UNIX, SOCK_STREAM, 0));
    const sockaddr_un address = address_of(socket());
    ASSERT_EQ(::bind(stale.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  }
  ASSERT_TRUE(fs::exists(socket()));
  start_server({3s, 4});
  expect_still_serving();
}

TEST_F(SingleInstanceTest, RemovesItsSocketWhenItEnds) {
  ASSERT_TRUE(fs::exists(socket()));
  server.reset();
  EXPECT_FALSE(fs::exists(socket()));
}

TEST_F(SingleInstanceTest, ItsSocketIsTheUsersAlone) {
  struct stat info {};
  ASSERT_EQ(::lstat(socket().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_uid, ::geteuid());
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(SingleInstanceTest, AnotherUserCannotConnect) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  // A folder others may pass through, so that the socket's own mode is
  // what refuses them.
  ASSERT_EQ(::chmod(folder.path().c_str(), 0711), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect_to(fd, socket()) == 0) ::_exit(1);
    ::_exit(errno == EACCES ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: connected; 2: another error; 3: could not become another user";
  expect_still_serving();
}

// The later start's side.

TEST(ClaimTest, TheFirstStartTakesTheLock) {
  ScratchDir folder;
  const RunningCopyPlace place = running_copy_place_in(folder.path());
  const StartRole start = choose_role(place, {"/m/a.mp3"});
  EXPECT_EQ(start.role, StartRole::Role::running_copy);
  EXPECT_TRUE(start.lock);
  EXPECT_FALSE(RunningCopyLock::try_take(place.lock_path));
}

TEST(ClaimTest, WithoutAPlaceAStartIsAlone) {
  const StartRole start = choose_role(std::nullopt, {"/m/a.mp3"});
  EXPECT_EQ(start.role, StartRole::Role::alone);
}

class LaterStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    holder = RunningCopyLock::try_take(place().lock_path);
    ASSERT_TRUE(holder);
  }
  void listen() {
    server = std::make_unique<HandOverServer>([this](Strings paths, std::string token) {
      messages.push_back(std::move(paths));
      tokens.push_back(std::move(token));
    });
    ASSERT_TRUE(server->listen(place().socket_path));
  }
  RunningCopyPlace place() const { return running_copy_place_in(folder.path()); }
  // A later start on a thread of its own, while this one's events serve
  // the copy.
  StartRole later_start(const Strings& files, const std::string& token = {}) {
    std::optional<StartRole> start;
    std::atomic<bool> ended{false};
    std::thread later([&] {
      start = choose_role(place(), files, token);
      ended = true;
    });
    const bool in_time = testing::wait_until([&] { return ended.load(); }, 20s);
    later.join();
    EXPECT_TRUE(in_time);
    return std::move(*start);
  }

  ScratchDir folder;
  std::optional<RunningCopyLock> holder;
  std::unique_ptr<HandOverServer> server;
  std::vector<Strings> messages;
  std::vector<std::string> tokens;
};

TEST_F(LaterStartTest, HandsItsFilesAndTokenToTheRunningCopy) {
  listen();
  const StartRole start = later_start({"/m/b.flac", "/m/a\xe9.mp3"}, "token-1");
  EXPECT_EQ(start.role, StartRole::Role::handed_over);
  EXPECT_FALSE(start.lock);
  ASSERT_TRUE(testing::wait_until([&] { return !messages.empty(); }));
  EXPECT_EQ(messages, (std::vector<Strings>{Strings{"/m/b.flac", "/m/a\xe9.mp3"}}));
  EXPECT_EQ(tokens, std::vector<std::string>{"token-1"});
}

TEST_F(LaterStartTest, WithoutFilesStillReachesTheRunningCopy) {
  listen();
  EXPECT_EQ(later_start({}).role, StartRole::Role::handed_over);
  ASSERT_TRUE(testing::wait_until([&] { return !messages.empty(); }));
  EXPECT_EQ(messages, std::vector<Strings>{Strings{}});
}

TEST_F(LaterStartTest, WaitsForACopyThatListensAMomentAfterTakingTheLock) {
  // The copy that took the lock a moment ago is still building its
  // application object; here it listens 200 ms later, on bare sockets.
  std::string received;
  std::thread copy([&] {
    std::this_thread::sleep_for(200ms);
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM, 0));
    const sockaddr_un address = address_of(place().socket_path);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return;
    if (::listen(listener.get(), 4) != 0) return;
    UniqueFd connection(::accept(listener.get(), nullptr, nullptr));
    const std::size_t whole = encode_hand_over({"/m/a.mp3"}).value().size();
    char buffer[4096];
    for (ssize_t n; received.size() < whole && (n = ::read(connection.get(), buffer, sizeof buffer)) > 0;)
      received.append(buffer, static_cast<std::size_t>(n));
    if (::write(connection.get(), HAND_OVER_ANSWER.data(), HAND_OVER_ANSWER.size()) < 0) return;
  });
  const StartRole start = choose_role(place(), {"/m/a.mp3"});
  copy.join();
  EXPECT_EQ(start.role, StartRole::Role::handed_over);
  EXPECT_EQ(received, encode_hand_over({"/m/a.mp3"}).value());
}

struct AnswerCase {
  const char* name;
  std::string answer;  // what the copy writes once it has read the message
  StartRole::Role role;
};

class LaterStartHearing : public LaterStartTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(LaterStartHearing, CountsItsFilesTakenOnlyOnTheCopysOwnAnswer) {
  // A copy on bare sockets that reads each message whole and answers it
  // with the case's bytes, as many times as the start tries.
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0));
  const sockaddr_un address = address_of(place().socket_path);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener.get(), 4), 0);
  const std::string message = encode_hand_over({"/m/a.mp3"}).value();
  std::atomic<bool> ended{false};
  std::atomic<int> read_whole{0};
  std::thread copy([&] {
    while (!ended) {
      UniqueFd connection(::accept(listener.get(), nullptr, nullptr));
      if (!connection) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      std::string received;
      char buffer[4096];
      for (ssize_t n; received.size() < message.size() && (n = ::read(connection.get(), buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<std::size_t>(n));
      if (received == message) ++read_whole;
      if (::write(connection.get(), GetParam().answer.data(), GetParam().answer.size()) < 0) continue;
    }
  });
  const StartRole start = choose_role(place(), {"/m/a.mp3"}, "", HandOverTimes{500ms, 2s});
  ended = true;
  copy.join();
  EXPECT_GE(read_whole.load(), 1);
  EXPECT_EQ(start.role, GetParam().role);
  std::FILE* err = std::tmpfile();
  const std::optional<int> status = later_start_status(start, err);
  std::fclose(err);
  if (GetParam().role == StartRole::Role::handed_over) {
    EXPECT_EQ(status, 0);
  } else {
    EXPECT_EQ(status, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table,
    LaterStartHearing,
    ::testing::Values(AnswerCase{"its_answer", std::string(HAND_OVER_ANSWER), StartRole::Role::handed_over},
                      // As long as the answer, and not it.
                      AnswerCase{"another_form", "QVG-TAKEN 2\n", StartRole::Role::not_taken},
                      AnswerCase{"another_ending", "QVG-TAKEN 1\r", StartRole::Role::not_taken},
                      AnswerCase{"a_part_of_it", "QVG-TAKEN", StartRole::Role::not_taken}),
    testing::CaseName());

TEST_F(LaterStartTest, TakesThePlaceOfACopyThatIsEnding) {
  // The copy has stopped listening and lets the lock go a moment later.
  std::thread ending([&] {
    std::this_thread::sleep_for(200ms);
    holder.reset();
  });
  const StartRole start = choose_role(place(), {"/m/a.mp3"});
  ending.join();
  EXPECT_EQ(start.role, StartRole::Role::running_copy);
  EXPECT_TRUE(start.lock);
}

TEST_F(LaterStartTest, IsAloneWhenTheHolderNeverListens) {
  const StartRole start = choose_role(place(), {"/m/a.mp3"}, "", HandOverTimes{300ms, 300ms});
  EXPECT_EQ(start.role, StartRole::Role::alone);
  EXPECT_FALSE(start.lock);
}

TEST_F(LaterStartTest, HandsNothingOverBeyondTheBounds) {
  listen();
  const StartRole start = choose_role(place(), Strings(HAND_OVER_MAX_FILES + 1, "/m/a.mp3"));
  EXPECT_EQ(start.role, StartRole::Role::too_many_files);
  // The next start's message is the first to arrive.
  EXPECT_EQ(later_start({"/m/b.mp3"}).role, StartRole::Role::handed_over);
  ASSERT_TRUE(testing::wait_until([&] { return !messages.empty(); }));
  EXPECT_EQ(messages, std::vector<Strings>{Strings{"/m/b.mp3"}});
}

TEST_F(LaterStartTest, HandsOverAMessageOfExactlyTheBoundAndNotOneByteMore) {
  listen();
  const Strings longest = testing::paths_of_a_message(HAND_OVER_MAX_BYTES);
  EXPECT_EQ(later_start(longest).role, StartRole::Role::handed_over);
  ASSERT_TRUE(testing::wait_until([&] { return !messages.empty(); }));
  EXPECT_EQ(messages, std::vector<Strings>{longest});
  EXPECT_EQ(later_start(testing::paths_of_a_message(HAND_OVER_MAX_BYTES + 1)).role, StartRole::Role::too_many_files);
  EXPECT_EQ(messages.size(), 1U);
}

TEST_F(LaterStartTest, GivesUpOnACopyThatTakesTheConnectionButNotTheMessage) {
  // It accepts and never reads: a message larger than the socket's buffer
  // can't all be written.
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM, 0));
  const sockaddr_un address = address_of(place().socket_path);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener.get(), 4), 0);
  const StartRole start =
      choose_role(place(), Strings(800, "/" + std::string(3999, 'x')), "", HandOverTimes{1s, 300ms});
  EXPECT_EQ(start.role, StartRole::Role::not_taken);
}

TEST_F(LaterStartTest, SurvivesACopyThatClosesTheConnectionWhileItWrites) {
  // A copy that closes each connection at once, unread and unanswered, as
  // one that is ending does; the write that follows fails, and must not end
  // this start by a signal. The lock stays held, so the start gives up.
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0));
  const sockaddr_un address = address_of(place().socket_path);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener.get(), 4), 0);
  std::atomic<bool> ended{false};
  std::atomic<int> closed{0};
  std::thread copy([&] {
    while (!ended) {
      UniqueFd connection(::accept(listener.get(), nullptr, nullptr));
      if (connection) {
        ++closed;
      } else {
        std::this_thread::sleep_for(1ms);
      }
    }
  });
  const StartRole start = choose_role(place(), Strings(800, "/" + std::string(3999, 'x')), "", HandOverTimes{1s, 5s});
  ended = true;
  copy.join();
  EXPECT_EQ(start.role, StartRole::Role::not_taken);
  EXPECT_FALSE(start.lock);
  // It tried again while it had time.
  EXPECT_GT(closed.load(), 1);
}

// The reproduction of a lost file: eight connections held open by whatever
// holds them, then a start with a file. The copy closes the eight at its
// time limit and reads the start's connection, which waited its turn.
TEST_F(LaterStartTest, HandsOverPastEightHeldConnections) {
  listen();
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 8; ++i) {
    held.push_back(std::make_unique<RawClient>(place().socket_path));
    ASSERT_TRUE(held.back()->connected());
  }
  ASSERT_TRUE(testing::wait_until([&] { return server->clients() == 8; }));
  std::optional<StartRole> start;
  std::atomic<bool> ended{false};
  // On a thread of its own, so that this one's events serve the copy.
  std::thread later([&] {
    start = choose_role(place(), {"/m/lost.mp3"});
    ended = true;
  });
  const bool in_time = testing::wait_until([&] { return ended.load(); }, 20s);
  later.join();
  ASSERT_TRUE(in_time);
  EXPECT_EQ(start->role, StartRole::Role::handed_over);
  EXPECT_EQ(messages, std::vector<Strings>{Strings{"/m/lost.mp3"}});
}

struct CloseRace {
  const char* what;
  // The connections the copy reads at once: none leaves the start's
  // connection taken from the system but unread.
  int clients;
  // Whether the copy handles its events before it closes: without, the
  // connection is still in the system's listen queue.
  bool handles_events;
};

class CloseRaceTest : public LaterStartTest, public ::testing::WithParamInterface<CloseRace> {};

// The copy closes while a start's files are on their way: they are not
// taken, and the start becomes the running copy itself, with its files.
TEST_P(CloseRaceTest, AStartRacingACloseBecomesTheRunningCopy) {
  server =
      std::make_unique<HandOverServer>([this](Strings paths, std::string) { messages.push_back(std::move(paths)); },
                                       HandOverServer::Limits{2s, GetParam().clients, 16});
  ASSERT_TRUE(server->listen(place().socket_path));
  std::optional<StartRole> start;
  std::atomic<bool> ended{false};
  std::thread later([&] {
    start = choose_role(place(), {"/m/a.mp3"});
    ended = true;
  });
  // However far the start has come by now, the outcome is the same.
  if (GetParam().handles_events) {
    EXPECT_FALSE(testing::wait_until([&] { return ended.load(); }, 300ms));
  } else {
    std::this_thread::sleep_for(300ms);
  }
  // As main ends: the server goes, then the lock.
  server.reset();
  holder.reset();
  const bool in_time = testing::wait_until([&] { return ended.load(); });
  later.join();
  ASSERT_TRUE(in_time);
  EXPECT_EQ(start->role, StartRole::Role::running_copy);
  EXPECT_TRUE(start->lock);
  EXPECT_TRUE(messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Table,
                         CloseRaceTest,
                         ::testing::Values(CloseRace{"in the listen queue", 8, false},
                                           CloseRace{"taken but unread", 0, true}),
                         testing::CaseName());

TEST_F(LaterStartTest, TheRunningCopyThatCannotListenLetsTheNextStartTakeItsPlace) {
  holder.reset();
  StartRole first = choose_role(place(), {});
  ASSERT_EQ(first.role, StartRole::Role::running_copy);
  std::FILE* err = std::tmpfile();
  report_not_listening(first, "the reason", err);
  std::rewind(err);
  std::string written(512, '\0');
  written.resize(std::fread(written.data(), 1, written.size(), err));
  std::fclose(err);
  EXPECT_EQ(written,
            "qel_vardek_gate: cannot take files from later starts (the reason); the next start opens a window of "
            "its own\n");
  EXPECT_FALSE(first.lock);
  // At once, without waiting for a copy that would never answer.
  const StartRole next = choose_role(place(), {"/m/a.mp3"}, "", HandOverTimes{60s, 60s});
  EXPECT_EQ(next.role, StartRole::Role::running_copy);
}

struct StatusCase {
  StartRole::Role role;
  bool placed;
  std::optional<int> status;
  std::string line;
};

TEST(LaterStartStatusTest, EndsTheStartOrLetsItOpenAWindow) {
  const std::string alone =
      "qel_vardek_gate: the copy already running does not answer; this one opens a window of its own\n";
  for (const StatusCase& c : {
           StatusCase{StartRole::Role::running_copy, true, std::nullopt, ""},
           StatusCase{StartRole::Role::handed_over, true, 0, ""},
           StatusCase{StartRole::Role::alone, true, std::nullopt, alone},
           StatusCase{StartRole::Role::alone,
                      false,
                      std::nullopt,
                      "qel_vardek_gate: no private folder for the lock and socket that find the copy already running; "
                      "each start opens a window of its own\n"},
           StatusCase{StartRole::Role::too_many_files,
                      true,
                      1,
                      "qel_vardek_gate: the files are too many for the copy already running (at most 100000, of 4 MiB "
                      "in all, each name at most 4096 bytes)\n"},
           StatusCase{StartRole::Role::not_taken,
                      true,
                      1,
                      "qel_vardek_gate: the copy already running did not take the files\n"},
       }) {
    StartRole start;
    start.role = c.role;
    if (c.placed) start.place = RunningCopyPlace{"/run/l", "/run/s"};
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(later_start_status(start, err), c.status) << static_cast<int>(c.role);
    std::rewind(err);
    std::string written(512, '\0');
    written.resize(std::fread(written.data(), 1, written.size(), err));
    std::fclose(err);
    EXPECT_EQ(written, c.line) << static_cast<int>(c.role);
  }
}

}  // namespace
}  // namespace qvg
