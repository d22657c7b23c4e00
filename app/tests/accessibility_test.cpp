// The main window as a screen reader has it, offscreen: the accessibility
// tree names every control in its role, the status and the info lines are
// text whose changes are told, and each discovery outcome is explained.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

#include "accessibility_log.h"
#include "app.h"
#include "case_name.h"
#include "discovery_nowhere.h"
#include "file_path.h"
#include "flat_progress_bar.h"
#include "image_label.h"
#include "running_sim.h"
#include "scratch_dir.h"
#include "send_tab_frame.h"
#include "status_dot.h"
#include "text_label.h"
#include "threads.h"
#include "update_tab_frame.h"
#include "wait.h"

namespace qvg {
namespace {

using namespace std::chrono_literals;

// What the tree holds for one object.
struct Node {
  // Kept for identity: the tests compare this address with the widget that child() finds.
  QObject* object;
  QAccessible::Role role;
  QString name;
  QString description;
  QAccessible::State state;
  QStringList actions;
};

// Adds a node before its children, so the vector is in depth-first order with the starting object
// first. The values are copied: a later change in a widget doesn't show in nodes already taken,
// and a test that wants the new state must walk again.
void walk(QAccessibleInterface* iface, std::vector<Node>& nodes) {
  Node node{iface->object(),
            iface->role(),
            iface->text(QAccessible::Name),
            iface->text(QAccessible::Description),
            iface->state(),
            {}};
  if (QAccessibleActionInterface* actions = iface->actionInterface()) node.actions = actions->actionNames();
  nodes.push_back(node);
  for (int i = 0; i < iface->childCount(); ++i) {
    // child() can give null for an index; that one is passed over and its siblings are still
    // visited.
    if (QAccessibleInterface* child = iface->child(i)) walk(child, nodes);
  }
}

std::vector<Node> tree_of(QWidget* window) {
  std::vector<Node> nodes;
  walk(QAccessible::queryAccessibleInterface(window), nodes);
  return nodes;
}

// Both ports come from the running simulator, so the probe and the ping that follows it reach the
// same simulated device on the loopback address. The listening time keeps its default.
DiscoveryOptions looking_at(testing::RunningSim& sim) {
  DiscoveryOptions options;
  options.target = "127.0.0.1";
  options.discovery_port = sim.discovery_port();
  options.http_port = sim.endpoint().port;
  return options;
}

class WindowAccessibility : public ::testing::Test {
 protected:
  // The window is built with accessibility already on, as under a screen
  // reader: what Qt asks of a widget while it is being built must not
  // leave it with the wrong interface.
  void build(DiscoveryOptions discovery) {
    // The dispatcher has to exist before the window, which takes it in its constructor. The
    // fixture holds its own reference as well.
    _dispatcher = GuiDispatcher::create();
    _app = std::make_unique<App>(_dispatcher, std::move(discovery));
    _app->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(_app.get()));
  }
  // The window once it has found the simulated device, its uploads going there.
  void build_online(testing::RunningSim& sim) {
    build(looking_at(sim));
    auto* status = child<TextLabel>("status_lbl");
    // A window that hasn't found a device shows "Vardek: not found", so the text moving away from
    // it is the sign that the start-up discovery has reported.
    ASSERT_TRUE(testing::wait_until([&] { return status->text() != QStringLiteral("Vardek: not found"); }));
    // The port in the discovery options is for discovery; the send tab is given its port through
    // its own seam.
    _app->send_tab()->set_seams_for_tests({.http_port = sim.endpoint().port});
  }
  // Runs after the test body has returned, so a simulator or scratch directory local to that body
  // is already gone when the window closes. The check covers a test that ended before build() had
  // made a window.
  void TearDown() override {
    if (_app) _app->close();
    _app.reset();
  }

  // Finds a widget by object name, and by type when T is given. The tab prefix is needed because
  // both tabs have an "info_lbl" and a "pb", and a search of the whole window could return either.
  // For "send_tab/pb" the slash is at index 8: left(8) gives "send_tab" and mid(9) gives "pb". The
  // result is null when the tab or the child isn't found.
  template <typename T = QWidget>
  T* child(const char* path) const {
    // "send_tab/info_lbl": the tab first, then the child inside it.
    const QString text = QString::fromLatin1(path);
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash < 0) return _app->findChild<T*>(text);
    QWidget* tab = _app->findChild<QWidget*>(text.left(slash));
    return tab == nullptr ? nullptr : tab->findChild<T*>(text.mid(slash + 1));
  }

