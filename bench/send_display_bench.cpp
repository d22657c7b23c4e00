// What the send tab's simulated progress costs beyond its own sleeps, with
// the tab shown (offscreen by default), and the memory one large upload
// needs. Prints figures; run it inside tools/private-lan.
//
//   qvg_bench_send_display [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QWidget>

#include "gui_dispatcher.h"
#include "joined_thread.h"
#include "process_figures.h"
#include "program_style.h"
#include "progress_plan.h"
#include "send_tab_frame.h"
#include "sim_device.h"
#include "step_pause.h"
#include "upload_queue.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 64-bit on purpose: 2 * GiB is 2147483648, one more than a 32-bit int can hold.
constexpr std::int64_t MiB = std::int64_t{1} << 20;
constexpr std::int64_t GiB = std::int64_t{1} << 30;

// Forwards to the tab's display and notes when the first change was handed over.
class TimedView final : public qvg::UploadView {
 public:
  explicit TimedView(std::shared_ptr<qvg::UploadView> inner) : _inner(std::move(inner)) {}

  // Like the other overrides, notes the time before forwarding, so the tab's own handling falls
  // inside the measured interval, and returns the inner view's answer unchanged.
  bool set_current_file(const std::string& name) override {
    _note();
    return _inner->set_current_file(name);
  }
  bool set_progress(double percent) override {
    _note();
    return _inner->set_progress(percent);
  }
  bool set_info(const std::string& text) override {
    _note();
    return _inner->set_info(text);
  }
  bool set_result(const std::string& line, const std::string& entry) override {
    _note();
    return _inner->set_result(line, entry);
  }
  bool redraw() override {
    _note();
    return _inner->redraw();
  }

  // Empty if nothing was handed over. The lock lets this be read on a different thread from the
  // one that drives the view.
  std::optional<Clock::time_point> first() const {
    std::lock_guard lock(_mutex);
    return _first;
  }

 private:
  // Keeps the earliest moment; later calls change nothing. A TimedView therefore serves a single
  // run.
  void _note() {
    std::lock_guard lock(_mutex);
    if (!_first) _first = Clock::now();
  }

  std::shared_ptr<qvg::UploadView> _inner;
  // Guards _first; mutable because first() is const and still locks.
  mutable std::mutex _mutex;
  std::optional<Clock::time_point> _first;
};

