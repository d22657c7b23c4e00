// How long the GUI thread is busy with one drop of many files on the send
// tab, and that the whole drop is then sent in order. Prints figures; run
// it inside tools/private-lan.
//
//   qvg_bench_drop [FILES] [RUNS]     default 10000 files, 3 runs
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include "gui_dispatcher.h"
#include "program_style.h"
#include "protocol.h"
#include "send_tab_frame.h"
#include "sim_device.h"
#include "text_label.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Figures of a single run. main sorts the drop_ms values for a median and lets one false in_order
// decide the exit status.
struct Run {
  double drop_ms = 0;  // the GUI thread inside the drop's handling
  double total_s = 0;  // from the drop to "Done."
  bool in_order = false;
};

// Builds a fresh device, window and tab, delivers one synthetic drop, then pumps events until the
// uploads finish. A device that does not start ends the whole program, since no figure would mean
// anything.
Run run_once(const fs::path& folder, int count) {
  Run result;
  const fs::path data = folder / "device";
  qvg::sim::SimConfig config;
  config.data_dir = data;
  config.keep_uploads = false;  // the device counts, so its storing does not set the pace
  qvg::sim::SimDevice device(config);
  std::string error;
  if (!device.start(error)) {
    std::fprintf(stderr, "the simulated device did not start: %s\n", error.c_str());
    std::exit(1);
  }

  QWidget master;
  master.setGeometry(0, 0, 980, 522);
  auto dispatcher = qvg::GuiDispatcher::create();
  // Owned by master through Qt's parent link, so it is deleted when master leaves scope.
  auto* tab = new qvg::SendTabFrame(
      &master, [] {}, dispatcher, true);
  tab->setGeometry(0, 0, 980, 522);
  tab->set_seams_for_tests({.http_port = device.http_port()});
  master.show();
  QCoreApplication::processEvents();
  tab->set_online(true, "127.0.0.1");

  QList<QUrl> urls;
  // The expected order, compared at the end with what the device received.
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back("track " + std::to_string(i) + ".mp3");
    const fs::path file = folder / names.back();
    std::ofstream(file, std::ios::binary).close();  // empty: the uploads alone, no progress steps
    urls.push_back(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(file.string()))));
  }
  // Both events keep just a pointer to this, so it must outlive them.
  QMimeData mime;
  mime.setUrls(urls);

  // Null until the native window exists, which is why show() has to come first.
  QWindow* window = master.windowHandle();
  const QPoint point(500, 200);
  // Started after the files and URLs are made. sendEvent returns once the event is handled, so the
  // interval is the handling itself.
  const auto started = Clock::now();
  // Sent to the window as the platform would. Qt passes a drop on to the widget that accepted the
  // enter before it, so without this event the drop would reach nobody.
  QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &enter);
  QDropEvent drop(QPointF(point), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &drop);
  result.drop_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();

  auto* info = tab->findChild<qvg::TextLabel*>(QStringLiteral("info_lbl"));
  // A stalled run ends here instead of hanging. Files still missing then make in_order false.
  const auto deadline = started + std::chrono::minutes(10);
  while (!(info->text() == QStringLiteral("Done.") && !tab->upload_running()) && Clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  result.total_s = std::chrono::duration<double>(Clock::now() - started).count();

  std::vector<std::string> received;
  // Requests to other paths are skipped. The comparison needs equal length and order, so a lost,
  // repeated or swapped file fails it.
  for (const auto& request : device.requests())
    if (request.path == qvg::UPLOAD_PATH)
      for (const auto& file : request.files) received.push_back(file.file_name);
  result.in_order = received == names;
  dispatcher->close();
  device.stop();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to precede QApplication, which reads the variable when constructed. A value set by the
  // caller is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  qvg::select_program_style();  // as the program does before its window is built
  // atoi gives 0 for text that is no number, and max raises that to 1, so neither the division by
  // count nor the median meets a zero.
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10'000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

  std::string pattern = (fs::temp_directory_path() / "qvg-bench-drop-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the real folder name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path folder = pattern;

  std::printf("drop of %d empty files onto the send tab, %d runs, offscreen\n", count, runs);
  std::vector<double> drops;
  bool all_in_order = true;
  for (int r = 0; r < runs; ++r) {
    const Run run = run_once(folder / std::to_string(r), count);
    std::printf("run %d: GUI thread busy with the drop %.1f ms; all sent in %.1f s; %s\n",
                r + 1,
                run.drop_ms,
                run.total_s,
                run.in_order ? "every file, in drop order" : "NOT every file in drop order");
    drops.push_back(run.drop_ms);
    all_in_order = all_in_order && run.in_order;
  }
  std::sort(drops.begin(), drops.end());
  // With 3 runs the median is index 1, with 4 it is index 2, the upper middle. A median of 50 ms
  // over 10000 files prints as 5.00 µs per file.
  std::printf("GUI thread busy with the drop: median %.1f ms (min %.1f, max %.1f), %.2f µs per file\n",
              drops[drops.size() / 2],
              drops.front(),
              drops.back(),
              drops[drops.size() / 2] * 1000.0 / count);
  // The overload with an error code does not throw, so a failed clean-up leaves the exit status
  // alone.
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return all_in_order ? 0 : 1;
}