  // The result points into `nodes`, so the caller must keep that vector in a variable for as long
  // as it uses the node. Null means the object isn't in the tree.
  const Node* node_of(const std::vector<Node>& nodes, const QObject* object) const {
    for (const Node& node : nodes)
      if (node.object == object) return &node;
    return nullptr;
  }

  // Declared before the window so that it is built first and destroyed last: changes made while
  // the window is built or torn down still find a live log.
  testing::AccessibilityLog _log;
  std::shared_ptr<GuiDispatcher> _dispatcher;
  std::unique_ptr<App> _app;
};

struct ControlCase {
  QAccessible::Role role;
  // Read as UTF-8, because one expected name is the en dash, which takes three bytes and would
  // become three characters if read as Latin-1.
  const char* name;
  const char* object;  // where it is found: "tab/child" or a child of the window
};

// The controls of the update tab are expected in the tree although the send tab is the one shown.
// Discovery looks nowhere, so the offline texts in the table stay put while they are compared.
TEST_F(WindowAccessibility, TheTreeNamesEveryControlInItsRole) {
  build(testing::discovery_nowhere());
  const std::vector<Node> nodes = tree_of(_app.get());
  const ControlCase cases[] = {
      {QAccessible::PageTab, "SEND MUSIC", "btn_tab_send"},
      {QAccessible::PageTab, "UPDATE VARDEK", "btn_tab_update"},
      {QAccessible::Button, "CHOOSE FILE", "send_tab/btn_pick"},
      {QAccessible::Button, "FIND VARDEK", "send_tab/btn_find"},
      {QAccessible::Graphic, "DROP AUDIO / VIDEO FILES HERE", "send_tab/drop"},
      {QAccessible::Button, "UPDATE", "update_tab/btn_update"},
      {QAccessible::Button, "RESTART", "update_tab/btn_restart"},
      {QAccessible::StaticText, "Vardek: not found", "status_lbl"},
      {QAccessible::StaticText, "offline", "status_dot"},
      {QAccessible::StaticText, "\u2013", "send_tab/cur_lbl"},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.object);
    std::vector<const Node*> found;
    for (const Node& node : nodes)
      if (node.role == c.role && node.name == QString::fromUtf8(c.name)) found.push_back(&node);
    // The search is by role and name alone, over the whole tree, so a second node with the same
    // pair fails the case as surely as a missing one. It must be fatal, since found[0] is read
    // below.
    ASSERT_EQ(found.size(), 1U) << c.name;
    QWidget* widget = child(c.object);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(found[0]->object, widget);
    EXPECT_FALSE(found[0]->description.isEmpty());
    // A description that only repeats the name would tell the listener nothing new.
    EXPECT_NE(found[0]->description, found[0]->name);
    // Keyboard focus stays where it was: none for these.
    EXPECT_FALSE(found[0]->state.focusable);
    EXPECT_EQ(widget->focusPolicy(), Qt::NoFocus);
  }
  // The info lines are text too, empty for now.
  for (const char* info : {"send_tab/info_lbl", "update_tab/info_lbl"}) {
    const Node* node = node_of(nodes, child(info));
    ASSERT_NE(node, nullptr) << info;
    EXPECT_EQ(node->role, QAccessible::StaticText) << info;
    // QString() is a null string, but Qt compares it equal to any empty one, so either kind
    // passes.
    EXPECT_EQ(node->name, QString()) << info;
  }
  // The shown tab's control is the selected one.
  EXPECT_TRUE(node_of(nodes, child("btn_tab_send"))->state.selected);
  EXPECT_FALSE(node_of(nodes, child("btn_tab_update"))->state.selected);
  // The header's logo is named after what it shows.
  const Node* logo = node_of(nodes, child("logo"));
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->role, QAccessible::Graphic);
  EXPECT_EQ(logo->name, QStringLiteral("QEL VARDEK GATE logo"));
}

