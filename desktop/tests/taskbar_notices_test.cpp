// The Windows shell's side of an upload run, through seams that record each
// call: the same runs as the session bus's test (desktop_notices_test.cpp):
// one notice when a run ends behind another window and none while the
// window is active, the taskbar button's progress through a run (from the
// moment the button exists), cleared at the end and when the window goes
// mid-run, a click on the notice raising the window, nothing tried without a
// notification area; and the dark caption's attribute by Windows build.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QWidget>

#include "send_tab_frame.h"
#include "send_window_fixture.h"
#include "taskbar_notices.h"
#include "wait.h"

namespace qvg {
namespace {

using namespace std::chrono_literals;

// Every call the notices make of the shell, in order, as one line each.
struct ShellLog {
  std::vector<std::string> calls;
  bool notification_area = true;
  int availability_asked = 0;

  std::vector<std::string> taken(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& call : calls)
      if (call.rfind(prefix, 0) == 0) found.push_back(call);
    return found;
  }
};

class RecordingTaskbar final : public TaskbarProgress {
 public:
  explicit RecordingTaskbar(std::shared_ptr<ShellLog> log) : _log(std::move(log)) {}
  void show(NativeWindow window, std::uint64_t done, std::uint64_t total) override {
    _log->calls.push_back("progress " + std::to_string(done) + "/" + std::to_string(total) +
                          (window != 0 ? "" : " nowhere"));
  }
  void clear(NativeWindow window) override {
    _log->calls.push_back(std::string("progress cleared") + (window != 0 ? "" : " nowhere"));
  }

 private:
  std::shared_ptr<ShellLog> _log;
};

class RecordingBalloon final : public NoticeBalloon {
 public:
  explicit RecordingBalloon(std::shared_ptr<ShellLog> log) : _log(std::move(log)) {}
  bool available() override {
    ++_log->availability_asked;
    return _log->notification_area;
  }
  void show(NativeWindow, const std::string& summary, const std::string& body) override {
    _log->calls.push_back("notice " + summary + " | " + body);
  }
  void remove() override { _log->calls.push_back("notice removed"); }

 private:
  std::shared_ptr<ShellLog> _log;
};

class TaskbarNoticesTest : public testing::SendWindowFixture {
 protected:
  void SetUp() override { build_window(); }

  void TearDown() override {
    dispatcher->close();
    notices.reset();
    window.reset();
  }

  void follow(std::uint32_t build = 22631) {
    WindowsShell shell;
    shell.taskbar = std::make_unique<RecordingTaskbar>(log);
    shell.balloon = std::make_unique<RecordingBalloon>(log);
    shell.dark_caption = [log = log](NativeWindow native, int attribute) {
      log->calls.push_back("caption " + std::to_string(attribute) + (native != 0 ? "" : " nowhere"));
      return true;
    };
    notices = std::make_unique<TaskbarNotices>(window.get(), std::move(shell), build);
    // As the window connects them.
    QObject::connect(tab, &SendTabFrame::upload_run_changed, notices.get(), [follower = notices.get(), tab = tab] {
      follower->follow(tab->upload_tally());
    });
    window->show();
  }

  void wait_for_run() {
    ASSERT_TRUE(testing::wait_until([&] { return run_over(); }, 20s));
  }

  std::shared_ptr<ShellLog> log = std::make_shared<ShellLog>();
  std::unique_ptr<TaskbarNotices> notices;
};

using Calls = std::vector<std::string>;

// The runs of the session bus's test, each with what the shell is told.
struct RunCase {
  const char* name;
  std::vector<std::string> files;
  std::vector<std::string> gone;
  bool window_active;
  Calls progress;
  Calls notices;
};

void PrintTo(const RunCase& run, std::ostream* out) { *out << run.name; }

class TaskbarNoticesRuns : public TaskbarNoticesTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(TaskbarNoticesRuns, TellTheShellOfTheRun) {
  const RunCase& run = GetParam();
  follow();
  notices->taskbar_button_created();
  make_window_active(run.window_active);

  send(run.files, run.gone);
  wait_for_run();
  ASSERT_TRUE(testing::wait_until([&] { return log->taken("progress").size() >= run.progress.size(); }));

