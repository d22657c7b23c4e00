#include "upload_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "progress_plan.h"

namespace qvg::testing {

namespace fs = std::filesystem;

ViewEvent current_file(std::string name) { return {ViewEvent::Kind::current_file, std::move(name), 0}; }
ViewEvent progress(double value) { return {ViewEvent::Kind::progress, {}, value}; }
ViewEvent info(std::string text) { return {ViewEvent::Kind::info, std::move(text), 0}; }
ViewEvent redraw() { return {ViewEvent::Kind::redraw, {}, 0}; }

std::string describe(const std::vector<ViewEvent>& events) {
  std::ostringstream out;
  for (const ViewEvent& event : events) {
    switch (event.kind) {
      case ViewEvent::Kind::current_file:
        out << "  current_file \"" << event.text << "\"\n";
        break;
      case ViewEvent::Kind::progress:
        out << "  progress " << event.value << "\n";
        break;
      case ViewEvent::Kind::info:
        out << "  info \"" << event.text << "\"\n";
        break;
      case ViewEvent::Kind::redraw:
        out << "  redraw\n";
        break;
    }
  }
  return out.str();
}

bool RecordingView::set_current_file(const std::string& base_name) { return _record(current_file(base_name)); }
bool RecordingView::set_progress(double percent) { return _record(progress(percent)); }
bool RecordingView::set_info(const std::string& text) { return _record(info(text)); }
bool RecordingView::redraw() { return _record(testing::redraw()); }

void RecordingView::set_hook(Hook hook) {
  std::lock_guard lock(_mutex);
  _hook = std::move(hook);
}

void RecordingView::go_away_at(std::size_t calls) {
  std::lock_guard lock(_mutex);
  _gone_at = calls;
}

std::vector<ViewEvent> RecordingView::events() const {
  std::lock_guard lock(_mutex);
  return _events;
}

std::size_t RecordingView::count(const ViewEvent& event) const {
  std::lock_guard lock(_mutex);
  return static_cast<std::size_t>(std::count(_events.begin(), _events.end(), event));
}

bool RecordingView::_record(ViewEvent event) {
  Hook hook;
  {
    std::lock_guard lock(_mutex);
    ++_calls;
    if (_gone_at != 0 && _calls >= _gone_at) return false;
    _events.push_back(event);
    hook = _hook;
  }
  // Outside the lock: a hook may read the events itself.
  if (hook) hook(event);
  return true;
}

std::vector<ViewEvent> steps_of(const std::string& base_name, std::int64_t size) {
  std::vector<ViewEvent> events{current_file(base_name), progress(0)};
  for (const std::int64_t sent : progress_points(size)) {
    events.push_back(progress(progress_percent(sent, size)));
    events.push_back(info(progress_info(sent, size)));
    events.push_back(redraw());
  }
  return events;
}

std::vector<ViewEvent> file_events(const std::string& base_name, std::int64_t size, const std::string& result) {
  std::vector<ViewEvent> events = steps_of(base_name, size);
  events.push_back(info(result));
  events.push_back(progress(0));
  return events;
}

ScratchDir::ScratchDir() {
  std::random_device seed;
  const fs::path base = fs::temp_directory_path();
  for (;;) {
    _path = base / ("qvg-send-" + std::to_string(seed()));
    if (fs::create_directory(_path)) break;
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  fs::remove_all(_path, ec);
}

std::string ScratchDir::pattern(const std::string& name, std::int64_t size) const {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::uint32_t state = static_cast<std::uint32_t>(std::hash<std::string>{}(name));
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

fs::path ScratchDir::make_file(const std::string& name, std::int64_t size) {
  const fs::path file = _path / name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  const std::string bytes = pattern(name, size);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TestDevice::TestDevice(const fs::path& data_dir, std::string bind_ip)
    : _data_dir(data_dir), _ip(std::move(bind_ip)) {
  sim::SimConfig config;
  config.data_dir = _data_dir;
  config.bind_ip = _ip;
  _sim = std::make_unique<sim::SimDevice>(std::move(config));
  std::string error;
  if (!_sim->start(error)) throw std::runtime_error("the simulated device did not start: " + error);
}

Endpoint TestDevice::endpoint() const { return Endpoint{_ip, _sim->http_port()}; }

std::vector<sim::ReceivedRequest> TestDevice::uploads() const {
  std::vector<sim::ReceivedRequest> uploads;
  for (auto& request : _sim->requests()) {
    if (request.path == UPLOAD_PATH) uploads.push_back(std::move(request));
  }
  return uploads;
}

fs::path TestDevice::stored(const std::string& file_name) const {
  return _data_dir / std::string(DEST_FOLDER_NAME) / file_name;
}

std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace qvg::testing
