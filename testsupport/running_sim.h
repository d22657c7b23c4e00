#pragma once
// A started simulated device for a test, serving from a folder of its own,
// stopped when the test ends.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "device_client.h"
#include "non_copyable.h"
#include "scratch_dir.h"
#include "sim_device.h"

namespace qvg::testing {

class RunningSim final : private NonCopyable {
 public:
  // `config.data_dir` is ignored: the device gets a fresh folder.
  explicit RunningSim(sim::SimConfig config = {});
  ~RunningSim();

  sim::SimDevice& device() { return *_device; }
  sim::SimDevice* operator->() { return _device.get(); }
  Endpoint endpoint() const;
  std::uint16_t discovery_port() const { return _device->discovery_port(); }
  const std::filesystem::path& data_dir() const { return _data_dir; }
  const std::string& bind_ip() const { return _bind_ip; }
  bool keeps_uploads() const { return _keeps_uploads; }

  // The upload requests received so far, in order.
  std::vector<sim::ReceivedRequest> uploads() const;
  // Where an uploaded file of this name (UTF-8) is stored.
  std::filesystem::path stored(const std::string& file_name) const;

 private:
  ScratchDir _data;
  std::filesystem::path _data_dir;
  std::string _bind_ip;
  bool _keeps_uploads = true;
  std::unique_ptr<sim::SimDevice> _device;
};

}  // namespace qvg::testing
