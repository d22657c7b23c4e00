// What long texts cost the GUI thread on the shown tabs (offscreen by
// default): a device's error answer of 1 MiB in many lines on the update
// tab's info line and on the send tab's info line and explanation, and a
// long run's results, whose explanation must cost the same at the
// 20,000th result as at the first. Prints figures and ratios; no network.
//
//   qvg_bench_long_texts
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QToolTip>
#include <QWidget>

#include "gui_dispatcher.h"
#include "program_style.h"
#include "protocol.h"
#include "send_tab_frame.h"
#include "update_tab_frame.h"
#include "update_view.h"
#include "upload_view.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// An error page of short lines, as large as the program reads an answer.
std::string error_page() {
  std::string page;
  for (int line = 0; page.size() + 64 < qvg::MAX_ANSWER_BODY; ++line)
    page += "<p>line " + std::to_string(line) + ": Internal Server Error, the update failed</p>\n";
  return page;
}

// The GUI thread's time to take `show` (called on it, so applied at once)
// and to paint the window that shows it, in ms.
template <typename Show>
double gui_time(QWidget& window, Show show) {
  const auto start = Clock::now();
  show();
  window.repaint();
  return ms_since(start);
}

// What a pointer resting on `label` costs: the tooltip's layout, in ms.
double tooltip_time(QWidget& label) {
  const auto start = Clock::now();
  QToolTip::showText(label.mapToGlobal(QPoint(2, 2)), label.toolTip(), &label);
  const double taken = ms_since(start);
  QToolTip::hideText();
  return taken;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  qvg::select_program_style();
  auto dispatcher = qvg::GuiDispatcher::create();

  const std::string page = error_page();
  const auto lines = std::count(page.begin(), page.end(), '\n');
  std::printf("an error answer of %zu bytes in %ld lines (%s)\n",
              page.size(),
              static_cast<long>(lines),
              qPrintable(QGuiApplication::platformName()));

  // The floor: a plain label given the whole text, as the tabs' lines were.
  QWidget plain_window;
  plain_window.resize(980, 522);
  auto* plain = new QLabel(&plain_window);
  plain->setTextFormat(Qt::PlainText);
  plain->move(35, 160);
  plain_window.show();
  app.processEvents();
  const QString whole = QString::fromStdString("Update error: " + page);
  const double reference = gui_time(plain_window, [&] {
    plain->setText(whole);
    plain->resize(plain->sizeHint());
  });
  std::printf("  reference, a QLabel with the whole text: %.1f ms\n", reference);

  qvg::UpdateTabFrame update_tab(nullptr, dispatcher);
  update_tab.setGeometry(0, 0, 980, 522);
  update_tab.show();
  app.processEvents();
  const auto update_view = update_tab.update_view();
  const double update_line = gui_time(update_tab, [&] { update_view->set_info("Update error: " + page); });
  std::printf("  update tab, info line: %.1f ms (%.3f of the reference)\n", update_line, update_line / reference);

  // A window of the program's size holding a send tab, shown.
  const auto show_send_tab = [&](QWidget& window) {
    window.resize(980, 522);
    auto* tab = new qvg::SendTabFrame(
        &window, [] {}, dispatcher);
    tab->setGeometry(0, 0, 980, 522);
    window.show();
    app.processEvents();
    return tab;
  };

  QWidget send_window;
  auto* send_tab = show_send_tab(send_window);
  const auto send_view = send_tab->upload_view();
  const double send_line = gui_time(
      send_window, [&] { send_view->set_result("Upload error: " + page, "Upload error: " + page + " (a.mp3)"); });
  auto* send_info = send_tab->findChild<QWidget*>(QStringLiteral("info_lbl"));
  const double send_tip = tooltip_time(*send_info);
  std::printf("  send tab, info line and explanation: %.1f ms (%.3f of the reference); its tooltip shown: %.1f ms\n",
              send_line,
              send_line / reference,
              send_tip);

  // A long run's results, one after another, each with its explanation, on
  // a tab of their own.
  QWidget results_window;
  auto* results_tab = show_send_tab(results_window);
  const auto results_view = results_tab->upload_view();
  auto* results_info = results_tab->findChild<QWidget*>(QStringLiteral("info_lbl"));
  constexpr int RESULTS = 20000;
  constexpr int SAMPLE = 1000;
  std::vector<double> per_result;
  per_result.reserve(RESULTS);
  for (int i = 1; i <= RESULTS; ++i) {
    const std::string line = "Uploaded: track-" + std::to_string(i) + ".mp3";
    const auto start = Clock::now();
    results_view->set_result(line, line);
    per_result.push_back(ms_since(start));
  }
  // Medians, which a moment's preemption by another process doesn't move.
  auto median_us = [&](int from) {
    std::vector<double> sample(per_result.begin() + from, per_result.begin() + from + SAMPLE);
    std::nth_element(sample.begin(), sample.begin() + SAMPLE / 2, sample.end());
    return sample[SAMPLE / 2] * 1000.0;
  };
  const double first = median_us(0);
  const double last = median_us(RESULTS - SAMPLE);
  std::printf(
      "results: %d in a run; the first %d took %.1f us each, the last %d %.1f us each (medians): ratio %.2f "
      "(target about 1)\n",
      RESULTS,
      SAMPLE,
      first,
      SAMPLE,
      last,
      last / first);
  std::printf("  each thousand in turn (median, us):");
  for (int from = 0; from < RESULTS; from += SAMPLE) std::printf(" %.0f", median_us(from));
  std::printf("\n  their tooltip shown after the last: %.1f ms\n", tooltip_time(*results_info));

  dispatcher->close();
  return 0;
}
