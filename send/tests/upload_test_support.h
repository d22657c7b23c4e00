#pragma once
// What the upload tests share: a scratch directory with files of given sizes,
// a simulated device on an ephemeral loopback port, and a view that records
// every change the worker hands over.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device_client.h"
#include "sim_device.h"
#include "upload_view.h"

namespace qvg::testing {

struct ViewEvent {
  enum class Kind {
    current_file,
    progress,
    info,
    redraw,
  };
  Kind kind;
  std::string text;  // current_file and info
  double value = 0;  // progress

  bool operator==(const ViewEvent&) const = default;
};

ViewEvent current_file(std::string name);
ViewEvent progress(double value);
ViewEvent info(std::string text);
ViewEvent redraw();
std::string describe(const std::vector<ViewEvent>& events);

// Records each change. A hook runs on the worker's thread for each change,
// after it is recorded: where a test acts at a known point of a run.
class RecordingView final : public UploadView {
 public:
  using Hook = std::function<void(const ViewEvent&)>;

  bool set_current_file(const std::string& base_name) override;
  bool set_progress(double percent) override;
  bool set_info(const std::string& text) override;
  bool redraw() override;

  void set_hook(Hook hook);
  // From the `calls`-th change on (counting from 1) the display is gone.
  void go_away_at(std::size_t calls);

  std::vector<ViewEvent> events() const;
  std::size_t count(const ViewEvent& event) const;

 private:
  bool _record(ViewEvent event);

  mutable std::mutex _mutex;
  std::vector<ViewEvent> _events;
  Hook _hook;
  std::size_t _calls = 0;
  std::size_t _gone_at = 0;
};

// The changes one file makes that is sent without failure before its
// result: name, bar at 0, then per step bar, info line and redraw.
std::vector<ViewEvent> steps_of(const std::string& base_name, std::int64_t size);
// A whole file: its steps, the result line, the bar back at 0.
std::vector<ViewEvent> file_events(const std::string& base_name, std::int64_t size, const std::string& result);

class ScratchDir final {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return _path; }
  // A file of `size` bytes with a pattern that differs from file to file.
  std::filesystem::path make_file(const std::string& name, std::int64_t size);
  std::string pattern(const std::string& name, std::int64_t size) const;

 private:
  std::filesystem::path _path;
};

std::string read_whole(const std::filesystem::path& path);

// A simulated device on 127.0.0.1 that keeps what it receives.
class TestDevice final {
 public:
  explicit TestDevice(const std::filesystem::path& data_dir, std::string bind_ip = "127.0.0.1");
  sim::SimDevice& sim() { return *_sim; }
  Endpoint endpoint() const;
  std::vector<sim::ReceivedRequest> uploads() const;
  std::filesystem::path stored(const std::string& file_name) const;

 private:
  std::filesystem::path _data_dir;
  std::string _ip;
  std::unique_ptr<sim::SimDevice> _sim;
};

// A port on 127.0.0.1 where nothing listens.
std::uint16_t closed_port();

}  // namespace qvg::testing
