// Files from outside the window: when they go to the send tab, that each
// goes once, and the info line's word while they wait.

#include <gtest/gtest.h>

#include <variant>

#include "case_name.h"
#include "command_line.h"
#include "launch_platform.h"
#include "scratch_dir.h"
#include "utf8_path.h"
#include "waiting_files.h"

namespace qvg {
namespace {

using Strings = std::vector<std::string>;
using Sent = std::optional<Strings>;

// Folders are what the fake file system holds besides regular files.
bool regular(const std::string& path) { return path.find("folder") == std::string::npos; }

struct Arrive {
  Strings paths;
};
struct Outcome {
  bool online;
};
struct Step {
  std::variant<Arrive, Outcome> event;
  Sent sent;            // what goes to the send tab at this step
  std::size_t waiting;  // what waits after it
};

struct Story {
  const char* what;
  std::vector<Step> steps;
};

using testing::PrintTo;

class PendingFilesTest : public ::testing::TestWithParam<Story> {};

TEST_P(PendingFilesTest, SendsEachFileOnceWhenOnline) {
  WaitingFiles pending(regular);
  int index = 0;
  for (const Step& step : GetParam().steps) {
    Sent sent;
    if (const auto* arrive = std::get_if<Arrive>(&step.event)) {
      sent = pending.arrive(arrive->paths);
    } else {
      sent = pending.set_online(std::get<Outcome>(step.event).online);
    }
    EXPECT_EQ(sent, step.sent) << "step " << index;
    EXPECT_EQ(pending.waiting(), step.waiting) << "step " << index;
    ++index;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table,
    PendingFilesTest,
    ::testing::Values(
        Story{"files from the start wait, folders left out, and go with the first online outcome, once",
              {{Arrive{{"/m/a", "/m/folder", "/m/b"}}, std::nullopt, 2},
               {Outcome{false}, std::nullopt, 2},
               {Outcome{true}, Strings{"/m/a", "/m/b"}, 0},
               {Outcome{true}, std::nullopt, 0}}},
        Story{"while online they go at once",
              {{Outcome{true}, std::nullopt, 0},
               {Arrive{{"/m/a", "/m/b"}}, Strings{"/m/a", "/m/b"}, 0},
               {Arrive{{"/m/c"}}, Strings{"/m/c"}, 0}}},
        Story{"arrivals while offline join those waiting, in order",
              {{Arrive{{"/m/a"}}, std::nullopt, 1},
               {Arrive{{"/m/b", "/m/c"}}, std::nullopt, 3},
               {Outcome{true}, Strings{"/m/a", "/m/b", "/m/c"}, 0}}},
        Story{"going offline again, later arrivals wait for the next online outcome",
              {{Outcome{true}, std::nullopt, 0},
               {Outcome{false}, std::nullopt, 0},
               {Arrive{{"/m/a"}}, std::nullopt, 1},
               {Outcome{true}, Strings{"/m/a"}, 0}}},
        Story{"a start without files sends nothing, online or not",
              {{Arrive{{}}, std::nullopt, 0}, {Outcome{true}, std::nullopt, 0}, {Arrive{{}}, std::nullopt, 0}}},
        Story{"online, a folder alone is a drop of nothing, which still starts a run",
              {{Outcome{true}, std::nullopt, 0}, {Arrive{{"/m/folder"}}, Strings{}, 0}}},
        Story{"offline, a folder alone leaves nothing to wait",
              {{Arrive{{"/m/folder"}}, std::nullopt, 0}, {Outcome{true}, std::nullopt, 0}}},
        Story{"the same file twice goes twice, as in a drop",
              {{Arrive{{"/m/a", "/m/a"}}, std::nullopt, 2}, {Outcome{true}, Strings{"/m/a", "/m/a"}, 0}}}),
    testing::CaseName());

TEST(PendingFilesTest, ChecksTheFilesWithTheFileSystemByDefault) {
  WaitingFiles pending;
  EXPECT_EQ(pending.arrive({"/", "/nonexistent/x.mp3"}), std::nullopt);
  EXPECT_EQ(pending.waiting(), 0u);
}

// Names as the command line and the hand-over carry them: UTF-8 on
// Windows, which must reach the file system as UTF-16 and not through the
// ANSI code page; on Linux bytes, which need not be UTF-8 at all.
TEST(PendingFilesTest, FindsNamesFromEveryScriptAndNamesThatAreNotUTF8) {
  testing::ScratchDir folder;
  Strings names{"Björk – Jóga.flac", "日本語.mp3", "Ελληνικά.ogg", "plain.mp3"};
#ifndef _WIN32
  names.push_back("a\xe9.mp3");  // Latin-1, as old collections have them
#endif
  Strings paths;
  for (const std::string& name : names) paths.push_back(to_utf8(folder.make_file(name, 10)));
  WaitingFiles waiting;
  waiting.set_online(true);
  EXPECT_EQ(waiting.arrive(paths), paths);
}

// The same names as a command line gives them, relative to the folder the
// start was made in.
TEST(PendingFilesTest, FindsTheCommandLinesNamesFromEveryScript) {
  testing::ScratchDir folder;
  const Strings names{"Björk – Jóga.flac", "日本語.mp3"};
  Strings expected;
  for (const std::string& name : names) expected.push_back(to_utf8(folder.make_file(name, 10)));
  const CommandLine command = parse_command_line(read_options(names), to_utf8(folder.path()));
  ASSERT_EQ(command.files.size(), 2u);
  WaitingFiles waiting;
  waiting.set_online(true);
  const Sent kept = waiting.arrive(command.files);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->size(), 2u) << "found " << (kept->empty() ? "none" : kept->front());
  for (std::size_t i = 0; i < kept->size(); ++i) {
    EXPECT_TRUE(std::filesystem::equivalent(utf8_to_path((*kept)[i]), utf8_to_path(expected[i]))) << expected[i];
  }
}

TEST(WaitingTextTest, CountsInTheRightNumber) {
  EXPECT_EQ(waiting_text(0), "");
  EXPECT_EQ(waiting_text(1), "1 file waits for VARDEK");
  EXPECT_EQ(waiting_text(2), "2 files wait for VARDEK");
  EXPECT_EQ(waiting_text(3), "3 files wait for VARDEK");
  EXPECT_EQ(waiting_text(10000), "10000 files wait for VARDEK");
}

}  // namespace
}  // namespace qvg
