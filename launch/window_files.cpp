#include "window_files.h"

#include <filesystem>

#include <QGuiApplication>
#include <QWidget>

#include "send_tab_frame.h"
#include "utf8_path.h"

namespace qvg {

WindowFiles::WindowFiles(QWidget& window, SendTabFrame& send_tab) : _window(window), _send_tab(send_tab) {}

void WindowFiles::arrive(const std::vector<std::string>& paths) {
  if (const std::optional<std::vector<std::string>> now = _waiting.arrive(paths)) {
    _send(*now);
    return;
  }
  _show_waiting();
}

void WindowFiles::handed_over(const std::vector<std::string>& paths, const std::string& token) {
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

void WindowFiles::outcome(bool online) {
  if (const std::optional<std::vector<std::string>> now = _waiting.set_online(online)) _send(*now);
}

void WindowFiles::_send(const std::vector<std::string>& paths) {
  // As the system names them, whatever their bytes: a QString would turn a
  // name that is not UTF-8 into another.
  std::vector<std::filesystem::path> files;
  files.reserve(paths.size());
  for (const std::string& path : paths) files.push_back(utf8_to_path(path));
  // The tab checks each path again as it queues it, as it does a drop's.
  _send_tab.enqueue_paths(files);
}

void WindowFiles::_show_waiting() {
  if (_waiting.waiting() > 0) _send_tab.show_info(QString::fromStdString(waiting_text(_waiting.waiting())));
}

}  // namespace qvg
