// How close the update tab's staged display comes to its floor: the time
// from the device's success answer to the restart control's enabling, with
// the tab shown offscreen, against the 2.00 s that its 100 pauses take alone.
// Run it inside tools/private-lan.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "gui_dispatcher.h"
#include "program_style.h"
#include "image_label.h"
#include "sim_device.h"
#include "update_tab_frame.h"
#include "update_worker.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int RUNS = 5;
constexpr double FLOOR_SECONDS = 2.00;

// One run's two moments: the first hand-off after the command returned
// (the worker does nothing between the two) and the applied completed mark.
struct RunTimes {
  std::mutex mutex;
  Clock::time_point answered;
  Clock::time_point enabled;
  bool seen_answer = false;
  std::atomic<bool> worker_running{false};
};

class TimingView final : public qvg::UpdateView {
 public:
  TimingView(std::shared_ptr<qvg::UpdateView> inner, std::shared_ptr<RunTimes> times, QEventLoop* loop)
      : _inner(std::move(inner)), _times(std::move(times)), _loop(loop) {
    _times->worker_running = true;
  }
  ~TimingView() override { _times->worker_running = false; }
  TimingView(const TimingView&) = delete;
  TimingView& operator=(const TimingView&) = delete;

  bool set_info(const std::string& text) override {
    note_answer();
    return _inner->set_info(text);
  }
  bool set_percent(double value) override {
    note_answer();
    return _inner->set_percent(value);
  }
  bool mark_done() override {
    const bool applied = _inner->mark_done();
    {
      std::lock_guard lock(_times->mutex);
      _times->enabled = Clock::now();
    }
    QMetaObject::invokeMethod(_loop, &QEventLoop::quit, Qt::QueuedConnection);
    return applied;
  }

 private:
  void note_answer() {
    std::lock_guard lock(_times->mutex);
    if (_times->seen_answer) return;
    _times->seen_answer = true;
    _times->answered = Clock::now();
  }

  std::shared_ptr<qvg::UpdateView> _inner;
  std::shared_ptr<RunTimes> _times;
  QEventLoop* _loop;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  qvg::select_program_style();  // as the program does before its window is built

  QTemporaryDir device_dir;
  qvg::sim::SimConfig config;
  config.data_dir = device_dir.path().toStdString();
  qvg::sim::SimDevice device(config);
  std::string error;
  if (!device_dir.isValid() || !device.start(error)) {
    std::fprintf(stderr, "the simulated device did not start: %s\n", error.c_str());
    return 1;
  }

  auto dispatcher = qvg::GuiDispatcher::create();
  qvg::UpdateTabFrame tab(nullptr, dispatcher);
  tab.setGeometry(0, 0, 980, 522);
  tab.show();
  tab.set_online(true, std::string("127.0.0.1"));
  auto* btn_update = tab.findChild<qvg::ImageLabel*>(QStringLiteral("btn_update"));

  std::vector<double> seconds;
  for (int run = 1; run <= RUNS; ++run) {
    QEventLoop loop;
    auto times = std::make_shared<RunTimes>();
    tab.set_seams_for_tests(
        {.http_port = device.http_port(), .wrap_view = [&loop, times](std::shared_ptr<qvg::UpdateView> inner) {
           return std::make_shared<TimingView>(std::move(inner), times, &loop);
         }});
    bool timed_out = false;
    QTimer::singleShot(std::chrono::seconds(30), &loop, [&] {
      timed_out = true;
      loop.quit();
    });
    QTest::mousePress(btn_update, Qt::LeftButton);
    loop.exec();
    if (timed_out) {
      std::fprintf(stderr, "run %d: the display did not complete within 30 s\n", run);
      return 1;
    }
    // The worker ends right after its last hand-off; let it go before the next run.
    while (times->worker_running) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    std::lock_guard lock(times->mutex);
    const double taken = std::chrono::duration<double>(times->enabled - times->answered).count();
    seconds.push_back(taken);
    std::printf("run %d: %.3f s\n", run, taken);
  }

  std::vector<double> sorted = seconds;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  std::printf("median: %.3f s\n", median);
  std::printf("ratio to the %.2f s floor: %.3f (target at most 1.02)\n", FLOOR_SECONDS, median / FLOOR_SECONDS);

  dispatcher->close();
  device.stop();
  return 0;
}
