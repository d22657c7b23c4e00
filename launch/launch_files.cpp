#include "launch_files.h"

#include <QGuiApplication>
#include <QStringList>

#include <QWidget>

#include "send_tab_frame.h"

namespace qvg {

LaunchFiles::LaunchFiles(QWidget& window, SendTabFrame& send_tab) : _window(window), _send_tab(send_tab) {}

void LaunchFiles::arrive(const std::vector<std::string>& paths) {
  if (const std::optional<std::vector<std::string>> now = _pending.arrive(paths)) {
    _send(*now);
    return;
  }
  _show_waiting();
}

void LaunchFiles::handed_over(const std::vector<std::string>& paths, const std::string& token) {
  if (_window.isMinimized()) _window.setWindowState(_window.windowState() & ~Qt::WindowMinimized);
  _window.show();
  _window.raise();
  // A Wayland compositor lets a window forward only with a token the
  // desktop gave for it; Qt's Wayland platform takes it from the
  // environment as it asks, at once. Nothing else should find it there.
  const bool by_token = !token.empty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
  if (by_token) qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token));
  _window.activateWindow();
  if (by_token) qunsetenv("XDG_ACTIVATION_TOKEN");
  arrive(paths);
}

void LaunchFiles::outcome(bool online) {
  if (const std::optional<std::vector<std::string>> now = _pending.set_online(online)) _send(*now);
}

void LaunchFiles::_send(const std::vector<std::string>& paths) {
  QStringList files;
  files.reserve(static_cast<qsizetype>(paths.size()));
  for (const std::string& path : paths) files.push_back(QString::fromStdString(path));
  // The tab checks each path again as it queues it, as it does a drop's.
  _send_tab.enqueue(files);
}

void LaunchFiles::_show_waiting() {
  if (_pending.waiting() > 0) _send_tab.show_info(QString::fromStdString(waiting_text(_pending.waiting())));
}

}  // namespace qvg
