// The update tab, offscreen, against the simulated device over real HTTP.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <QImage>
#include <QLabel>
#include <QTest>

#include "bar_look.h"
#include "case_name.h"
#include "device_client.h"
#include "flat_progress_bar.h"
#include "gui_dispatcher.h"
#include "image_label.h"
#include "protocol.h"
#include "refusing_port.h"
#include "running_sim.h"
#include "screenful.h"
#include "text_label.h"
#include "start_worker.h"
#include "tab_journal.h"
#include "update_tab_frame.h"
#include "update_worker.h"
#include "wait.h"

namespace qvg {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qvg::testing::Shown;
using qvg::testing::TabJournal;
using qvg::testing::wait_until;

const std::string LOOPBACK = "127.0.0.1";
// The expected texts are spelt out here and not taken from the program's constants, so a changed
// wording makes a test fail.
const QString OFFLINE_TEXT = QStringLiteral("Vardek offline – find it first.");
const QString STARTING_TEXT = QStringLiteral("Starting update…");
const QString RESTART_SENT_TEXT = QStringLiteral("Restart command sent.");

// A stage shows `info` first and then counts up to `target`, starting from the target of the stage
// before it, or from 0.
struct Stage {
  QString info;
  int target;
};
// The targets rise strictly and end at 100, so the steps of all stages add up to 100: 25, then 20,
// 30, 15 and 10.
const Stage STAGES[] = {
    {QStringLiteral("Downloading package…"), 25},
    {QStringLiteral("Removing old files…"), 45},
    {QStringLiteral("Extracting new files…"), 75},
    {QStringLiteral("Cleaning up…"), 90},
    {QStringLiteral("Done."), 100},
};

QString percent_text(int value) { return QString::number(value) + QStringLiteral(" %"); }

// With a `delay` the simulated device holds its answer back, which gives a test time to look at
// the tab while a command is still under way.
sim::EndpointBehavior answering(int status, std::string body, std::chrono::milliseconds delay = 0ms) {
  return sim::EndpointBehavior{sim::EndpointBehavior::Mode::answer, status, std::move(body), delay};
}

// Each test gets its own device, dispatcher, journal and tab. The test body runs on the GUI
// thread, so whatever a worker hands over is applied only while the test lets that thread take
// events, as it does in its waits.
class UpdateTabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tab has to exist before wrapper_for is called, which keeps a pointer to it, and the
    // seams have to be set before the first press, so that no command goes to another port.
    tab = std::make_unique<UpdateTabFrame>(nullptr, dispatcher);
    tab->setGeometry(0, 0, 980, 522);
    tab->show();
    seams.http_port = device.http_port();
    seams.wrap_view = TabJournal::wrapper_for(journal, dispatcher, tab.get());
    tab->set_seams_for_tests(seams);
  }

  void TearDown() override {
    // Workers end before the device stops, so none of them meets a failure
    // that its test did not mean.
    EXPECT_TRUE(wait_for_workers()) << "an update worker is still running";
    // After this no hand-off is applied. A test may have closed the dispatcher already, so closing
    // it a second time has to be harmless.
    dispatcher->close();
    device.stop();
  }

  // Where the commands go and how long they may wait; the journal stays.
  void use_link(std::uint16_t http_port, double timeout) {
    // Changes only the link in the stored seams and hands all of them over again. A fresh Seams
    // object here would lose the journal's wrapper.
    seams.http_port = http_port;
    seams.update_timeout = timeout;
    seams.restart_timeout = timeout;
    tab->set_seams_for_tests(seams);
  }

  // Hands `v` to the percentage as an update worker does: from a thread of
  // its own, through the tab's view, waiting until the tab has applied it.
  void hand_over_percent(double v) {
    // This view comes straight from the tab and not through the journal's wrapper, so the
    // percentages set here add neither entries nor workers to the journal.
    std::shared_ptr<UpdateView> view = tab->update_view();
    std::atomic<bool> applied = false;
    std::atomic<bool> returned = false;
    std::thread worker([&] {
      applied = view->set_percent(v);
      returned = true;
    });
    // Waits before joining: the hand-off needs this thread to apply it, and a join right away
    // would block the thread while the worker waits for it.
    const bool in_time = wait_until([&] { return returned.load(); });
    worker.join();
    // A fatal failure leaves only this helper, not the test, so the callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(in_time && applied) << "the hand-off of " << v << " was not applied";
  }

  template <class Widget>
  Widget& child(const char* name) const {
    // Looks the widget up by object name and type at every call, so no reference goes stale
    // between tests. A missing widget throws with its name, where a null pointer would end the
    // whole test program.
    auto* widget = tab->findChild<Widget*>(QString::fromLatin1(name));
    if (widget == nullptr) throw std::runtime_error(std::string("the tab has no ") + name);
    return *widget;
  }
  ImageLabel& btn_update() const { return child<ImageLabel>("btn_update"); }
  ImageLabel& btn_restart() const { return child<ImageLabel>("btn_restart"); }
  QString info() const { return child<QLabel>("info_lbl").text(); }
  QString percent() const { return child<QLabel>("percent_lbl").text(); }
  double bar() const { return child<FlatProgressBar>("pb").value(); }

  // Sends only the press, without a release, because the controls react to the press. The event is
  // delivered within the call, so the tab's immediate reaction can be checked on the next line.
  static void press(ImageLabel& control) { QTest::mousePress(&control, Qt::LeftButton); }

  void go_online() { tab->set_online(true, LOOPBACK); }

  bool wait_for_workers(std::chrono::milliseconds deadline = 10s) {
    // Asks the journal and not the tab, so it also works after a test has destroyed the tab. It is
    // true at once if no worker was ever counted.
    return wait_until([&] { return journal->running() == 0; }, deadline);
  }

  // The percentage the journal saw last, 0 before any step.
  int shown_percent() const {
    const auto entries = journal->entries();
    // Cuts the last two characters, the space and the percent sign: "37 %" gives 37. With two
    // workers this is the percentage at the latest entry, whichever worker made it.
    return entries.empty() ? 0 : entries.back().percent.chopped(2).toInt();
  }

  // Counts what actually reached the device on `path`, and on the way checks that each of those
  // requests was a POST.
  std::size_t requests_to(std::string_view path) const {
    std::size_t count = 0;
    for (const auto& request : device.requests())
      if (request.path == path) {
        EXPECT_EQ(request.method, "POST");
        ++count;
      }
    return count;
  }

  // Checks the looks alone. Whether a press has an effect is a separate matter: a dimmed restart
  // control still sends its command while the tab is online.
  void expect_looks(bool update_enabled, bool restart_enabled) const {
    EXPECT_EQ(btn_update().look_enabled(), update_enabled);
    EXPECT_EQ(btn_restart().look_enabled(), restart_enabled);
  }

  // The state after the last hand-off of a run. It leaves out the look of the update control,
  // which depends on the online state and not on the run.
  void expect_completed_display() const {
    EXPECT_EQ(info(), QStringLiteral("Done."));
    EXPECT_EQ(percent(), QStringLiteral("100 %"));
    EXPECT_EQ(bar(), 100.0);
    EXPECT_TRUE(btn_restart().look_enabled());
    EXPECT_TRUE(tab->done());
  }

  // Runs one update to its end: online, press, wait.
  void complete_an_update() {
    go_online();
    press(btn_update());
    // Waits for the display first and for the worker after that: the tab is done as soon as the
    // last change is applied, while the worker still has to return and let go of its view.
    ASSERT_TRUE(wait_until([&] { return tab->done(); })) << "the display did not complete";
    ASSERT_TRUE(wait_for_workers());
  }

  std::shared_ptr<GuiDispatcher> dispatcher = GuiDispatcher::create();
  testing::RunningSim running;
  // Refers into `running`, so it has to be declared after it.
  sim::SimDevice& device = running.device();
  std::shared_ptr<TabJournal> journal = std::make_shared<TabJournal>();
  // Kept as a member so that use_link can change the port and the time-outs and leave the rest as
  // SetUp made it.
  UpdateTabFrame::Seams seams;
  // Declared last and so destroyed first, while the dispatcher, the device and the journal it
  // works with still exist.
  std::unique_ptr<UpdateTabFrame> tab;
};