TEST_F(WindowAccessibility, BothBarsAreProgressBarsNamedAfterWhatTheyShow) {
  build(testing::discovery_nowhere());
  const std::vector<Node> nodes = tree_of(_app.get());
  for (const auto& [name, path] : {std::pair{"Upload progress", "send_tab/pb"}, {"Update progress", "update_tab/pb"}}) {
    SCOPED_TRACE(path);
    QWidget* bar = child(path);
    ASSERT_NE(bar, nullptr);
    const Node* node = node_of(nodes, bar);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role, QAccessible::ProgressBar);
    EXPECT_EQ(node->name, QString::fromUtf8(name));
    QAccessibleValueInterface* value = QAccessible::queryAccessibleInterface(bar)->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->minimumValue().toDouble(), 0.0);
    EXPECT_EQ(value->maximumValue().toDouble(), 100.0);
    EXPECT_EQ(value->currentValue().toDouble(), 0.0);
    // The cast relies on the path naming a FlatProgressBar, as child() returned a plain QWidget
    // here. The value interface was fetched before this call, so the next check also shows that it
    // reads the bar afresh. 37.5 has an exact binary form, which makes the exact comparison sound.
    static_cast<FlatProgressBar*>(bar)->set_value(37.5);
    EXPECT_EQ(value->currentValue().toDouble(), 37.5);
    // Only what the program reports moves it.
    value->setCurrentValue(90.0);
    EXPECT_EQ(static_cast<FlatProgressBar*>(bar)->value(), 37.5);
  }
}

TEST_F(WindowAccessibility, TheBarsTellEachChangeOfTheirValue) {
  testing::RunningSim sim;
  testing::ScratchDir files;
  build_online(sim);
  auto* send_bar = child<FlatProgressBar>("send_tab/pb");
  auto* update_bar = child<FlatProgressBar>("update_tab/pb");
  std::map<const QObject*, QList<double>> told;
  std::size_t threads_in_update = 0;  // while the update's worker runs
  // Reads the value from the bar itself at the moment of the event, so a bar that told of a change
  // before storing it would leave its old value in the list.
  _log.set_hook([&](const testing::AccessibilityEntry& entry) {
    if (entry.type != QAccessible::ValueChanged) return;
    for (auto* bar : {send_bar, update_bar})
      if (entry.object == bar) told[bar] << bar->value();
    // Zero stands for "not counted yet", so only the first event of the update bar takes the
    // count, while the worker is alive. If it were 6, the wait near the end of the test would last
    // until 5 or fewer threads are left.
    if (entry.object == update_bar && threads_in_update == 0) threads_in_update = testing::thread_count();
  });
  SendTabFrame* send = _app->send_tab();
  // Four steps of 256 KB.
  const std::filesystem::path track = files.make_file("track.wav", 1 << 20);
  send->enqueue({QString::fromStdString(track.string())});
  ASSERT_TRUE(testing::wait_until(
      [&] { return !send->upload_running() && send->upload_tally().files() == 1 && !send->upload_tally().running(); },
      20s));
  // 1 << 20 bytes is 1,048,576, or four times 262,144, so each step adds 25. The closing 0.0 is
  // the bar going back to empty after the upload. The list is compared whole: a repeated or
  // skipped step fails.
  EXPECT_EQ(told[send_bar], (QList<double>{25.0, 50.0, 75.0, 100.0, 0.0}));

  _app->update_tab()->set_seams_for_tests({.http_port = sim.endpoint().port});
  child<ImageLabel>("update_tab/btn_update")->press();
  // To its end, the restart control's enabled look, and the worker's own:
  // one still running when the test's process ends would leave its
  // thread's records behind for the leak checker.
  auto* restart = child<ImageLabel>("update_tab/btn_restart");
  ASSERT_TRUE(testing::wait_until([&] { return restart->look_enabled(); }, 20s));
  EXPECT_TRUE(testing::wait_until([&] { return testing::thread_count() < threads_in_update; }));
  // Fatal, because first() and last() below need a list that isn't empty.
  ASSERT_GE(told[update_bar].size(), 3);
  // Equal neighbours pass: 10, 10, 30 counts as sorted, while 30, 10 doesn't.
  EXPECT_TRUE(std::is_sorted(told[update_bar].begin(), told[update_bar].end())) << "the staged display only rises";
  EXPECT_GT(told[update_bar].first(), 0.0);
  EXPECT_EQ(told[update_bar].last(), 100.0);
}

