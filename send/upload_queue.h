#pragma once
// The upload queue: paths of regular files in the order they were handed
// over, and at most one worker thread that sends them one after another to
// the device address its run started with, showing each through a view.

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device_client.h"
#include "paced_steps.h"
#include "upload_view.h"

namespace qvg {

// The upload request of one file: the device, the file, and the name the
// device gets for it. By default the device link's streamed upload.
using Uploader =
    std::function<CallResult(const Endpoint& device, const std::filesystem::path& file, const std::string& file_name)>;

// One file's result: the line shown for it, and whether the device took it.
struct FileResult {
  std::string line;
  bool uploaded = false;
};

// How long each progress step lasts, its hand-offs included.
inline constexpr std::chrono::milliseconds PROGRESS_STEP_TIME{10};

class UploadQueue final : public std::enable_shared_from_this<UploadQueue> {
 public:
  // A detached worker holds the queue, so it is always shared.
  static std::shared_ptr<UploadQueue> create(std::shared_ptr<UploadView> view, Uploader uploader = {});

  UploadQueue(const UploadQueue&) = delete;
  UploadQueue& operator=(const UploadQueue&) = delete;

  // GUI thread. Appends the paths that name a regular file now (links
  // followed), in order, and skips the others without a word. When no
  // worker runs, starts one for `device` (also when nothing was appended:
  // the new run then only shows "Done."); while one runs, also while it
  // hands over its "Done.", the paths join its run. Returns whether it
  // started one.
  bool enqueue(const std::vector<std::filesystem::path>& files, const Endpoint& device);

  bool worker_running() const;
  std::size_t queued() const;
  // How many paths enqueue has appended since the queue was made. Only the
  // GUI thread appends, so the difference across one enqueue is exact.
  std::size_t appended() const;

 private:
  UploadQueue(std::shared_ptr<UploadView> view, Uploader uploader);

  // The worker's body: drains the queue into `device`, then shows "Done."
  // as the last thing of its run.
  void _worker(Endpoint device);
  // Under the lock: the first path, taken out of the queue; none when empty.
  std::optional<std::filesystem::path> _take_next();
  // Sends one file and shows its progress and result. False when the view
  // has gone, which ends the run.
  bool _send_one(const Endpoint& device, const std::filesystem::path& path);
  // Steps 2 to 6 of one file: its result, or none when the view has gone.
  std::optional<FileResult> _transfer(const Endpoint& device,
                                      const std::filesystem::path& path,
                                      const std::string& base_name,
                                      PacedSteps& steps);
  void _abandon_run();

  const std::shared_ptr<UploadView> _view;
  const Uploader _uploader;

  mutable std::mutex _mutex;  // guards _q and _worker_running together
  std::deque<std::filesystem::path> _q;
  bool _worker_running = false;
  std::size_t _appended = 0;
};

// The result line of an upload request, by the success rule; the name in it
// as shown_text shows it.
std::string upload_result_line(const CallResult& result, const std::string& base_name);

// A file's entry in the list of the run's results: a failure's line
// followed by the file's name in brackets, the success line (which names
// the file already) as it is. So an entry is its line exactly when the
// device took the file. The name as shown_text shows it.
std::string result_entry(const FileResult& result, const std::string& base_name);

}  // namespace qvg
