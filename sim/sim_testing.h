#pragma once
// Test helpers: a temporary folder, a simulated device on loopback serving
// from one, and a local port on which nothing listens.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "device_client.h"
#include "sim_device.h"
#include "unique_fd.h"

namespace qvg::testing {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir final {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return _path; }

 private:
  std::filesystem::path _path;
};

// A started simulated device whose uploads go into a folder of its own.
class RunningSim final {
 public:
  explicit RunningSim(sim::SimConfig config = {});
  ~RunningSim();

  sim::SimDevice& device() { return *_device; }
  sim::SimDevice* operator->() { return _device.get(); }
  Endpoint endpoint() const;
  std::uint16_t discovery_port() const { return _device->discovery_port(); }
  const std::filesystem::path& data_dir() const { return _data_dir; }
  const std::string& bind_ip() const { return _bind_ip; }

 private:
  TempDir _data;
  std::filesystem::path _data_dir;
  std::string _bind_ip;
  std::unique_ptr<sim::SimDevice> _device;
};

// A loopback TCP port that refuses connections for as long as this lives:
// bound, so nothing else takes it, but not listening.
class RefusingPort final {
 public:
  RefusingPort();
  std::uint16_t port() const { return _port; }

 private:
  UniqueFd _socket;
  std::uint16_t _port = 0;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string random_bytes(std::size_t size);

}  // namespace qvg::testing