TEST_F(WindowAccessibility, PictureControlsArePressedAsAClickWouldAndHaveNoShortcut) {
  build(testing::discovery_nowhere());
  QAccessibleInterface* update_tab = QAccessible::queryAccessibleInterface(child("btn_tab_update"));
  QAccessibleActionInterface* actions = update_tab->actionInterface();
  ASSERT_NE(actions, nullptr);
  ASSERT_EQ(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
  EXPECT_EQ(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()), QStringList());
  // Drops what building the window logged, so that the count below holds only what the press
  // causes.
  _log.clear();

  // The checks that follow don't wait, so the tab switch and its events must be complete when this
  // call returns.
  actions->doAction(QAccessibleActionInterface::pressAction());

  EXPECT_EQ(_app->current_tab(), child("update_tab"));
  EXPECT_TRUE(update_tab->state().selected);
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(child("btn_tab_send"))->state().selected);
  std::size_t state_changes = 0;
  for (const auto& entry : _log.entries())
    if (entry.type == QAccessible::StateChanged &&
        (entry.object == child("btn_tab_send") || entry.object == child("btn_tab_update")))
      ++state_changes;
  // One event from the control that loses the selection and one from the control that gains it. A
  // control that told twice would make the sum 3 and fail.
  EXPECT_EQ(state_changes, 2U) << "both tab controls tell of their new state";
  // The pick control has nothing to do offline, so it offers no action.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(child("send_tab/btn_pick"))->actionInterface()->actionNames(),
            QStringList());
}

// Each discovery outcome: the status text as it always was, and the
// explanation on the label and the dot, in the tree and as tooltips.
struct OutcomeCase {
  const char* name;
  // Sets up the device, if any, and returns where discovery looks.
  std::function<DiscoveryOptions(testing::RunningSim&)> setup;
  const char* status;
  // A function and not a string, because the text can hold the simulator's port, which is known
  // only once it runs.
  std::function<std::string(testing::RunningSim&)> detail;  // empty: online, checked by its clock
};

using testing::PrintTo;

// WithParamInterface adds just the parameter. TestWithParam would bring in ::testing::Test a
// second time, as WindowAccessibility already derives from it.
class DiscoveryExplained : public WindowAccessibility, public ::testing::WithParamInterface<OutcomeCase> {};

// The local times from `from` to `to`, each second, as the detail writes them.
QStringList clock_readings(const QDateTime& from, const QDateTime& to) {
  QStringList readings;
  // The margin of a second at each end catches clock seconds that stepping would miss. From
  // 12:00:00.9 to 12:00:01.1 the plain steps give only 12:00:00, as the next one, 12:00:01.9, is
  // past the end. With the margin they give 11:59:59, 12:00:00 and 12:00:01. Whole date-times are
  // stepped, so midnight needs no special case.
  for (QDateTime t = from.addSecs(-1); t <= to.addSecs(1); t = t.addSecs(1))
    readings << t.toString(QStringLiteral("HH:mm:ss"));
  return readings;
}

