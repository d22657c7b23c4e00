// The upload of a file of any name to the simulated device over loopback,
// whose form is read by the HTTP library's own multipart reader: the upload
// always gets an answer, and the device always reads exactly the "dest"
// field and one file part with the name as written and the file's bytes.
// The input is what qvg_fuzz_upload_form takes, so that both share their
// seeds: a byte that picks pieces, unused here, then the name. Opens
// sockets: run it inside tools/private-lan.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "check.h"
#include "device_client.h"
#include "sim_device.h"
#include "upload_name.h"

namespace {

using qvg::CallResult;
using qvg::fuzz::check;

// The device keeps a record of every request; a fresh one every so many
// uploads keeps that list short.
constexpr int UPLOADS_PER_DEVICE = 64;

class Device final {
 public:
  explicit Device(const std::filesystem::path& data_dir) : _data_dir(data_dir) {}

  qvg::sim::SimDevice& next() {
    if (!_device || ++_uploads == UPLOADS_PER_DEVICE) {
      if (_device) _device->stop();
      qvg::sim::SimConfig config;
      config.data_dir = _data_dir;
      config.form_reader = qvg::sim::SimConfig::FormReader::library;
      config.keep_uploads = false;
      _device = std::make_unique<qvg::sim::SimDevice>(std::move(config));
      std::string error;
      check(_device->start(error), "the simulated device starts", error);
      _uploads = 0;
    }
    return *_device;
  }

 private:
  std::filesystem::path _data_dir;
  std::unique_ptr<qvg::sim::SimDevice> _device;
  int _uploads = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qvg::fuzz::LocalFile local;
  static Device device(local.folder());
  if (size == 0 || size - 1 > qvg::fuzz::MAX_NAME) return 0;
  const std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string written = qvg::escape_form_file_name(name);
  qvg::fuzz::check_written_name(name, written);

  qvg::sim::SimDevice& sim = device.next();
  const CallResult result = qvg::upload_file({.ip = "127.0.0.1", .port = sim.http_port()}, local.path(), name, 5.0);

  check(result.kind != CallResult::Kind::request_failure, "the device answers the upload", result.message);
  const auto requests = sim.requests();
  check(!requests.empty(), "the device got the upload");
  const qvg::sim::ReceivedRequest& upload = requests.back();
  check(upload.complete, "the device read the whole form", upload.path);
  check(upload.part_count == 2, "two parts, no more");
  check(upload.dest == qvg::DEST_FOLDER_NAME, "the dest field arrives", upload.dest);
  check(result.ok() == (upload.status == 200), "the device's answer is the result");
  if (name.empty()) {
    // A part without a file name is a field to the device: no file arrives.
    check(upload.files.empty() && !result.ok(), "a nameless file is refused");
    return 0;
  }
  check(upload.files.size() == 1, "one file part", written);
  const qvg::sim::ReceivedFile& file = upload.files[0];
  check(file.field == "file", "the file part is named file", file.field);
  check(file.file_name == written, "the file part's name is the written name", file.file_name);
  check(file.content_type == "application/octet-stream", "the file part's type is kept", file.content_type);
  check(file.bytes == qvg::fuzz::FILE_BYTES.size(), "the file's bytes arrive");
  return 0;
}