// Temporary folder that lives as long as the object, so main's early returns remove it too. The
// process id keeps simultaneous benchmarks apart.
struct Scratch {
  Scratch() : path(fs::temp_directory_path() / ("qvg-send-bench-" + std::to_string(::getpid()))) {
    fs::create_directories(path);
  }
  ~Scratch() {
    // Errors are dropped because an exception must not leave a destructor.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

// Creates an empty file and then extends it; the added range reads as zeros. Where the file system
// supports holes, it takes up no data blocks.
fs::path sparse_file(const fs::path& dir, const std::string& name, std::int64_t size) {
  const fs::path file = dir / name;
  std::ofstream(file, std::ios::binary).close();
  fs::resize_file(file, static_cast<std::uintmax_t>(size));
  return file;
}

// The -1 default marks a run that lacks one of its two moments; main searches for exactly that
// value.
struct Run {
  double seconds = -1;  // from the first hand-off to the start of the upload request
  std::string result;   // the file's result line
};

// One run of one file through a queue over the tab's display.
Run timed_run(QApplication& app, qvg::SendTabFrame& tab, const qvg::Endpoint& device, const fs::path& file) {
  // New for each run, since the first hand-off is recorded once per view.
  auto view = std::make_shared<TimedView>(tab.upload_view());
  // This, result and loop are captured by reference in the upload callback, so the function must
  // not return while the worker could still use them.
  std::optional<Clock::time_point> upload_start;
  std::string result;
  QEventLoop loop;
  auto queue =
      qvg::UploadQueue::create(view, [&](const qvg::Endpoint& to, const fs::path& path, const std::string& name) {
        // Taken before upload_file, so the transfer is left out of the interval and just the
        // display ahead of it counts.
        upload_start = Clock::now();
        qvg::CallResult answer = qvg::upload_file(to, path, name);
        result = qvg::upload_result_line(answer, name);
        // Posted to the loop's thread instead of called directly: a quit() that came before exec()
        // would be lost, while a queued one waits for it. It also comes after both captured values
        // are written, so they can be read without a lock once exec() returns.
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        return answer;
      });
  queue->enqueue({file}, device);
  loop.exec();
  // The result line and "Done." still come; let them through before the next run.
  while (queue->worker_running()) app.processEvents(QEventLoop::AllEvents, 5);
  // One more pass for changes posted between the last pass and the worker's end.
  app.processEvents();
  const auto first = view->first();
  // Without both moments there is no interval, so the default Run with -1 seconds goes back.
  if (!first || !upload_start) return {};
  return {std::chrono::duration<double>(*upload_start - *first).count(), result};
}

// The same number of sleeps alone, on a thread set up as the upload worker
// sets itself up: what the machine makes of the floor right now. -1 when
// the system gave no thread for them.
double bare_sleeps(std::size_t steps) {
  double seconds = 0;
  qvg::JoinedThread thread;
  if (const auto refused = thread.start([&] {
        qvg::StepPause pause;
        const auto start = Clock::now();
        for (std::size_t i = 0; i < steps; ++i) pause(qvg::PROGRESS_STEP_TIME);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
      })) {
    std::fprintf(stderr, "no thread for the sleeps alone: %s\n", refused->c_str());
    return -1;
  }
  thread.join();
  return seconds;
}

// Takes a copy, so the caller's order survives the sort. Values must not be empty; five give index
// 2, and an even count gives the upper middle.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  qvg::select_program_style();  // as the program does before its window is built
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  Scratch scratch;
  qvg::sim::SimConfig config;
  config.data_dir = scratch.path / "device";
  qvg::sim::SimDevice sim(config);
  std::string error;
  if (!sim.start(error)) {
    std::fprintf(stderr, "the simulated device did not start: %s\n", error.c_str());
    return 1;
  }
  const qvg::Endpoint device{"127.0.0.1", sim.http_port()};

  QWidget window;
  window.resize(980, 522);
  auto dispatcher = qvg::GuiDispatcher::create();
  auto* tab = new qvg::SendTabFrame(
      &window, [] {}, dispatcher);
  tab->setGeometry(0, 0, 980, 522);
  window.show();
  app.processEvents();

  // Memory first, before any upload has grown the heap: one file of 2 GiB,
  // sparse so that it costs no disk to read.
  const fs::path big = sparse_file(scratch.path, "big.bin", 2 * GiB);
  app.processEvents();
  const long idle_kb = qvg::testing::resident_kib();
  const bool reset = qvg::testing::reset_peak_resident();
  const std::uint64_t received_before = sim.upload_bytes_received();
  const auto started = Clock::now();
  const Run big_run = timed_run(app, *tab, device, big);
  const double total = std::chrono::duration<double>(Clock::now() - started).count();
  const long peak_kb = qvg::testing::peak_resident_kib();
  const auto received = sim.upload_bytes_received() - received_before;
  std::printf("send one 2 GiB file: %.1f s in all, the device received %llu bytes: \"%s\"\n",
              total,
              static_cast<unsigned long long>(received),
              big_run.result.c_str());
  const auto mib = [](long kb) { return static_cast<double>(kb) / 1024.0; };
  std::printf("  idle RSS %.1f MiB, peak %.1f MiB%s: %.1f MiB above idle (target < 48 MiB)\n",
              mib(idle_kb),
              mib(peak_kb),
              reset ? "" : " (peak not reset; start-up peak included)",
              mib(peak_kb - idle_kb));
  std::printf("  the peak includes the simulated device, which runs in this process\n");

  fs::remove(big);

  std::printf(
      "display before the upload (%s, %d runs each; median, min)\n", qPrintable(QGuiApplication::platformName()), runs);
  struct Case {
    const char* label;
    std::int64_t size;
  };
  for (const Case c : {Case{"100 MiB", 100 * MiB}, Case{"1 MiB", 1 * MiB}}) {
    const fs::path file = sparse_file(scratch.path, std::string("file-") + std::to_string(c.size), c.size);
    const auto steps = static_cast<double>(qvg::progress_points(c.size).size());
    const double floor = steps * std::chrono::duration<double>(qvg::PROGRESS_STEP_TIME).count();
    std::vector<double> seconds;
    std::vector<double> sleeps;
    for (int i = 0; i < runs; ++i) {
      seconds.push_back(timed_run(app, *tab, device, file).seconds);
      sleeps.push_back(bare_sleeps(static_cast<std::size_t>(steps)));
    }
    if (std::find(seconds.begin(), seconds.end(), -1.0) != seconds.end()) {
      std::fprintf(stderr, "a run did not reach its upload\n");
      return 1;
    }
    if (std::find(sleeps.begin(), sleeps.end(), -1.0) != sleeps.end()) return 1;
    const double med = median(seconds);
    const double best = *std::min_element(seconds.begin(), seconds.end());
    const double slept = median(sleeps);
    std::printf(
        "  %-8s %3.0f steps: first hand-off to upload %.4f s (min %.4f s); floor %.2f s: ratio %.4f (min %.4f; "
        "target at most 1.02)\n",
        c.label,
        steps,
        med,
        best,
        floor,
        med / floor,
        best / floor);
    std::printf(
        "  %-8s            the sleeps alone took %.4f s here: display over them %.4f\n", "", slept, med / slept);
    fs::remove(file);
  }

  dispatcher->close();
  sim.stop();
  return 0;
}