TEST_F(UpdateTabTest, BuildsEveryElementAsTheLayoutGives) {
  const QColor tab_background = QColor::fromString(u"#1A1A1A");
  EXPECT_TRUE(tab->autoFillBackground());
  EXPECT_EQ(tab->palette().color(QPalette::Window), tab_background);

  // Creation order is drawing order; the info line is drawn over the bar.
  QStringList order;
  // children() also lists objects that are not widgets, which have no place in the drawing order.
  for (QObject* object : tab->children())
    if (object->isWidgetType()) order << object->objectName();
  EXPECT_EQ(order,
            (QStringList{QStringLiteral("title"),
                         QStringLiteral("btn_update"),
                         QStringLiteral("btn_restart"),
                         QStringLiteral("percent_lbl"),
                         QStringLiteral("pb"),
                         QStringLiteral("info_lbl")}));

  struct Text {
    const char* name;
    QString text;
    QPoint position;
    const char16_t* colour;
    int size;
    bool bold;
  };
  const Text texts[] = {
      {"title", QStringLiteral("Update VARDEK"), {40, 18}, u"#858585", 11, false},
      {"percent_lbl", QStringLiteral("0 %"), {40, 130}, u"#f2f2f2", 15, true},
      {"info_lbl", QString(), {35, 160}, u"#9a9a9a", 9, false},
  };
  for (const Text& expected : texts) {
    SCOPED_TRACE(expected.name);
    auto& label = child<QLabel>(expected.name);
    EXPECT_EQ(label.text(), expected.text);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.pos(), expected.position);
    // Also holds for the empty info line, for which natural_size() returns the size hint itself.
    EXPECT_EQ(label.size(), label.sizeHint()) << "a text label has its text's size";
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor::fromString(expected.colour));
    EXPECT_EQ(label.palette().color(QPalette::Window), tab_background);
    EXPECT_EQ(label.font().pointSize(), expected.size);
    EXPECT_EQ(label.font().bold(), expected.bold);
  }

  struct Control {
    const char* name;
    QRect geometry;
    bool look_enabled;
  };
  const Control controls[] = {
      {"btn_update", {40, 58, 115, 35}, true},
      {"btn_restart", {165, 58, 115, 35}, false},
  };
  for (const Control& expected : controls) {
    SCOPED_TRACE(expected.name);
    auto& control = child<ImageLabel>(expected.name);
    EXPECT_EQ(control.geometry(), expected.geometry);
    // Before the tab is told anything about the device, the update control looks enabled and the
    // restart control dimmed.
    EXPECT_EQ(control.look_enabled(), expected.look_enabled);
    EXPECT_TRUE(control.has_press_binding());
    EXPECT_FALSE(control.picture().isNull());
    EXPECT_EQ(control.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(control.focusPolicy(), Qt::NoFocus);
  }

  auto& progress = child<FlatProgressBar>("pb");
  EXPECT_EQ(progress.geometry(), QRect(35, 180, 905, 4));
  EXPECT_EQ(progress.value(), 0.0);
  // One flat red strip, 4 pixels thick, over a trough without a visible
  // border.
  ASSERT_NO_FATAL_FAILURE(hand_over_percent(62));
  // Compares a picture of the tab, because the widget's value alone says nothing about the colours
  // drawn. Trough and border are given the same colour, which is what makes the border invisible,
  // and `around` is the tab's own background.
  EXPECT_EQ(testing::bar_look_difference(tab->grab().toImage(),
                                         progress.geometry(),
                                         62,
                                         {.trough = QColor::fromString(u"#202020"),
                                          .border = QColor::fromString(u"#202020"),
                                          .bar = QColor::fromString(u"#FD0037"),
                                          .around = tab_background}),
            "");
}

