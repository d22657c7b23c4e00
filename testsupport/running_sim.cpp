/*
 * Runs a simulated device for as long as the object lives: the constructor starts it on a scratch
 * folder and the destructor stops it. The settings that tests ask for later are copied out before
 * the config is moved into the device. Uploads are picked from the device's requests by path.
 */
#include "running_sim.h"

#include <stdexcept>

#include "protocol.h"
#include "utf8_path.h"

namespace qvg::testing {

RunningSim::RunningSim(sim::SimConfig config) {
  _data_dir = _data.path() / "data";
  config.data_dir = _data_dir;
  _bind_ip = config.bind_ip;
  _keeps_uploads = config.keep_uploads;
  _device = std::make_unique<sim::SimDevice>(std::move(config));
  std::string error;
  // A throw here leaves the object unbuilt, so the destructor's stop() runs just for a device that
  // did start.
  if (!_device->start(error)) throw std::runtime_error("the simulated device did not start: " + error);
}

RunningSim::~RunningSim() { _device->stop(); }

Endpoint RunningSim::endpoint() const {
  // A device listening on every address is reached on loopback.
  return Endpoint{.ip = _bind_ip == "0.0.0.0" ? "127.0.0.1" : _bind_ip, .port = _device->http_port()};
}

std::vector<sim::ReceivedRequest> RunningSim::uploads() const {
  std::vector<sim::ReceivedRequest> uploads;
  for (auto& request : _device->requests()) {
    if (request.path == UPLOAD_PATH) uploads.push_back(std::move(request));
  }
  return uploads;
}

std::filesystem::path RunningSim::stored(const std::string& file_name) const {
  return _data_dir / std::string(DEST_FOLDER_NAME) / utf8_to_path(file_name);
}

}  // namespace qvg::testing
