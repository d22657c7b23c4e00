/*
 * Sets up and tears down what the device tests need. RunningSim builds on TempDir and throws if
 * the device cannot start, so a test never holds one that isn't running at first. The file helpers
 * move whole files as strings, and random_bytes supplies repeatable content for them.
 */
#include "sim_testing.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

namespace qvg::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qvg-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` holds the real name only after this call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
  _path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(_path, ignored);
}

RunningSim::RunningSim(sim::SimConfig config) {
  _data_dir = _data.path() / "data";
  config.data_dir = _data_dir;
  // Read before `config` is moved into the device below.
  _bind_ip = config.bind_ip;
  _device = std::make_unique<sim::SimDevice>(std::move(config));
  std::string error;
  if (!_device->start(error)) throw std::runtime_error("the simulated device did not start: " + error);
}

RunningSim::~RunningSim() { _device->stop(); }

Endpoint RunningSim::endpoint() const {
  // A device listening on every address is reached on loopback.
  return Endpoint{.ip = _bind_ip == "0.0.0.0" ? "127.0.0.1" : _bind_ip, .port = _device->http_port()};
}

RefusingPort::RefusingPort() : _socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // Port 0 in `address` lets the system choose a free one; getsockname then reads back which.
  if (!_socket || ::bind(_socket.get(), reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
      ::getsockname(_socket.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("cannot reserve a port");
  }
  _port = ntohs(address.sin_port);
}

// A missing file reads as empty. The final resize drops the tail if fewer bytes arrive than the
// size promised.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code no_file;
  const auto size = std::filesystem::file_size(path, no_file);
  if (no_file) return {};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Seeded with the size, so equal sizes give equal bytes. The last word is cut to fit: for 13
// bytes, 8 are copied and then 5.
std::string random_bytes(std::size_t size) {
  std::mt19937_64 generator(size);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t word = generator();
    std::memcpy(bytes.data() + i, &word, std::min<std::size_t>(8, size - i));
  }
  return bytes;
}

}  // namespace qvg::testing
