// The desktop's side of an upload run, over a session bus of the test's own
// with a notification service that records what it is sent: one notice when
// a run ends behind another window and none while the window is active, the
// launcher entry's progress through a run, the default action raising the
// window, and nothing that waits when the service is missing or never answers.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <vector>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QFile>
#include <QVariantMap>
#include <QWidget>

#include "accessibility_log.h"
#include "desktop_notices.h"
#include "private_session_bus.h"
#include "send_tab_frame.h"
#include "send_window_fixture.h"
#include "wait.h"

namespace qvg {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");
const QString LAUNCHER_INTERFACE = QStringLiteral("com.canonical.Unity.LauncherEntry");

// A notification service that keeps every Notify call it gets; answered
// with ids from 41 on, or never.
class NotificationRecorder final : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Notice {
    QString app_name;
    uint replaces_id;
    QString app_icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expire_timeout;
  };

  explicit NotificationRecorder(bool answers) : _answers(answers) {}

  std::vector<Notice> notices;

 public slots:
  uint Notify(const QString& app_name,
              uint replaces_id,
              const QString& app_icon,
              const QString& summary,
              const QString& body,
              const QStringList& actions,
              const QVariantMap& hints,
              int expire_timeout) {
    notices.push_back({app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout});
    // A service that is stuck: the call stays without an answer.
    if (!_answers) setDelayedReply(true);
    return ++_last_id;
  }

  QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

 private:
  bool _answers;
  uint _last_id = 40;
};

// What one LauncherEntry Update signal says.
struct LauncherUpdate {
  QString app_uri;
  double progress;
  bool progress_visible;
  qint64 count;
  bool count_visible;

  bool operator==(const LauncherUpdate&) const = default;
};

// Every LauncherEntry Update signal on the bus.
class LauncherListener final : public QObject {
  Q_OBJECT

 public:
  std::vector<LauncherUpdate> updates;

 public slots:
  void Update(const QString& app_uri, const QVariantMap& properties) {
    updates.push_back({app_uri,
                       properties.value(QStringLiteral("progress")).toDouble(),
                       properties.value(QStringLiteral("progress-visible")).toBool(),
                       properties.value(QStringLiteral("count")).toLongLong(),
                       properties.value(QStringLiteral("count-visible")).toBool()});
  }
};

std::ostream& operator<<(std::ostream& out, const LauncherUpdate& u) {
  return out << "{" << u.app_uri.toStdString() << ", " << u.progress << (u.progress_visible ? " shown" : " hidden")
             << ", " << u.count << (u.count_visible ? " shown" : " hidden") << "}";
}

LauncherUpdate shown(double progress, qint64 count) { return {LAUNCHER_APP_URI, progress, true, count, true}; }

LauncherUpdate cleared() { return {LAUNCHER_APP_URI, 0.0, false, 0, false}; }

QString qpath(const fs::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.string())); }

