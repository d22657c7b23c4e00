#pragma once
// What the program tells the desktop over the session bus while it sends
// files: the run's progress on the launcher entry (the Unity LauncherEntry
// signal that docks and task managers read), and one notification when a run
// ends while the window is not the active one, whose default action brings
// the window back. Every call is asynchronous; without a session bus, or
// without a notification service on it, nothing happens at all.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>

#include "gui_dispatcher.h"
#include "identity.h"
#include "run_summary.h"

class QDBusPendingCallWatcher;
class QWidget;

namespace qvg {

// The desktop entry the launcher shows, as the LauncherEntry signal names it.
inline const QString LAUNCHER_APP_URI = QStringLiteral("application://") + QString::fromUtf8(APP_ID) +
                                        QStringLiteral(".desktop");
// The object path the LauncherEntry signal comes from: the application id's
// dots as slashes.
inline const QString LAUNCHER_OBJECT_PATH = QLatin1Char('/') +
                                            QString::fromUtf8(APP_ID).replace(QLatin1Char('.'), QLatin1Char('/')) +
                                            QStringLiteral("/LauncherEntry");

class DesktopNotices final : public QObject {
  Q_OBJECT

 public:
  // How the bus is reached; called once, on a thread of its own, when the
  // first run starts. By default the session bus, when one is configured.
  using BusSource = std::function<QDBusConnection()>;

  // Tells the desktop of the upload runs that follow() is given, for
  // `window`, which a notification's default action raises and which
  // outlives this object.
  DesktopNotices(QWidget* window, std::shared_ptr<GuiDispatcher> dispatcher, BusSource bus = session_bus);
  // A run still shown on the launcher entry is taken off it.
  ~DesktopNotices() override;

  // GUI thread: the run as it stands now, at each of its changes.
  void follow(const UploadTally& run);

  // The session bus from DBUS_SESSION_BUS_ADDRESS or the user's runtime
  // folder; a connection that is not connected when there is neither, so
  // that no bus is started on the program's behalf.
  static QDBusConnection session_bus();

 signals:
  // The bus was looked for, at the first run's start: found or not.
  void bus_reached(bool connected);

 private slots:
  void _on_action_invoked(uint id, const QString& action);

 private:
  enum class Bus {
    unknown,
    connecting,
    ready,
    absent,
  };
  enum class Listening {
    on,
    off,
  };

  void _connect_bus();
  void _bus_arrived(const QDBusConnection& bus);
  // Whether a press on a notice's action reaches _on_action_invoked.
  void _hear_actions(Listening listening);
  void _ask_capabilities();
  void _show_launcher(const LauncherState& state);
  void _notify(const RunNotice& notice);
  void _raise_window();

  QPointer<QWidget> _window;
  std::shared_ptr<GuiDispatcher> _dispatcher;
  BusSource _bus_source;
  Bus _bus_state = Bus::unknown;
  QDBusConnection _bus{QString()};

  bool _was_running = false;
  // What waits for the bus while it is being reached.
  std::optional<RunNotice> _pending_notice;
  LauncherState _wanted;
  LauncherState _shown;
  // Until the service says otherwise it is taken to read markup, as the
  // common ones do: escaped text then shows as it was.
  NoticeBody _body = NoticeBody::markup;
  // The last notification's id: its default action raises the window, and
  // the next one replaces it. 0 for none.
  uint _notice_id = 0;
};

}  // namespace qvg
