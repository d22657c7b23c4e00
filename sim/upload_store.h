#pragma once
// Where uploads go: each file part of a form straight into a temporary file in
// the data folder, and into DEST/NAME once the whole form has arrived and
// passed; fields are kept in memory. Internal to this library.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim_device.h"
#include "stop_signal.h"

namespace qvg::sim::detail {

class UploadStore final {
 public:
  // `keep`: false counts and checks the file bytes but drops them.
  UploadStore(std::filesystem::path data_dir, bool keep, StopSignal& stop);

  // At most this many bytes per second for each upload (0: at full speed).
  void set_rate(std::uint64_t bytes_per_second) { _rate.store(bytes_per_second); }
  // File bytes received by uploads still in progress or done.
  std::uint64_t bytes_received() const { return _bytes.load(); }
  bool keeps() const { return _keep; }

 private:
  friend class IncomingUpload;

  const std::filesystem::path _data_dir;
  const bool _keep;
  StopSignal& _stop;
  std::atomic<std::uint64_t> _rate{0};
  std::atomic<std::uint64_t> _bytes{0};
  std::atomic<std::uint64_t> _next_incoming{0};
};

// One upload form as it arrives. What it has not placed is removed with it.
class IncomingUpload final {
 public:
  struct Part {
    std::string name;
    std::string file_name;
    std::string content_type;
    bool is_file = false;
    std::string value;
    std::uint64_t bytes = 0;
    std::filesystem::path incoming;
  };

  explicit IncomingUpload(UploadStore& store);
  ~IncomingUpload();
  IncomingUpload(const IncomingUpload&) = delete;
  IncomingUpload& operator=(const IncomingUpload&) = delete;

  // The three return false when the form cannot go on; error() then says
  // why, unless the form itself was at fault.
  bool begin_part(const std::string& name, const std::string& file_name, const std::string& content_type);
  bool append(const char* data, std::size_t size);
  bool finish_part();

  const std::vector<Part>& parts() const { return _parts; }
  const std::string& error() const { return _error; }

  // Moves each kept file into DATA_DIR/`dest` under its name in `files`,
  // which holds one entry per file part in order, and notes where it went
  // there. False says why in `error`.
  bool place(const std::string& dest, std::vector<ReceivedFile>& files, std::string& error);

 private:
  bool flush();
  void throttle(std::size_t size);

  UploadStore& _store;
  std::uint64_t _rate = 0;
  StopSignal::Clock::time_point _measured_from = StopSignal::Clock::now();
  std::uint64_t _measured_bytes = 0;
  std::vector<Part> _parts;
  std::ofstream _file;
  std::vector<char> _buffer;
  std::string _error;
};

}  // namespace qvg::sim::detail
