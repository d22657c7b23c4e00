/*
 * Takes in an upload form piece by piece and puts its files on disk. A caller runs begin_part and
 * then append for each part, and finish_part after the last, so that buffered bytes reach the
 * temporary file before place renames it. Uploads share the store's rate, byte count and
 * temporary-file counter, which are atomic so that they can run on different threads.
 */
#include "upload_store.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "system_message.h"
#include "utf8_path.h"

namespace qvg::sim::detail {
namespace {

// A form field's value is kept in memory; a file part never is.
constexpr std::size_t MAX_FIELD = 64 * 1024;
constexpr std::size_t WRITE_BUFFER = 1024 * 1024;


}  // namespace

UploadStore::UploadStore(std::filesystem::path data_dir, bool keep, StopSignal& stop)
    : _data_dir(std::move(data_dir)), _keep(keep), _stop(stop) {}

IncomingUpload::IncomingUpload(UploadStore& store) : _store(store) { _buffer.reserve(WRITE_BUFFER); }

// Closes the file before removing it, since Windows does not delete a file that is open this way.
// Placed files have an empty `incoming` and are left alone.
IncomingUpload::~IncomingUpload() {
  finish_part();
  std::error_code ignored;
  for (const Part& part : _parts) {
    if (!part.incoming.empty()) std::filesystem::remove(part.incoming, ignored);
  }
}

bool IncomingUpload::begin_part(const std::string& name,
                                const std::string& file_name,
                                const std::string& content_type) {
  if (!finish_part()) return false;
  Part part;
  part.name = name;
  part.file_name = file_name;
  part.content_type = content_type;
  part.is_file = !file_name.empty();
  if (part.is_file && _store._keep) {
    // The process id and the shared counter keep names apart between processes and between
    // uploads: process 4711 makes .incoming-4711-0, then .incoming-4711-1.
    part.incoming = _store._data_dir / (".incoming-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(_store._next_incoming.fetch_add(1)));
    errno = 0;
    _file.open(part.incoming, std::ios::binary | std::ios::trunc);
    if (!_file.is_open()) {
      _error = "cannot store the file: " + system_message(errno);
      return false;
    }
  }
  _parts.push_back(std::move(part));
  return true;
}

bool IncomingUpload::append(const char* data, std::size_t size) {
  if (_parts.empty()) return false;
  Part& part = _parts.back();
  if (part.is_file) {
    if (_file.is_open()) {
      // With 1,000,000 bytes buffered, a chunk of 100,000 would pass 1,048,576, so the old bytes
      // are written first and the buffer then holds only the chunk.
      if (_buffer.size() + size > WRITE_BUFFER && !flush()) return false;
      _buffer.insert(_buffer.end(), data, data + size);
    }
    part.bytes += size;
    _store._bytes.fetch_add(size);
  } else {
    if (part.value.size() + size > MAX_FIELD) {
      _error = "the field \"" + part.name + "\" is too long";
      return false;
    }
    part.value.append(data, size);
  }
  throttle(size);
  return true;
}

// Does nothing when no file is open, so begin_part and the destructor can call it at any time.
bool IncomingUpload::finish_part() {
  if (!_file.is_open()) return true;
  const bool flushed = flush();
  _file.close();
  const bool closed = !_file.fail();
  if (flushed && !closed) _error = "cannot store the file";
  return flushed && closed;
}

bool IncomingUpload::place(const std::string& dest, std::vector<ReceivedFile>& files, std::string& error) {
  // The names arrive as UTF-8, which Windows' narrow paths are not.
  const std::filesystem::path folder = _store._data_dir / utf8_to_path(dest);
  std::error_code failed;
  if (_store._keep) std::filesystem::create_directories(folder, failed);
  std::size_t next_file = 0;
  for (Part& part : _parts) {
    if (!part.is_file) continue;
    ReceivedFile& file = files[next_file++];
    // After one failure the remaining files are skipped, because a later rename that succeeded
    // would clear `failed` and hide it.
    if (part.incoming.empty() || failed) continue;
    const std::filesystem::path stored = folder / utf8_to_path(file.file_name);
    std::filesystem::rename(part.incoming, stored, failed);
    if (!failed) {
      file.stored = stored;
      part.incoming.clear();
    }
  }
  if (failed) {
    error = "cannot store the file: " + failed.message();
    return false;
  }
  return true;
}

bool IncomingUpload::flush() {
  if (_buffer.empty()) return true;
  errno = 0;
  if (!_file.write(_buffer.data(), static_cast<std::streamsize>(_buffer.size()))) {
    _error = "cannot store the file: " + system_message(errno);
    return false;
  }
  _buffer.clear();
  return true;
}

// Keeps the reading at the upload rate, which tests may change while an
// upload is arriving; each change starts a new measure.
void IncomingUpload::throttle(std::size_t size) {
  const std::uint64_t rate = _store._rate.load();
  if (rate != _rate) {
    _rate = rate;
    _measured_from = StopSignal::Clock::now();
    _measured_bytes = 0;
  }
  _measured_bytes += size;
  if (_rate == 0) return;
  // At 1000 bytes per second, 1500 measured bytes are due 1.5 seconds after the measure began; an
  // upload already behind that does not wait.
  const std::chrono::duration<double> due(static_cast<double>(_measured_bytes) / static_cast<double>(_rate));
  _store._stop.sleep_until(_measured_from + std::chrono::duration_cast<StopSignal::Clock::duration>(due));
}

}  // namespace qvg::sim::detail