TEST_F(UpdateTabTest, AcceptedUpdateShowsEveryStageAndPercentageInOrder) {
  // The delay of 400 ms separates the press from the first stage, so the checks right after the
  // press see the starting text for certain.
  device.set_behavior(UPDATE_PATH, answering(200, R"({"status":"ok"})", 400ms));
  go_online();
  const auto pressed = Clock::now();
  press(btn_update());
  // A press that waited for the answer would take at least the 400 ms of the delay, twice this
  // limit.
  EXPECT_LT(Clock::now() - pressed, 200ms) << "the command must not hold the GUI thread";
  EXPECT_EQ(info(), STARTING_TEXT);
  EXPECT_EQ(percent(), QStringLiteral("0 %"));
  EXPECT_EQ(bar(), 0.0);

  ASSERT_TRUE(wait_until([&] { return tab->done(); })) << "the display did not complete";
  ASSERT_TRUE(wait_for_workers());
  expect_completed_display();
  EXPECT_EQ(requests_to(UPDATE_PATH), 1u);

  const auto entries = journal->entries();
  // Five stage texts, one hundred single steps and the closing mark. A skipped or repeated
  // percentage would change the sum.
  ASSERT_EQ(entries.size(), 5u + 100u + 1u);
  EXPECT_GE(entries.front().at - pressed, 400ms) << "nothing changes before the device has answered";
  // `at` walks through the entries and `value` through the percentages. Both run on across the
  // stages, so the loop checks the entire sequence without a gap.
  std::size_t at = 0;
  int value = 0;
  for (const Stage& stage : STAGES) {
    SCOPED_TRACE(stage.info.toStdString());
    const Shown& text = entries[at++];
    ASSERT_EQ(text.change, Shown::Change::info);
    EXPECT_EQ(text.info, stage.info);
    // For example, "Removing old files…" arrives while the tab still shows 25 %, and the next
    // entry is 26 %.
    EXPECT_EQ(text.percent, percent_text(value)) << "a stage text comes right after the previous target";
    while (value < stage.target) {
      ++value;
      const Shown& step = entries[at++];
      ASSERT_EQ(step.change, Shown::Change::percent);
      EXPECT_EQ(step.percent, percent_text(value));
      EXPECT_EQ(step.bar, value);
      EXPECT_EQ(step.info, stage.info);
      EXPECT_FALSE(step.restart_enabled);
      // No step runs ahead of the schedule, which starts once the device
      // has answered: step k comes k - 1 step times after that at the
      // earliest.
      EXPECT_GE(step.at - pressed, 400ms + (value - 1) * UPDATE_STEP_TIME) << "step " << value;
    }
  }
  // The loop has used up 105 entries, so this is the one with index 105, the last.
  const Shown& last = entries[at];
  EXPECT_EQ(last.change, Shown::Change::done);
  EXPECT_TRUE(last.restart_enabled);
  EXPECT_EQ(last.info, QStringLiteral("Done."));
  EXPECT_EQ(last.percent, QStringLiteral("100 %"));
  EXPECT_EQ(last.bar, 100.0);
}