TEST_P(DiscoveryExplained, StatusKeepsItsTextAndExplainsIt) {
  testing::RunningSim sim;
  // The case's setup runs before the window exists, so the start-up discovery already meets the
  // device as the case wants it.
  build(GetParam().setup(sim));
  App& app = *_app;
  auto* status = child<TextLabel>("status_lbl");
  auto* dot = child<StatusDot>("status_dot");
  // The start-up run's outcome, whatever it is, is out of the way first.
  ASSERT_TRUE(testing::wait_until(
      [&] { return status->toolTip() != QStringLiteral("Looking for VARDEK on the local network"); }));
  // The start-up run may have told the same explanation; without this, its entries could satisfy
  // the checks at the end.
  _log.clear();
  const QDateTime before = QDateTime::currentDateTime();

  // Runs to its end before returning, so `before` and `after` enclose the time it writes. The 0.2
  // is quoted in the no_answer case's text, "within 0.2 s"; change both together.
  app.try_discover(0.2);

  const QDateTime after = QDateTime::currentDateTime();
  EXPECT_EQ(status->text(), QString::fromUtf8(GetParam().status));
  QString detail;
  // An empty std::function tests as false, which is how the online case asks for the clock check.
  if (GetParam().detail) {
    detail = QString::fromStdString(GetParam().detail(sim));
  } else {
    const QString prefix = QStringLiteral("VARDEK at 127.0.0.1, found at ");
    ASSERT_TRUE(status->accessibleDescription().startsWith(prefix)) << status->accessibleDescription().toStdString();
    EXPECT_TRUE(clock_readings(before, after).contains(status->accessibleDescription().mid(prefix.size())))
        << status->accessibleDescription().toStdString();
    detail = status->accessibleDescription();
  }
  // The tooltip shows the same words as plain text, whatever they hold.
  const QString tooltip = Qt::mightBeRichText(detail) ? Qt::convertFromPlainText(detail) : detail;
  for (QWidget* widget : {static_cast<QWidget*>(status), static_cast<QWidget*>(dot)}) {
    SCOPED_TRACE(widget->objectName().toStdString());
    EXPECT_EQ(widget->accessibleDescription(), detail);
    // The two differ in the ping_fails case: the description keeps "<b>down</b>" as it came, while
    // the tooltip has its angle brackets escaped so that Qt doesn't show bold text.
    EXPECT_EQ(widget->toolTip(), tooltip);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Description), detail);
  }
  EXPECT_EQ(QAccessible::queryAccessibleInterface(status)->text(QAccessible::Name), status->text());
  // A screen reader is told of the new explanation.
  EXPECT_TRUE(_log.descriptions(status, QAccessible::DescriptionChanged).contains(detail));
  EXPECT_TRUE(_log.descriptions(dot, QAccessible::DescriptionChanged).contains(detail));
}

sim::EndpointBehavior answering(int status, std::string body) {
  sim::EndpointBehavior behavior;
  behavior.status = status;
  behavior.body = std::move(body);
  return behavior;
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes,
    DiscoveryExplained,
    ::testing::Values(
        OutcomeCase{"online",
                    [](testing::RunningSim& sim) { return looking_at(sim); },
                    "Vardek: 127.0.0.1 [ online ]",
                    {}},
        OutcomeCase{"no_answer",
                    [](testing::RunningSim& sim) {
                      // With no answers set, the device stays silent to the probe, so the run
                      // never gets as far as a ping.
                      sim->set_discovery_answers({});
                      return looking_at(sim);
                    },
                    "Vardek: not found",
                    [](testing::RunningSim& sim) {
                      return "No answer to the probe on UDP port " + std::to_string(sim.discovery_port()) +
                             " within 0.2 s";
                    }},
        // The device's words may look like markup; they stay words.
        OutcomeCase{"ping_fails",
                    [](testing::RunningSim& sim) {
                      // Discovery answers are left alone, so the reply still comes and only the
                      // ping after it fails.
                      sim->set_behavior(PING_PATH, answering(500, "<b>down</b>"));
                      return looking_at(sim);
                    },
                    "Vardek: not found",
                    [](testing::RunningSim&) {
                      return std::string(
                          "A reply came from 127.0.0.1, but its ping failed: the device answered with status 500: "
                          "<b>down</b>");
                    }},
        OutcomeCase{"discovery_error",
                    [](testing::RunningSim&) {
                      DiscoveryOptions broken = testing::discovery_nowhere();
                      // This can't be read as an IPv4 address, so the run fails at sending the
                      // probe and doesn't depend on the simulator.
                      broken.target = "not an address";
                      return broken;
                    },
                    "Vardek: discovery error",
                    [](testing::RunningSim&) {
                      return std::string(R"(Cannot send the probe: "not an address" is not an IPv4 address)");
                    }}),
    testing::CaseName());