class DesktopNoticesTest : public testing::SendWindowFixture {
 protected:
  void SetUp() override {
    const std::string address = testing::private_session_bus();
    ASSERT_FALSE(address.empty());
    static int connections = 0;
    _service_name = QStringLiteral("qvg-test-service-%1").arg(++connections);
    _service_bus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QString::fromStdString(address), _service_name));
    ASSERT_TRUE(_service_bus->isConnected());
    ASSERT_TRUE(_service_bus->connect(QString(),
                                      QString(),
                                      LAUNCHER_INTERFACE,
                                      QStringLiteral("Update"),
                                      &launcher,
                                      SLOT(Update(QString, QVariantMap))));
    // A round trip to the bus: the match above is in force once it returns.
    ASSERT_TRUE(_service_bus->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")).value());

    build_window();
    window->show();
  }

  void TearDown() override {
    dispatcher->close();
    notices.reset();
    window.reset();
    // Taken off the connection here, on this thread. The connection itself
    // stays to the end of the process: closed, it would go on QtDBus's own
    // thread while the objects it served go here.
    _service_bus->disconnect(QString(),
                             QString(),
                             LAUNCHER_INTERFACE,
                             QStringLiteral("Update"),
                             &launcher,
                             SLOT(Update(QString, QVariantMap)));
    if (_recorder) {
      _service_bus->unregisterService(SERVICE);
      _service_bus->unregisterObject(PATH);
    }
  }

  void serve_notifications(bool answers = true) {
    _recorder = std::make_unique<NotificationRecorder>(answers);
    ASSERT_TRUE(_service_bus->registerObject(PATH, _recorder.get(), QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(_service_bus->registerService(SERVICE));
  }

  void follow(DesktopNotices::BusSource source = DesktopNotices::session_bus) {
    notices = std::make_unique<DesktopNotices>(window.get(), dispatcher, std::move(source));
    // As the window connects them.
    QObject::connect(
        tab, &SendTabFrame::upload_run_changed, notices.get(), [this] { notices->follow(tab->upload_tally()); });
    QObject::connect(notices.get(), &DesktopNotices::bus_reached, [this](bool connected) {
      ++bus_answers;
      bus_connected = connected;
    });
  }

  std::vector<NotificationRecorder::Notice>& recorded() { return _recorder->notices; }
  bool service_send(const QDBusMessage& message) { return _service_bus->send(message); }

  void wait_for_updates(std::size_t count) {
    ASSERT_TRUE(testing::wait_until([&] { return launcher.updates.size() >= count; }, 20s))
        << launcher.updates.size() << " launcher updates";
  }

  // A run without files has the notices look for the bus and tells the
  // desktop nothing; once they have it, every later change reaches it.
  void ready_bus() {
    tab->enqueue({});
    ASSERT_TRUE(testing::wait_until([&] { return bus_answers == 1 && run_over(); }, 20s));
  }

  std::unique_ptr<DesktopNotices> notices;
  int bus_answers = 0;
  bool bus_connected = false;
  LauncherListener launcher;

 private:
  QString _service_name;
  std::unique_ptr<QDBusConnection> _service_bus;
  std::unique_ptr<NotificationRecorder> _recorder;
};

TEST_F(DesktopNoticesTest, ARunThatEndsBehindAnotherWindowIsToldOnce) {
  serve_notifications();
  follow();
  make_window_active(false);
  ready_bus();

  send({"a.mp3", "b.mp3", "c.mp3"}, {"b.mp3"});

  ASSERT_TRUE(testing::wait_until([&] { return recorded().size() == 1 && run_over(); }, 20s));
  const NotificationRecorder::Notice& notice = recorded()[0];
  EXPECT_EQ(notice.summary, QStringLiteral("Sent 2 of 3 files to VARDEK"));
  EXPECT_EQ(notice.body, QStringLiteral("1 file failed: Error: No such file or directory (b.mp3)"));
  EXPECT_EQ(notice.app_name, QStringLiteral("QEL VARDEK GATE"));
  EXPECT_EQ(notice.app_icon, QStringLiteral("qel_vardek_gate"));
  EXPECT_EQ(notice.replaces_id, 0U);
  ASSERT_GE(notice.actions.size(), 2);
  EXPECT_EQ(notice.actions[0], QStringLiteral("default"));
  EXPECT_EQ(notice.hints.value(QStringLiteral("desktop-entry")).toString(),
            QStringLiteral("io.github.qelvardekgate.QelVardekGate"));
  EXPECT_EQ(notice.expire_timeout, -1);
  // The launcher's clearing is sent after the notice: once it is heard, a
  // second notice would have been heard too.
  ASSERT_TRUE(testing::wait_until([&] { return !launcher.updates.empty() && launcher.updates.back() == cleared(); }));
  EXPECT_EQ(recorded().size(), 1U);

  // The next run's notice takes the place of this one.
  send({"d.mp3"});
  ASSERT_TRUE(testing::wait_until([&] { return recorded().size() == 2 && run_over(); }, 20s));
  EXPECT_EQ(recorded()[1].summary, QStringLiteral("Sent 1 of 1 file to VARDEK"));
  EXPECT_EQ(recorded()[1].body, QString());
  EXPECT_EQ(recorded()[1].replaces_id, 41U);
}

TEST_F(DesktopNoticesTest, NothingIsToldWhileTheWindowIsActive) {
  serve_notifications();
  follow();
  ready_bus();
  ASSERT_TRUE(bus_connected);
  make_window_active(true);

  send({"a.mp3", "b.mp3"}, {"b.mp3"});

  // The notice would come before the launcher's clearing.
  ASSERT_TRUE(
      testing::wait_until([&] { return !launcher.updates.empty() && launcher.updates.back() == cleared(); }, 20s));
  ASSERT_TRUE(testing::wait_until([&] { return run_over(); }));
  EXPECT_TRUE(recorded().empty()) << recorded()[0].summary.toStdString();
}

TEST_F(DesktopNoticesTest, TheLauncherEntryFollowsTheRunsFilesAndClearsAtItsEnd) {
  serve_notifications();
  follow();
  ready_bus();
  ASSERT_TRUE(bus_connected);

  send({"a.mp3", "b.mp3", "c.mp3"}, {"b.mp3"});

  wait_for_updates(5);
  ASSERT_TRUE(testing::wait_until([&] { return run_over(); }));
  const std::vector<LauncherUpdate> expected{
      shown(0.0, 3),
      shown(1.0 / 3, 2),
      shown(2.0 / 3, 1),
      shown(1.0, 0),
      cleared(),
  };
  EXPECT_EQ(launcher.updates, expected);
}

// Every ActionInvoked signal that reaches a connection.
class ActionListener final : public QObject {
  Q_OBJECT

 public:
  QStringList heard;

 public slots:
  void ActionInvoked(uint id, const QString& action) { heard << QStringLiteral("%1 %2").arg(id).arg(action); }
};

// A drop that lands while "Done." is being shown joins the run, whose worker
// sends it next: the run, its launcher entry and its one notice count it.
TEST_F(DesktopNoticesTest, FilesThatArriveWithTheRunsDoneJoinIt) {
  serve_notifications();
  follow();
  make_window_active(false);
  ready_bus();
  ASSERT_TRUE(bus_connected);
  const QString late = qpath(files.make_file("c.mp3", 3000));
  auto* info = tab->findChild<QWidget*>(QStringLiteral("info_lbl"));
  testing::AccessibilityLog log;
  bool dropped = false;
  // Told of the info line's new text while the tab shows "Done.".
  log.set_hook([&](const testing::AccessibilityEntry& entry) {
    if (dropped || entry.object != info || entry.type != QAccessible::NameChanged ||
        entry.name != QStringLiteral("Done."))
      return;
    dropped = true;
    tab->enqueue({late});
  });

  send({"a.mp3", "b.mp3"});

  ASSERT_TRUE(testing::wait_until([&] { return recorded().size() == 1 && run_over(); }, 20s));
  ASSERT_TRUE(dropped);
  EXPECT_EQ(recorded()[0].summary, QStringLiteral("Sent 3 of 3 files to VARDEK"));
  ASSERT_TRUE(testing::wait_until([&] { return !launcher.updates.empty() && launcher.updates.back() == cleared(); }));
  EXPECT_EQ(launcher.updates,
            (std::vector<LauncherUpdate>{
                shown(0.0, 2), shown(0.5, 1), shown(1.0, 0), shown(2.0 / 3, 1), shown(1.0, 0), cleared()}));
  EXPECT_EQ(sim.uploads().size(), 3U);
}

TEST_F(DesktopNoticesTest, AClosedWindowsRunLeavesTheLauncherEntry) {
  serve_notifications();
  follow();
  ready_bus();
  ASSERT_TRUE(bus_connected);
  // A device that takes the upload and never answers: the run stays on.
  sim::EndpointBehavior held;
  held.mode = sim::EndpointBehavior::Mode::never_answer;
  sim->set_behavior(UPLOAD_PATH, held);
  send({"a.mp3"});
  wait_for_updates(1);

  dispatcher->close();
  notices.reset();

  wait_for_updates(2);
  EXPECT_EQ(launcher.updates, (std::vector<LauncherUpdate>{shown(0.0, 1), cleared()}));
  EXPECT_TRUE(recorded().empty());
}

TEST_F(DesktopNoticesTest, TheDefaultActionRaisesTheWindow) {
  serve_notifications();
  follow();
  make_window_active(false);
  send({"a.mp3"});
  ASSERT_TRUE(testing::wait_until([&] { return recorded().size() == 1 && run_over(); }, 20s));
  // The notices' own connection (the process's session bus) hands this
  // listener each signal after them: once it has heard one, they have too.
  ActionListener after_notices;
  ASSERT_TRUE(QDBusConnection::sessionBus().connect(
      QString(), PATH, SERVICE, QStringLiteral("ActionInvoked"), &after_notices, SLOT(ActionInvoked(uint, QString))));
  auto invoke = [&](uint id, const QString& action) {
    QDBusMessage signal = QDBusMessage::createSignal(PATH, SERVICE, QStringLiteral("ActionInvoked"));
    signal << id << action;
    ASSERT_TRUE(service_send(signal));
  };

  // Another program's notification, or another action of this one: the
  // window stays behind.
  invoke(7, QStringLiteral("default"));
  invoke(41, QStringLiteral("other"));
  invoke(1000, QStringLiteral("last"));
  ASSERT_TRUE(testing::wait_until([&] { return after_notices.heard.contains(QStringLiteral("1000 last")); }));
  EXPECT_FALSE(window->isActiveWindow());

  // This run's notice is 41.
  invoke(41, QStringLiteral("default"));

  ASSERT_TRUE(testing::wait_until([&] { return window->isActiveWindow(); }));
  QDBusConnection::sessionBus().disconnect(
      QString(), PATH, SERVICE, QStringLiteral("ActionInvoked"), &after_notices, SLOT(ActionInvoked(uint, QString)));
}

TEST_F(DesktopNoticesTest, AServiceThatNeverAnswersHoldsNothingUp) {
  serve_notifications(false);
  follow();
  make_window_active(false);

  send({"a.mp3"});
  ASSERT_TRUE(testing::wait_until([&] { return recorded().size() == 1 && run_over(); }, 20s));
  // The first notice still waits for its answer; the window goes on.
  send({"b.mp3", "c.mp3"});

  ASSERT_TRUE(testing::wait_until([&] { return recorded().size() == 2 && run_over(); }, 20s));
  EXPECT_EQ(recorded()[1].summary, QStringLiteral("Sent 2 of 2 files to VARDEK"));
  EXPECT_EQ(recorded()[1].replaces_id, 0U) << "the first notice's id never came";
  EXPECT_EQ(sim.uploads().size(), 3U);
}

TEST_F(DesktopNoticesTest, WithoutANotificationServiceTheLauncherStillFollows) {
  follow();
  make_window_active(false);
  ready_bus();
  ASSERT_TRUE(bus_connected);

  send({"a.mp3"});

  ASSERT_TRUE(testing::wait_until([&] { return run_over() && launcher.updates.size() >= 3; }, 20s));
  EXPECT_EQ(launcher.updates, (std::vector<LauncherUpdate>{shown(0.0, 1), shown(1.0, 0), cleared()}));
  EXPECT_EQ(sim.uploads().size(), 1U);
}

TEST_F(DesktopNoticesTest, WithoutASessionBusNothingIsLookedForTwice) {
  std::atomic<int> looked{0};
  follow([&looked] {
    ++looked;
    return QDBusConnection(QStringLiteral("qvg-test-no-bus"));
  });
  make_window_active(false);

  ready_bus();
  send({"a.mp3"});
  ASSERT_TRUE(testing::wait_until([&] { return run_over(); }, 20s));

  EXPECT_FALSE(bus_connected);
  EXPECT_EQ(looked.load(), 1);
  EXPECT_EQ(sim.uploads().size(), 1U);
}

TEST(SessionBus, NoneWithoutAnAddressOrABusInTheRuntimeFolder) {
  testing::ScratchDir runtime;
  const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  const QByteArray runtime_dir = qgetenv("XDG_RUNTIME_DIR");
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.path().string()));

  const bool connected = DesktopNotices::session_bus().isConnected();

  qputenv("XDG_RUNTIME_DIR", runtime_dir);
  if (!address.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", address);
  EXPECT_FALSE(connected);
}

}  // namespace
}  // namespace qvg

#include "desktop_notices_test.moc"