TEST_F(UpdateTabTest, AWorkerThatCannotStartShowsWhyAndSendsNothing) {
  go_online();
  // Makes only the next start fail, so the second press below gets a worker in the normal way.
  fail_next_worker_start_for_tests(std::errc::resource_unavailable_try_again);
  press(btn_update());
  // Builds the expected text from the same error code, because the wording of a system message
  // differs between platforms.
  const std::string why = std::make_error_code(std::errc::resource_unavailable_try_again).message();
  EXPECT_EQ(info(), QStringLiteral("Error: ") + QString::fromStdString(why));
  EXPECT_EQ(percent(), QStringLiteral("0 %"));
  EXPECT_EQ(journal->running(), 0);

  // The next press has a worker again, and only its command reaches the
  // device.
  press(btn_update());
  ASSERT_TRUE(wait_until([&] { return tab->done(); })) << "the display did not complete";
  ASSERT_TRUE(wait_for_workers());
  // Two presses but one request: the press whose worker could not start sent nothing.
  EXPECT_EQ(requests_to(UPDATE_PATH), 1u);
}

TEST_F(UpdateTabTest, HidingTheTabNeitherStopsNorPausesTheDisplay) {
  go_online();
  press(btn_update());
  tab->hide();
  ASSERT_TRUE(wait_until([&] { return tab->done(); })) << "the display stopped while hidden";
  ASSERT_TRUE(wait_for_workers());
  const auto entries = journal->entries();
  ASSERT_FALSE(entries.empty());
  // A display that paused while hidden could still complete later, so the time between the first
  // and the last entry is limited as well.
  EXPECT_LT(entries.back().at - entries.front().at, 3s);
  tab->show();
  expect_completed_display();
}

// What the tab shows for each way a command can end.
enum class DeviceSide {
  answers,
  closes_without_answer,
  never_answers,
  absent,
};
// An error answer is one whose body the tab shows. A failure has no such body to show, so the
// client's own message stands in its place.
enum class Expected {
  success,
  error_answer,
  failure,
};
// `status` and `body` matter only where the device answers. The other cases leave them at 0 and
// empty.
struct OutcomeCase {
  const char* name;
  DeviceSide device;
  int status;
  std::string body;
  Expected expected;
};

// Another status than 200 makes an error answer whatever the body says, even {"status":"ok"}. With
// 200 the body decides: a JSON object without the status text "ok" is an error answer, and a body
// that is no JSON object or not valid UTF-8 is a failure. Both commands run through the same list.
const OutcomeCase OUTCOMES[] = {
    {"ok", DeviceSide::answers, 200, R"({"status": "ok", "version": 7})", Expected::success},
    {"status_500_html",
     DeviceSide::answers,
     500,
     "<html><body><h1>Internal Server Error</h1><b>&amp;</b></body></html>",
     Expected::error_answer},
    {"status_404_empty_body", DeviceSide::answers, 404, "", Expected::error_answer},
    {"status_500_ok_object_not_parsed", DeviceSide::answers, 500, R"({"status":"ok"})", Expected::error_answer},
    {"status_fail", DeviceSide::answers, 200, R"({"status":"fail"})", Expected::error_answer},
    {"no_status_member", DeviceSide::answers, 200, "{}", Expected::error_answer},
    {"status_not_a_text", DeviceSide::answers, 200, R"({"status":true})", Expected::error_answer},
    {"body_ok_not_json", DeviceSide::answers, 200, "ok", Expected::failure},
    {"json_array", DeviceSide::answers, 200, R"(["ok"])", Expected::failure},
    {"invalid_utf8", DeviceSide::answers, 200, "{\"status\":\"\xff\xfe\"}", Expected::failure},
    {"refused", DeviceSide::absent, 0, "", Expected::failure},
    {"closed_without_answer", DeviceSide::closes_without_answer, 0, "", Expected::failure},
    {"never_answers", DeviceSide::never_answers, 0, "", Expected::failure},
};

using testing::PrintTo;

// In seconds. It has to stay above the 400 ms and well below the 3 s that expect_duration allows
// for a device that never answers.
constexpr double SHORT_TIMEOUT = 0.5;

// One fixture for both commands. The two aliases below give each command a suite of its own, so
// that the same cases can be instantiated for each.
class CommandOutcome : public UpdateTabTest, public ::testing::WithParamInterface<OutcomeCase> {
 protected:
  // Sets the device up for the case on `path` and gives the tab short
  // time-outs; returns where the tab's commands now go.
  Endpoint prepare(std::string_view path) {
    const OutcomeCase& outcome = GetParam();
    std::uint16_t port = device.http_port();
    switch (outcome.device) {
      case DeviceSide::answers:
        device.set_behavior(path, answering(outcome.status, outcome.body));
        break;
      case DeviceSide::closes_without_answer:
        device.set_behavior(path, {sim::EndpointBehavior::Mode::close_connection, 200, "", 0ms});
        break;
      case DeviceSide::never_answers:
        device.set_behavior(path, {sim::EndpointBehavior::Mode::never_answer, 200, "", 0ms});
        break;
      case DeviceSide::absent:
        // The simulated device keeps running on its own port, and the commands go to one that
        // refuses connections. This is why the device must have seen no request in this case.
        port = refusing.port();
        break;
    }
    use_link(port, SHORT_TIMEOUT);
    return Endpoint{LOOPBACK, port};
  }

  // A device that closes the connection or never answers has still received the request, so only
  // the absent one counts none.
  std::size_t expected_requests() const { return GetParam().device == DeviceSide::absent ? 0 : 1; }