TEST_F(WindowAccessibility, StatusChangesAreToldAsText) {
  testing::RunningSim sim;
  build(looking_at(sim));
  auto* status = child<TextLabel>("status_lbl");
  auto* dot = child<StatusDot>("status_dot");

  ASSERT_TRUE(testing::wait_until([&] { return status->text() != QStringLiteral("Vardek: not found"); }));
  // Checked first, and fatally, because last() must not be called on an empty list.
  ASSERT_FALSE(_log.names(status, QAccessible::NameChanged).isEmpty());
  EXPECT_EQ(_log.names(status, QAccessible::NameChanged).last(), QStringLiteral("Vardek: 127.0.0.1 [ online ]"));
  ASSERT_FALSE(_log.names(dot, QAccessible::NameChanged).isEmpty());
  EXPECT_EQ(_log.names(dot, QAccessible::NameChanged).last(), QStringLiteral("online"));
  // When told, the reader finds the explanation of the new text already there.
  const auto told = std::find_if(_log.entries().rbegin(), _log.entries().rend(), [&](const auto& entry) {
    // The search runs from the newest entry back, so it finds the latest name change of the status
    // label, the one that told of the online text.
    return entry.object == status && entry.type == QAccessible::NameChanged;
  });
  ASSERT_NE(told, _log.entries().rend());
  // Guards the order of the two updates: the description has to be set before the text, or a
  // reader reacting to the new name would be given the explanation of the old one.
  EXPECT_TRUE(told->description.startsWith(QStringLiteral("VARDEK at 127.0.0.1, found at ")))
      << told->description.toStdString();

  sim->stop();
  // Nobody answers now, and the run is over when the call returns, so the latest entries can be
  // read at once.
  _app->try_discover(0.1);
  EXPECT_EQ(_log.names(status, QAccessible::NameChanged).last(), QStringLiteral("Vardek: not found"));
  EXPECT_EQ(_log.names(dot, QAccessible::NameChanged).last(), QStringLiteral("offline"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(dot)->text(QAccessible::Name), QStringLiteral("offline"));
}

TEST_F(WindowAccessibility, AnUploadsResultAndTheUpdateTabsLineReachTheTreeAsText) {
  testing::RunningSim sim;
  testing::ScratchDir files;
  build_online(sim);
  SendTabFrame* send = _app->send_tab();
  const std::filesystem::path track = files.make_file("track.wav", 3000);
  // The options built here hold only what they name, so the port is named again beside the
  // chooser. The chooser returns the track directly, in place of a user picking a file.
  send->set_seams_for_tests({.http_port = sim.endpoint().port,
                             .choose_files = [&](QWidget*, const QString&) { return QStringList{to_qstring(track)}; }});
  auto* info = child<TextLabel>("send_tab/info_lbl");

  _log.clear();
  // Pressed the way a screen reader presses it.
  QAccessibleInterface* pick = QAccessible::queryAccessibleInterface(child("send_tab/btn_pick"));
  // Online, the pick control offers its press action; offline the same list is empty, as the test
  // of the picture controls checks.
  ASSERT_EQ(pick->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
  pick->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_TRUE(
      testing::wait_until([&] { return info->text() == QStringLiteral("Done.") && !send->upload_running(); }, 20s));

  const QStringList told = _log.names(info, QAccessible::NameChanged);
  ASSERT_GE(told.size(), 2);
  // The size check above keeps this index in range: with two entries it is 0. The result line must
  // come directly before "Done.", with nothing told in between.
  EXPECT_EQ(told[told.size() - 2], QStringLiteral("Uploaded: track.wav"));
  EXPECT_EQ(told.last(), QStringLiteral("Done."));
  const std::vector<Node> nodes = tree_of(_app.get());
  const Node* node = node_of(nodes, info);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->name, QStringLiteral("Done."));
  // "Done." has replaced the result as the label's text, so the description and the tooltip are
  // where the result can still be read.
  EXPECT_EQ(node->description, QStringLiteral("Uploaded: track.wav"));
  EXPECT_EQ(info->toolTip(), QStringLiteral("Uploaded: track.wav"));
  // The whole list is compared, so the label must tell the file's name exactly once and nothing
  // else since the log was cleared.
  EXPECT_EQ(_log.names(child("send_tab/cur_lbl"), QAccessible::NameChanged), QStringList{QStringLiteral("track.wav")});

  // The update tab's line, offline.
  sim->stop();
  // Another run is needed for the window to notice that the device has gone; the press below then
  // meets an offline tab and gets its message instead of starting an update.
  _app->try_discover(0.1);
  QAccessible::queryAccessibleInterface(child("update_tab/btn_update"))
      ->actionInterface()
      ->doAction(QAccessibleActionInterface::pressAction());
  auto* update_info = child<TextLabel>("update_tab/info_lbl");
  EXPECT_EQ(_log.names(update_info, QAccessible::NameChanged).last(),
            QStringLiteral("Vardek offline \u2013 find it first."));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(update_info)->text(QAccessible::Name), update_info->text());
}

}  // namespace
}  // namespace qvg
