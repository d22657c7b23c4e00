#include "upload_queue.h"

#include <exception>
#include <system_error>

#include "progress_plan.h"
#include "read_only_file.h"
#include "regular_file.h"
#include "shown_text.h"
#include "start_worker.h"
#include "utf8_path.h"

namespace qvg {

namespace fs = std::filesystem;

namespace {

// Whether the file can be opened for reading now; the failure's wording if
// not. The upload streams the file itself, but a file that has become
// unreadable since it was sized is reported here in the file system's words.
// Opening never waits, so a FIFO swapped in under the same name can't block.
std::optional<std::string> open_failure(const fs::path& path) {
  ReadOnlyFile::Failure failure;
  if (ReadOnlyFile::open(path, failure)) return std::nullopt;
  if (failure.kind == ReadOnlyFile::Failure::Kind::not_regular) {
    return std::make_error_code(std::errc::not_supported).message();
  }
  return failure.words;
}

CallResult streamed_upload(const Endpoint& device, const fs::path& file, const std::string& file_name) {
  return upload_file(device, file, file_name);
}

}  // namespace

std::string upload_result_line(const CallResult& result, const std::string& base_name) {
  switch (result.kind) {
    case CallResult::Kind::success:
      return "Uploaded: " + shown_text(base_name);
    case CallResult::Kind::error_answer:
      return "Upload error: " + result.body;
    case CallResult::Kind::request_failure:
      break;
  }
  return std::string(FAILURE_PREFIX) + result.message;
}

std::string result_entry(const FileResult& result, const std::string& base_name) {
  if (result.uploaded) return result.line;
  return result.line + " (" + shown_text(base_name) + ")";
}

std::shared_ptr<UploadQueue> UploadQueue::create(std::shared_ptr<UploadView> view, Uploader uploader) {
  return std::shared_ptr<UploadQueue>(new UploadQueue(std::move(view), std::move(uploader)));
}

UploadQueue::UploadQueue(std::shared_ptr<UploadView> view, Uploader uploader)
    : _view(std::move(view)), _uploader(uploader ? std::move(uploader) : Uploader(streamed_upload)) {}

bool UploadQueue::enqueue(const std::vector<fs::path>& files, const Endpoint& device) {
  // One unit under the lock: a worker that finds the queue empty clears the
  // flag under the same lock, so no path is ever left without a worker.
  std::lock_guard lock(_mutex);
  for (const auto& path : files) {
    if (names_regular_file(path)) {
      _q.push_back(path);
      ++_appended;
    }
  }
  if (_worker_running) return false;
  _worker_running = true;
  if (start_worker([self = shared_from_this(), device] { self->_worker(device); })) {
    // No thread could be started: the machinery stays idle, with the paths
    // queued, so the next enqueue tries again.
    _worker_running = false;
  }
  return _worker_running;
}

bool UploadQueue::worker_running() const {
  std::lock_guard lock(_mutex);
  return _worker_running;
}

std::size_t UploadQueue::queued() const {
  std::lock_guard lock(_mutex);
  return _q.size();
}

std::size_t UploadQueue::appended() const {
  std::lock_guard lock(_mutex);
  return _appended;
}

void UploadQueue::_worker(Endpoint device) {
  for (;;) {
    if (std::optional<fs::path> path = _take_next()) {
      // The lock is free here: the GUI thread may need it in enqueue while
      // this worker waits for a hand-off.
      if (!_send_one(device, *path)) {
        _abandon_run();
        return;
      }
      continue;
    }
    // The queue is empty. "Done." goes first, while this run still counts as
    // running: a drop that lands meanwhile joins this run instead of starting
    // a second worker, whose first lines this "Done." could then follow.
    if (!_view->show_done()) {
      _abandon_run();
      return;
    }
    {
      std::lock_guard lock(_mutex);
      if (_q.empty()) {
        _worker_running = false;
        return;
      }
    }
    // Files came while "Done." was handed over: the run goes on with them,
    // to its own address, and shows "Done." again when they are sent.
  }
}

std::optional<fs::path> UploadQueue::_take_next() {
  std::lock_guard lock(_mutex);
  if (_q.empty()) return std::nullopt;
  fs::path path = std::move(_q.front());
  _q.pop_front();
  return path;
}

void UploadQueue::_abandon_run() {
  std::lock_guard lock(_mutex);
  _q.clear();
  _worker_running = false;
}

bool UploadQueue::_send_one(const Endpoint& device, const fs::path& path) {
  // UTF-8 on every system: the name the device gets and the line shown.
  const std::string base_name = to_utf8(path.filename());
  // The file's display starts with its name, and its steps keep to the
  // schedule from here.
  PacedSteps steps(PROGRESS_STEP_TIME);
  if (!_view->set_current_file(shown_text(base_name)) || !_view->set_progress(0.0)) return false;
  std::optional<FileResult> result;
  try {
    result = _transfer(device, path, base_name, steps);
    if (!result) return false;
  } catch (const std::exception& failure) {
    result = FileResult{std::string(FAILURE_PREFIX) + failure.what(), false};
  }
  return _view->set_result(result->line, result_entry(*result, base_name)) && _view->set_progress(0.0);
}

std::optional<FileResult> UploadQueue::_transfer(const Endpoint& device,
                                                 const fs::path& path,
                                                 const std::string& base_name,
                                                 PacedSteps& steps) {
  std::error_code ec;
  // file_size follows links and fails for anything but a regular file, so a
  // path that has vanished or changed kind since it was queued ends here,
  // before any progress step.
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return FileResult{std::string(FAILURE_PREFIX) + ec.message(), false};
  const auto total = static_cast<std::int64_t>(size);

  for (const std::int64_t sent : progress_points(total)) {
    if (!_view->set_progress(progress_percent(sent, total))) return std::nullopt;
    if (!_view->set_info(progress_info(sent, total))) return std::nullopt;
    if (!_view->redraw()) return std::nullopt;
    steps.end_step();
  }

  if (auto failure = open_failure(path)) return FileResult{std::string(FAILURE_PREFIX) + *failure, false};
  const CallResult answer = _uploader(device, path, base_name);
  return FileResult{upload_result_line(answer, base_name), answer.ok()};
}

}  // namespace qvg
