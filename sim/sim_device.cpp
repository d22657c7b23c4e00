#include "sim_device.h"

#include <mutex>
#include <system_error>

#include "connection_server.h"
#include "discovery_responder.h"
#include "http_routes.h"
#include "sockets.h"
#include "stop_signal.h"
#include "system_message.h"
#include "utf8_path.h"

namespace qvg::sim {

// The device's parts and their start-up and stop in order: the discovery
// socket, the routes and the HTTP server that serves them.
class SimDevice::Impl final {
 public:
  explicit Impl(SimConfig config)
      : _config(std::move(config)), _discovery(_stop, _config.log), _routes(_config, _stop) {}

  ~Impl() { stop(); }

  bool start(std::string& error);
  void stop();

  SimConfig _config;
  detail::StopSignal _stop;
  detail::DiscoveryResponder _discovery;
  detail::HttpRoutes _routes;
  std::uint16_t _http_port = 0;

 private:
  // How long a start waits for the HTTP server's loop to run.
  static constexpr std::chrono::milliseconds START_BOUND{5000};

  // Closes what a failed start opened.
  void abandon_start();

  std::mutex _mutex;
  bool _running = false;
  std::unique_ptr<detail::ConnectionServer> _server;
};

bool SimDevice::Impl::start(std::string& error) {
  if (_config.data_dir.empty()) {
    error = "no data directory given";
    return false;
  }
  std::error_code made;
  std::filesystem::create_directories(_config.data_dir, made);
  if (made) {
    error = "cannot create " + to_utf8(_config.data_dir) + ": " + made.message();
    return false;
  }
  if (!_discovery.open(_config.bind_ip, _config.discovery_port, error)) return false;

  _server = std::make_unique<detail::ConnectionServer>(
      [this](std::string_view line, detail::Connection& connection) { return _routes.request_line(line, connection); },
      [this](httplib::Request& req) { _routes.prepare(req); });
  const int receive_buffer = _config.receive_buffer;
  // Without SO_REUSEPORT, which the library would set: two devices must
  // never share a port by accident.
  _server->set_socket_options([receive_buffer](socket_t sock) {
    net::allow_quick_rebind(sock);
    if (receive_buffer > 0) net::set_int_option(sock, SO_RCVBUF, receive_buffer);
  });
  // Not a device's doing: only for the thread sanitizer, see warm_up.
  _server->warm_up();
  _routes.install(*_server);

  int port = _config.http_port;
  if (port == 0) {
    port = _server->bind_to_any_port(_config.bind_ip);
  } else if (!_server->bind_to_port(_config.bind_ip, port)) {
    port = -1;
  }
  if (port <= 0) {
    error = "cannot open the HTTP port " + _config.bind_ip + ":" + std::to_string(_config.http_port) + ": " +
            system_message(net::last_error());
    abandon_start();
    return false;
  }
  if (!_server->start_serving(START_BOUND, error)) {
    abandon_start();
    return false;
  }
  if (!_discovery.start(error)) {
    abandon_start();
    return false;
  }
  _http_port = static_cast<std::uint16_t>(port);
  std::lock_guard lock(_mutex);
  _running = true;
  return true;
}

void SimDevice::Impl::abandon_start() {
  _server.reset();
  _discovery.close();
}

void SimDevice::Impl::stop() {
  {
    std::lock_guard lock(_mutex);
    if (!_running) return;
    _running = false;
  }
  // Held answers and waits end first, then the connections.
  _stop.raise();
  _server->stop_serving();
  _discovery.stop();
  _server.reset();
}

SimDevice::SimDevice(SimConfig config) : _impl(std::make_unique<Impl>(std::move(config))) {}

SimDevice::~SimDevice() = default;

bool SimDevice::start(std::string& error) { return _impl->start(error); }

void SimDevice::stop() { _impl->stop(); }

std::uint16_t SimDevice::http_port() const { return _impl->_http_port; }

std::uint16_t SimDevice::discovery_port() const { return _impl->_discovery.port(); }

void SimDevice::set_behavior(std::string_view path, EndpointBehavior behavior) {
  _impl->_routes.set_behavior(path, std::move(behavior));
}

void SimDevice::set_discovery_answers(std::vector<DiscoveryDatagram> answers) {
  _impl->_discovery.set_answers(std::move(answers));
}

void SimDevice::set_upload_rate(std::uint64_t bytes_per_second) { _impl->_routes.set_upload_rate(bytes_per_second); }

std::vector<ReceivedRequest> SimDevice::requests() const { return _impl->_routes.requests(); }

std::vector<DiscoveryProbe> SimDevice::probes() const { return _impl->_discovery.probes(); }

std::uint64_t SimDevice::upload_bytes_received() const { return _impl->_routes.upload_bytes_received(); }

}  // namespace qvg::sim