  void expect_duration(Clock::duration taken) const {
    if (GetParam().device == DeviceSide::never_answers) {
      // Leaves 100 ms below the time-out of 500 ms for inexact timers. A shorter wait would mean
      // that the command ended for another reason.
      EXPECT_GE(taken, 400ms) << "ended before the time-out";
      EXPECT_LE(taken, 3s) << "the time-out did not end the wait";
    } else {
      EXPECT_LT(taken, 3s);
    }
  }

  testing::RefusingPort refusing;
};

using UpdateOutcome = CommandOutcome;
using RestartOutcome = CommandOutcome;

TEST_P(UpdateOutcome, ShowsTheDisplayTheErrorAnswerOrTheFailure) {
  const OutcomeCase& outcome = GetParam();
  const Endpoint endpoint = prepare(UPDATE_PATH);
  go_online();
  const auto pressed = Clock::now();
  press(btn_update());
  // The press sets the starting text before it returns, so the first different text is the
  // outcome: either the first stage or an error line.
  ASSERT_TRUE(wait_until([&] { return info() != STARTING_TEXT; })) << "no outcome shown";
  expect_duration(Clock::now() - pressed);
  ASSERT_TRUE(wait_for_workers());
  // Has to come before the reference call further down, which sends a request of its own to the
  // same path and would be counted too.
  EXPECT_EQ(requests_to(UPDATE_PATH), expected_requests());

  if (outcome.expected == Expected::success) {
    expect_completed_display();
    return;
  }
  if (outcome.expected == Expected::error_answer) {
    EXPECT_EQ(info(), QStringLiteral("Update error: ") + QString::fromStdString(outcome.body));
  } else {
    // The same call again gives the client's own message to compare with.
    const CallResult reference = update_command(endpoint, SHORT_TIMEOUT);
    ASSERT_EQ(reference.kind, CallResult::Kind::request_failure);
    EXPECT_FALSE(reference.message.empty());
    EXPECT_EQ(info(), QStringLiteral("Error: ") + QString::fromStdString(reference.message));
  }
  EXPECT_EQ(percent(), QStringLiteral("0 %"));
  EXPECT_EQ(bar(), 0.0);
  // A failed update leaves the update control enabled for another try and doesn't enable the
  // restart control.
  expect_looks(true, false);
  EXPECT_FALSE(tab->done());
  EXPECT_EQ(journal->entries().size(), 1u) << "one line, and nothing after it";
}

TEST_P(RestartOutcome, ShowsTheOutcomeAndChangesNothingElse) {
  const OutcomeCase& outcome = GetParam();
  const Endpoint endpoint = prepare(RESTART_PATH);
  go_online();
  // Puts a value other than the initial 0 on the display. Otherwise a restart that wrongly reset
  // the percentage would go unnoticed.
  ASSERT_NO_FATAL_FAILURE(hand_over_percent(37));
  const auto pressed = Clock::now();
  press(btn_restart());
  // The restart waits for its answer on the GUI thread, so the press itself takes as long as the
  // command and the outcome is there when it returns.
  expect_duration(Clock::now() - pressed);
  // Counted before the reference call in the failure case below, which sends one more request to
  // this path.
  EXPECT_EQ(requests_to(RESTART_PATH), expected_requests());

  switch (outcome.expected) {
    case Expected::success:
      EXPECT_EQ(info(), RESTART_SENT_TEXT);
      break;
    case Expected::error_answer:
      EXPECT_EQ(info(), QStringLiteral("Restart error: ") + QString::fromStdString(outcome.body));
      break;
    case Expected::failure: {
      const CallResult reference = restart_command(endpoint, SHORT_TIMEOUT);
      ASSERT_EQ(reference.kind, CallResult::Kind::request_failure);
      EXPECT_FALSE(reference.message.empty());
      EXPECT_EQ(info(), QStringLiteral("Error: ") + QString::fromStdString(reference.message));
      break;
    }
  }
  EXPECT_EQ(percent(), QStringLiteral("37 %"));
  EXPECT_EQ(bar(), 37.0);
  expect_looks(true, false);
  EXPECT_FALSE(tab->done());
  // A restart starts no update worker, so the journal has counted none.
  EXPECT_EQ(journal->started(), 0);
  EXPECT_EQ(requests_to(UPDATE_PATH), 0u);
}

INSTANTIATE_TEST_SUITE_P(UpdateTab, UpdateOutcome, ::testing::ValuesIn(OUTCOMES), testing::CaseName());
INSTANTIATE_TEST_SUITE_P(UpdateTab, RestartOutcome, ::testing::ValuesIn(OUTCOMES), testing::CaseName());

// Every state in which the tab counts as offline.
struct OfflineCase {
  const char* name;
  bool call_set_online;
  bool ok;
  std::optional<std::string> ip;
};

class OfflinePress : public UpdateTabTest, public ::testing::WithParamInterface<OfflineCase> {};

