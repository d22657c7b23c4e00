#include "desktop_notices.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include "start_worker.h"

namespace qvg {

namespace {

const QString NOTIFICATIONS_SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString NOTIFICATIONS_PATH = QStringLiteral("/org/freedesktop/Notifications");
const QString NOTIFICATIONS_INTERFACE = QStringLiteral("org.freedesktop.Notifications");
const QString LAUNCHER_INTERFACE = QStringLiteral("com.canonical.Unity.LauncherEntry");
const QString DEFAULT_ACTION = QStringLiteral("default");
// The notification's own words and the desktop entry it belongs to.
const QString APP_NAME = QString::fromUtf8(PROGRAM_TITLE);
const QString APP_ICON = QString::fromUtf8(PROGRAM_NAME);
const QString DESKTOP_ENTRY = QString::fromUtf8(APP_ID);

}  // namespace

DesktopNotices::DesktopNotices(QWidget* window, std::shared_ptr<GuiDispatcher> dispatcher, BusSource bus)
    : _window(window), _dispatcher(std::move(dispatcher)), _bus_source(std::move(bus)) {}

DesktopNotices::~DesktopNotices() {
  // A run the window's close cut short goes no further: the dock should not
  // show it after the program has gone.
  if (_bus_state != Bus::ready) return;
  _show_launcher({});
  _hear_actions(Listening::off);
}

QDBusConnection DesktopNotices::session_bus() {
  // With neither, the bus library would try to start a bus of its own
  // (autolaunch), which is not this program's to do.
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus")))
      return QDBusConnection(QStringLiteral("qvg-no-session-bus"));
  }
  return QDBusConnection::sessionBus();
}

void DesktopNotices::follow(const UploadTally& run) {
  const bool ended = _was_running && !run.running();
  _was_running = run.running();
  std::optional<RunNotice> notice;
  const WindowFocus focus = _window != nullptr && _window->isActiveWindow() ? WindowFocus::active
                                                                            : WindowFocus::inactive;
  if (ended) notice = run_end_notice(run, focus, _body);
  _wanted = launcher_state(run);
  switch (_bus_state) {
    case Bus::unknown:
      // Nothing to tell yet: the bus is not even looked for.
      if (!run.running()) return;
      _connect_bus();
      return;
    case Bus::connecting:
      if (notice) _pending_notice = std::move(notice);
      return;
    case Bus::ready:
      // The notice before the launcher's change that comes with it: who
      // hears both hears them in this order.
      if (notice) _notify(*notice);
      _show_launcher(_wanted);
      return;
    case Bus::absent:
      return;
  }
}

void DesktopNotices::_connect_bus() {
  _bus_state = Bus::connecting;
  // Reaching the bus waits for its answer; the GUI thread never does. The
  // connection comes back through the dispatcher, like any worker's change.
  const auto failure =
      start_worker([source = _bus_source, dispatcher = _dispatcher, self = QPointer<DesktopNotices>(this)] {
        const QDBusConnection bus = source();
        dispatcher->apply([&] {
          if (DesktopNotices* notices = self.data()) notices->_bus_arrived(bus);
        });
      });
  // Without a thread there is no bus to be had.
  if (failure) _bus_state = Bus::absent;
}

void DesktopNotices::_bus_arrived(const QDBusConnection& bus) {
  if (!bus.isConnected()) {
    _bus_state = Bus::absent;
    _pending_notice.reset();
    emit bus_reached(false);
    return;
  }
  _bus = bus;
  _bus_state = Bus::ready;
  _hear_actions(Listening::on);
  _ask_capabilities();
  if (_pending_notice) _notify(*_pending_notice);
  _pending_notice.reset();
  _show_launcher(_wanted);
  emit bus_reached(true);
}

void DesktopNotices::_hear_actions(Listening listening) {
  using Subscription =
      bool (QDBusConnection::*)(const QString&, const QString&, const QString&, const QString&, QObject*, const char*);
  Subscription subscription = &QDBusConnection::disconnect;
  if (listening == Listening::on) subscription = &QDBusConnection::connect;
  // From whichever sender: naming the service would make Qt look up its
  // owner, and wait for the answer.
  (_bus.*subscription)(QString(),
                       NOTIFICATIONS_PATH,
                       NOTIFICATIONS_INTERFACE,
                       QStringLiteral("ActionInvoked"),
                       this,
                       SLOT(_on_action_invoked(uint, QString)));
}

void DesktopNotices::_ask_capabilities() {
  const QDBusMessage call = QDBusMessage::createMethodCall(
      NOTIFICATIONS_SERVICE, NOTIFICATIONS_PATH, NOTIFICATIONS_INTERFACE, QStringLiteral("GetCapabilities"));
  auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
    const QDBusPendingReply<QStringList> reply = *done;
    if (reply.isValid())
      _body = reply.value().contains(QStringLiteral("body-markup")) ? NoticeBody::markup : NoticeBody::plain;
    done->deleteLater();
  });
}

void DesktopNotices::_show_launcher(const LauncherState& state) {
  if (state == _shown) return;
  _shown = state;
  QDBusMessage signal = QDBusMessage::createSignal(LAUNCHER_OBJECT_PATH, LAUNCHER_INTERFACE, QStringLiteral("Update"));
  signal << LAUNCHER_APP_URI
         << QVariantMap{
                {QStringLiteral("progress"), state.progress},
                {QStringLiteral("progress-visible"), state.progress_visible},
                {QStringLiteral("count"), static_cast<qint64>(state.count)},
                {QStringLiteral("count-visible"), state.count_visible},
            };
  _bus.send(signal);
}

void DesktopNotices::_notify(const RunNotice& notice) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      NOTIFICATIONS_SERVICE, NOTIFICATIONS_PATH, NOTIFICATIONS_INTERFACE, QStringLiteral("Notify"));
  const bool all_sent = notice.body.empty();
  call << APP_NAME << _notice_id << APP_ICON << QString::fromStdString(notice.summary)
       << QString::fromStdString(notice.body) << QStringList{DEFAULT_ACTION, QStringLiteral("Show")}
       << QVariantMap{
              {QStringLiteral("desktop-entry"), DESKTOP_ENTRY},
              {QStringLiteral("category"),
               all_sent ? QStringLiteral("transfer.complete") : QStringLiteral("transfer.error")},
          }
       << -1;
  auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
    const QDBusPendingReply<uint> reply = *done;
    if (reply.isValid()) _notice_id = reply.value();
    done->deleteLater();
  });
}

void DesktopNotices::_on_action_invoked(uint id, const QString& action) {
  if (id != 0 && id == _notice_id && action == DEFAULT_ACTION) _raise_window();
}

void DesktopNotices::_raise_window() {
  if (_window == nullptr) return;
  if (_window->isMinimized()) _window->showNormal();
  _window->show();
  _window->raise();
  _window->activateWindow();
}

}  // namespace qvg