  EXPECT_EQ(log->taken("progress"), run.progress);
  EXPECT_EQ(log->taken("notice"), run.notices);
  EXPECT_EQ(sim.uploads().size(), run.files.size() - run.gone.size());
}

INSTANTIATE_TEST_SUITE_P(
    Runs,
    TaskbarNoticesRuns,
    ::testing::Values(
        RunCase{"behind_another_window",
                {"a.mp3", "b.mp3", "c.mp3"},
                {"b.mp3"},
                false,
                {"progress 0/3", "progress 1/3", "progress 2/3", "progress 3/3", "progress cleared"},
                {"notice Sent 2 of 3 files to VARDEK | 1 file failed: Error: No such file or directory (b.mp3)"}},
        RunCase{"all_sent_behind_another_window",
                {"d.mp3"},
                {},
                false,
                {"progress 0/1", "progress 1/1", "progress cleared"},
                {"notice Sent 1 of 1 file to VARDEK | "}},
        RunCase{"window_active",
                {"a.mp3", "b.mp3"},
                {"b.mp3"},
                true,
                {"progress 0/2", "progress 1/2", "progress 2/2", "progress cleared"},
                {}}),
    [](const ::testing::TestParamInfo<RunCase>& param) { return std::string(param.param.name); });

TEST_F(TaskbarNoticesTest, ARunWithoutFilesTellsNothing) {
  follow();
  notices->taskbar_button_created();
  make_window_active(false);
  tab->enqueue({});
  wait_for_run();
  send({"a.mp3"});
  wait_for_run();
  // Only the run with a file shows.
  EXPECT_EQ(log->taken("progress"), (Calls{"progress 0/1", "progress 1/1", "progress cleared"}));
  EXPECT_EQ(log->taken("notice").size(), 1U);
}

// Windows takes the progress only once it has made the button: what the
// run shows by then is told at once, then every change.
TEST_F(TaskbarNoticesTest, TheProgressWaitsForTheTaskbarButton) {
  follow();
  sim::EndpointBehavior held;
  held.mode = sim::EndpointBehavior::Mode::never_answer;
  sim->set_behavior(UPLOAD_PATH, held);
  send({"a.mp3", "b.mp3"});
  ASSERT_TRUE(testing::wait_until([&] { return tab->upload_tally().running(); }, 20s));
  EXPECT_TRUE(log->taken("progress").empty());

  notices->taskbar_button_created();
  EXPECT_EQ(log->taken("progress"), (Calls{"progress 0/2"}));
  // Explorer started again: its new button is told anew.
  notices->taskbar_button_created();
  EXPECT_EQ(log->taken("progress"), (Calls{"progress 0/2", "progress 0/2"}));
}

TEST_F(TaskbarNoticesTest, AWindowClosedMidRunClearsTheButton) {
  follow();
  notices->taskbar_button_created();
  sim::EndpointBehavior held;
  held.mode = sim::EndpointBehavior::Mode::never_answer;
  sim->set_behavior(UPLOAD_PATH, held);
  send({"a.mp3"});
  ASSERT_TRUE(testing::wait_until([&] { return !log->taken("progress").empty(); }, 20s));

  dispatcher->close();
  notices.reset();

  EXPECT_EQ(log->taken("progress"), (Calls{"progress 0/1", "progress cleared"}));
  EXPECT_TRUE(log->taken("notice").empty());
}

TEST_F(TaskbarNoticesTest, AClickOnTheNoticeRaisesTheWindowAndTakesTheNoticeAway) {
  follow();
  make_window_active(false);
  send({"a.mp3"});
  wait_for_run();
  ASSERT_EQ(log->taken("notice").size(), 1U);
  EXPECT_FALSE(window->isActiveWindow());

  notices->notice_clicked();

  ASSERT_TRUE(testing::wait_until([&] { return window->isActiveWindow(); }));
  EXPECT_EQ(log->taken("notice").back(), "notice removed");
  // Gone already: its end says nothing more.
  notices->notice_gone();
  EXPECT_EQ(log->taken("notice").size(), 2U);
}

TEST_F(TaskbarNoticesTest, ANoticeThatTimesOutTakesItsIconAway) {
  follow();
  make_window_active(false);
  send({"a.mp3"});
  wait_for_run();
  notices->notice_gone();
  EXPECT_EQ(log->taken("notice"), (Calls{"notice Sent 1 of 1 file to VARDEK | ", "notice removed"}));
  EXPECT_FALSE(window->isActiveWindow());
  // And the program's end removes nothing more.
  notices.reset();
  EXPECT_EQ(log->taken("notice").size(), 2U);
}

TEST_F(TaskbarNoticesTest, WithoutANotificationAreaNothingIsShownOrAskedTwice) {
  log->notification_area = false;
  follow();
  notices->taskbar_button_created();
  make_window_active(false);
  send({"a.mp3"});
  wait_for_run();
  send({"b.mp3"});
  wait_for_run();
  EXPECT_TRUE(log->taken("notice").empty());
  EXPECT_EQ(log->availability_asked, 1);
  // The taskbar still follows.
  EXPECT_EQ(log->taken("progress").size(), 6U);
}

TEST_F(TaskbarNoticesTest, TheDarkCaptionIsAskedForOnceWhenTheWindowFirstShows) {
  follow();
  window->hide();
  window->show();
  EXPECT_EQ(log->taken("caption"), (Calls{"caption 20"}));
}

TEST(DarkCaption, TheAttributeByWindowsBuild) {
  struct Case {
    std::uint32_t build;
    int attribute;
  };
  // Windows 10 1809 and 1903 knew it as 19; 20 from build 18985 on
  // (Windows 10 2004, Windows 11).
  for (const Case& c :
       {Case{17763, 19}, Case{18362, 19}, Case{18984, 19}, Case{18985, 20}, Case{19045, 20}, Case{22631, 20}}) {
    EXPECT_EQ(dark_caption_attribute(c.build), c.attribute) << "build " << c.build;
  }
}

}  // namespace
}  // namespace qvg