TEST_P(OfflinePress, UpdateShowsTheOfflineTextAndRestartDoesNothing) {
  const OfflineCase& state = GetParam();
  if (state.call_set_online) tab->set_online(state.ok, state.ip);
  // A reset to 0 % would show against this 100, while against the initial 0 it would not.
  ASSERT_NO_FATAL_FAILURE(hand_over_percent(100));

  // Restart is pressed before and after update, to show that it neither writes a text of its own
  // nor clears the one that stands there.
  press(btn_restart());
  EXPECT_EQ(info(), QString());
  press(btn_update());
  EXPECT_EQ(info(), OFFLINE_TEXT);
  EXPECT_EQ(percent(), QStringLiteral("100 %")) << "the percentage keeps its value";
  EXPECT_EQ(bar(), 100.0);
  press(btn_restart());
  EXPECT_EQ(info(), OFFLINE_TEXT);

  EXPECT_EQ(journal->started(), 0);
  // Covers every path, so no command of either kind has left the tab.
  EXPECT_TRUE(device.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(UpdateTab,
                         OfflinePress,
                         ::testing::Values(OfflineCase{"before_any_online_state", false, false, std::nullopt},
                                           OfflineCase{"offline", true, false, std::nullopt},
                                           OfflineCase{"online_without_address", true, true, std::nullopt},
                                           OfflineCase{"online_with_empty_address", true, true, ""}),
                         testing::CaseName());

TEST_F(UpdateTabTest, LooksFollowTheOnlineStateAndTheCompletedUpdate) {
  expect_looks(true, false);
  go_online();
  // Going online doesn't enable the restart control. That takes a completed update.
  expect_looks(true, false);
  tab->set_online(false, std::nullopt);
  expect_looks(false, false);

  // Online before any completed update, the dimmed restart control still
  // sends its command.
  go_online();
  press(btn_restart());
  EXPECT_EQ(info(), RESTART_SENT_TEXT);
  EXPECT_EQ(requests_to(RESTART_PATH), 1u);
  expect_looks(true, false);

  complete_an_update();
  expect_looks(true, true);
  tab->set_online(false, std::nullopt);
  // Offline dims both controls but doesn't forget the completed update, so going online again
  // brings both back without another run.
  expect_looks(false, false);
  go_online();
  expect_looks(true, true);
  EXPECT_EQ(requests_to(UPDATE_PATH), 1u) << "no new update was needed";

  // A later failed update doesn't take the completed one back.
  device.set_behavior(UPDATE_PATH, answering(500, "broken"));
  press(btn_update());
  ASSERT_TRUE(wait_for_workers());
  EXPECT_EQ(info(), QStringLiteral("Update error: broken"));
  // The press has reset the percentage to 0 and the failed command leaves it there, while the tab
  // still counts as done from the earlier run.
  EXPECT_EQ(percent(), QStringLiteral("0 %"));
  expect_looks(true, true);
  EXPECT_TRUE(tab->done());
}

TEST_F(UpdateTabTest, UpdateCompletingWhileOfflineEnablesRestartWhosePressSendsNothing) {
  device.set_behavior(UPDATE_PATH, answering(200, R"({"status":"ok"})", 300ms));
  go_online();
  press(btn_update());
  // The answer takes 300 ms, so the tab goes offline before it has arrived. The worker goes on
  // with the command it has already sent.
  tab->set_online(false, std::nullopt);
  expect_looks(false, false);

  ASSERT_TRUE(wait_until([&] { return tab->done(); })) << "the display did not complete";
  ASSERT_TRUE(wait_for_workers());
  expect_completed_display();
  // Completion enables the restart control without asking for the online state, so for a while it
  // is the only one that looks enabled.
  expect_looks(false, true);

  press(btn_restart());
  // The enabled look alone doesn't let a command out: the press is ignored while offline, and the
  // info line keeps its text.
  EXPECT_EQ(info(), QStringLiteral("Done."));
  EXPECT_EQ(requests_to(RESTART_PATH), 0u);

  // Being told offline once more works the looks out afresh, which dims the restart control that
  // the completion had enabled.
  tab->set_online(false, std::nullopt);
  expect_looks(false, false);
  go_online();
  expect_looks(true, true);
}

TEST_F(UpdateTabTest, TwoPressesRunTwoWorkersAndTheFirstToCompleteEnablesRestart) {
  go_online();
  press(btn_update());
  // At 40 % the first run still has up to 60 steps to go, enough for the second one to overlap
  // with it.
  ASSERT_TRUE(wait_until([&] { return shown_percent() >= 40; }));
  press(btn_update());
  EXPECT_EQ(info(), STARTING_TEXT);
  EXPECT_EQ(percent(), QStringLiteral("0 %"));

  ASSERT_TRUE(wait_until([&] { return btn_restart().look_enabled(); }));
  auto finished = [](const std::vector<Shown>& entries, int worker) {
    for (const Shown& shown : entries)
      if (shown.worker == worker && shown.change == Shown::Change::done) return true;
    return false;
  };
  // The mark and its journal entry are made in one turn of the GUI thread, so once the control
  // looks enabled the entry of the worker that caused it is already there.
  const auto at_enabling = journal->entries();
  EXPECT_TRUE(finished(at_enabling, 1));
  EXPECT_FALSE(finished(at_enabling, 2)) << "the second run was still going";
  EXPECT_EQ(requests_to(UPDATE_PATH), 2u);

  ASSERT_TRUE(wait_for_workers());
  const auto entries = journal->entries();
  EXPECT_TRUE(finished(entries, 2));
  EXPECT_EQ(journal->started(), 2);

  // Each worker shows its own 1 … 100, and the two meet on the display.
  int last_worker = 0;
  int switches = 0;
  // Indexed by worker number, which starts at 1, so slot 0 stays unused.
  int steps[3] = {0, 0, 0};
  for (const Shown& shown : entries) {
    if (shown.change != Shown::Change::percent) continue;
    // Counts each worker's steps separately. With entries 41 from worker 1, 1 from worker 2 and 42
    // from worker 1, each is compared with its own worker's next number.
    EXPECT_EQ(shown.percent, percent_text(++steps[shown.worker])) << "worker " << shown.worker;
    if (last_worker != 0 && shown.worker != last_worker) ++switches;
    last_worker = shown.worker;
  }
  EXPECT_EQ(steps[1], 100);
  EXPECT_EQ(steps[2], 100);
  // Runs one after the other would give a single switch, from worker 1 to worker 2. A second
  // switch shows that worker 1 came back in between.
  EXPECT_GE(switches, 2) << "the second worker's steps never came between the first's";
  expect_completed_display();
}

TEST_F(UpdateTabTest, RestartDuringTheDisplayHoldsItAndItResumesAtTheSamePercentage) {
  device.set_behavior(RESTART_PATH, answering(200, R"({"status":"ok"})", 500ms));
  go_online();
  press(btn_update());
  ASSERT_TRUE(wait_until([&] { return shown_percent() >= 30; }));

  // Read from the tab just before the press. No event is handled between here and the press, so
  // the value can't move on in the meantime.
  const QString held = percent();
  const int held_value = held.chopped(2).toInt();
  const auto before = Clock::now();
  press(btn_restart());
  const auto after = Clock::now();
  // The answer is delayed by 500 ms, and 50 ms of that are left as slack. All that time the GUI
  // thread applies no hand-off, which is what holds the display.
  EXPECT_GE(after - before, 450ms) << "the restart did not wait on the GUI thread";
  EXPECT_EQ(info(), RESTART_SENT_TEXT);
  EXPECT_EQ(percent(), held);
  EXPECT_EQ(bar(), held_value);

  ASSERT_TRUE(wait_until([&] { return tab->done(); })) << "the display did not go on";
  ASSERT_TRUE(wait_for_workers());
  expect_completed_display();

  std::vector<Shown> steps;
  std::vector<Shown> after_restart;
  for (const Shown& shown : journal->entries()) {
    if (shown.change == Shown::Change::percent) steps.push_back(shown);
    if (shown.at >= after) after_restart.push_back(shown);
  }
  ASSERT_EQ(steps.size(), 100u);
  // The hold must neither drop nor repeat a step. The step to `value` has the index `value - 1`.
  for (int value = 1; value <= 100; ++value)
    EXPECT_EQ(steps[static_cast<std::size_t>(value - 1)].percent, percent_text(value));
  // At 100 there would be no later step, and the access to `held_index + 1` below would run past
  // the end.
  ASSERT_LT(held_value, 100);
  // Held at 30 %, for example, this is 29: steps[29] is the 30 shown before the press and
  // steps[30] the 31 that may come only after it.
  const auto held_index = static_cast<std::size_t>(held_value - 1);
  EXPECT_LT(steps[held_index].at, before);
  EXPECT_GE(steps[held_index + 1].at, after) << "a step was shown while the restart waited";
  // Held at 99 % there is only one step left, so there is no second one to measure the distance
  // to.
  if (held_index + 2 < steps.size()) {
    // The steps that fell due during the wait are not made up for in a burst: the full step time
    // passes again between the first two steps after it.
    EXPECT_GE(steps[held_index + 2].at - steps[held_index + 1].at, UPDATE_STEP_TIME) << "the display caught up";
  }

  // The restart outcome stays until the next stage text replaces it.
  ASSERT_FALSE(after_restart.empty());
  EXPECT_EQ(after_restart.front().percent, percent_text(held_value + 1));
  // Ends at the first stage text, which replaces the restart outcome. Entries after that rightly
  // show something else.
  for (const Shown& shown : after_restart) {
    if (shown.change == Shown::Change::info) break;
    EXPECT_EQ(shown.info, RESTART_SENT_TEXT);
  }
}

struct GoneCase {
  const char* name;
  bool destroy_tab;  // else the dispatcher closes, as when the window closes
};

class WindowGone : public UpdateTabTest, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(WindowGone, RunningWorkerEndsQuietly) {
  go_online();
  press(btn_update());
  // Makes sure that the display is under way when the window goes, and that the journal has
  // entries, which the call of back() at the end needs.
  ASSERT_TRUE(wait_until([&] { return shown_percent() >= 10; }));
  if (GetParam().destroy_tab)
    tab.reset();
  else
    dispatcher->close();
  // Taken after the tab or the dispatcher has gone, so from here on the number must not change,
  // even though the worker may still try a hand-off.
  const std::size_t seen = journal->entries().size();
  // The limit is shorter than the usual 10 s, because the worker should end at its next refused
  // hand-off and not play the rest of the display.
  ASSERT_TRUE(wait_for_workers(2s)) << "the worker went on playing to nobody";
  EXPECT_EQ(journal->entries().size(), seen);
  // Only the case with the closed dispatcher still has a tab. Its display has to match the last
  // entry, since a later change would have gone unrecorded.
  if (tab) {
    EXPECT_EQ(percent(), journal->entries().back().percent) << "a change was applied after the close";
  }
}

INSTANTIATE_TEST_SUITE_P(UpdateTab,
                         WindowGone,
                         ::testing::Values(GoneCase{"tab_destroyed", true}, GoneCase{"dispatcher_closed", false}),
                         testing::CaseName());

TEST_F(UpdateTabTest, AnInfoTextWithLineBreaksCoversTheBar) {
  device.set_behavior(UPDATE_PATH, answering(500, "first line\nsecond line\nthird line"));
  go_online();
  press(btn_update());
  ASSERT_TRUE(wait_for_workers());
  const QLabel& line = child<QLabel>("info_lbl");
  // The bar starts at y 180 and is 4 pixels high, so 183 is its last row and the label has to
  // reach below it to cover it.
  ASSERT_GT(line.geometry().bottom(), 183) << "three lines reach below the bar";

  const QImage shot = tab->grab().toImage();
  const QColor trough = QColor::fromString(u"#202020");
  // Row 181 lies within the bar. One pixel in from the left edge is still inside the label's
  // margin of 2, so no letter can be hit there and the pixel has the background colour.
  EXPECT_EQ(shot.pixelColor(line.x() + 1, 181), QColor::fromString(u"#1A1A1A")) << "the bar is drawn over the text";
  EXPECT_EQ(shot.pixelColor(line.geometry().right() + 20, 181), trough) << "beyond the text the bar shows";
}

// An error page of a mebibyte in short lines: the info line keeps what a
// screen shows of it, from its start, and the window goes on at once.
TEST_F(UpdateTabTest, AHugeErrorAnswerShowsWhatAScreenHolds) {
  std::string page;
  // A line has 27 characters besides its number, so it stays far below the 80 kept free here, and
  // the page comes close to the largest answer body without passing it.
  for (int i = 0; page.size() + 80 < MAX_ANSWER_BODY; ++i)
    page += "<p>" + std::to_string(i) + ": the update failed</p>\n";
  device.set_behavior(UPDATE_PATH, answering(500, page));
  go_online();
  press(btn_update());
  ASSERT_TRUE(wait_for_workers());
  const auto& line = child<TextLabel>("info_lbl");
  const QString whole = QStringLiteral("Update error: ") + QString::fromStdString(page);
  // Measured with the label's own font, because the number of lines and the width that fit on the
  // screen depend on it.
  const TextRoom room = screen_room(line, line.font());
  EXPECT_EQ(info(), fit_to_room(whole, room));
  // The page has far more lines than a screen holds, so the text kept has to fill the room to its
  // last line. The last line has no line break after it, hence the 1.
  EXPECT_EQ(info().count(QLatin1Char('\n')) + 1, room.lines);
  EXPECT_TRUE(info().startsWith(QStringLiteral("Update error: <p>0: the update failed</p>\n<p>1: ")));
}

struct PercentCase {
  double given;
  const char* shown;
  double bar;
};

// GoogleTest finds this through the type of its argument and uses it in its messages, where a case
// would otherwise appear as raw bytes.
void PrintTo(const PercentCase& value, std::ostream* out) { *out << value.given; }

class SetPercent : public UpdateTabTest, public ::testing::WithParamInterface<PercentCase> {};

// The staged display hands over whole numbers only; the rounding of halves
// is reached the same way with the values that need it.
TEST_P(SetPercent, RoundsHalfToEvenForTextAndBar) {
  // Starts from a value that no case expects. Without it the cases that expect 0 would pass even
  // if nothing had been applied, because a new tab shows 0 already.
  ASSERT_NO_FATAL_FAILURE(hand_over_percent(50));
  ASSERT_NO_FATAL_FAILURE(hand_over_percent(GetParam().given));
  EXPECT_EQ(percent(), QString::fromUtf8(GetParam().shown));
  EXPECT_EQ(bar(), GetParam().bar);
}

INSTANTIATE_TEST_SUITE_P(UpdateTab,
                         SetPercent,
                         ::testing::Values(PercentCase{12.5, "12 %", 12},
                                           PercentCase{13.5, "14 %", 14},
                                           PercentCase{0, "0 %", 0},
                                           PercentCase{0.5, "0 %", 0},
                                           PercentCase{1.5, "2 %", 2},
                                           PercentCase{99.5, "100 %", 100},
                                           PercentCase{12.4999, "12 %", 12},
                                           PercentCase{12.5001, "13 %", 13},
                                           PercentCase{100, "100 %", 100}),
                         [](const auto& test) {
                           // The name comes from the value: 12.5 becomes 12_5, since a test name
                           // can't contain a dot. QString::number keeps six significant digits, so
                           // values that differ only beyond them would get the same name: 12.49999
                           // would also become 12_5, and names within a suite have to be unique.
                           std::string name = QString::number(test.param.given).toStdString();
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

}  // namespace
}  // namespace qvg
