#pragma once
// What the notices' tests share: a window holding a send tab that uploads to
// a simulated device, a second window to switch to, and files to send.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QStringList>
#include <QWidget>

#include "gui_dispatcher.h"
#include "running_sim.h"
#include "scratch_dir.h"
#include "send_tab_frame.h"
#include "wait.h"

namespace qvg::testing {

class SendWindowFixture : public ::testing::Test {
 protected:
  // The window, not shown yet, and its send tab, online to the device.
  void build_window() {
    window = std::make_unique<QWidget>();
    window->setGeometry(0, 0, 980, 522);
    dispatcher = GuiDispatcher::create();
    tab = new SendTabFrame(
        window.get(), [] {}, dispatcher);
    tab->set_online(true, sim.bind_ip());
    tab->set_seams_for_tests({.http_port = sim.endpoint().port});
    other.setGeometry(0, 0, 100, 100);
  }

  // The window itself active, or the other one in front of it.
  void make_window_active(bool active) {
    QWidget* wanted = active ? window.get() : &other;
    wanted->show();
    wanted->activateWindow();
    ASSERT_TRUE(wait_until([&] { return QApplication::activeWindow() == wanted; }));
  }

  // Sends the files, in order; `gone` are removed as soon as they are queued,
  // so that each of them fails before its first progress step. The worker
  // waits for this thread at its first hand-off, so these go before it looks
  // at any of them.
  void send(const std::vector<std::string>& names, const std::vector<std::string>& gone = {}) {
    QStringList paths;
    for (const std::string& name : names) {
      const std::filesystem::path made = files.make_file(name, 3000);
      paths << QFile::decodeName(QByteArray::fromStdString(made.string()));
    }
    tab->enqueue(paths);
    for (const std::string& name : gone) std::filesystem::remove(files.path() / name);
  }

  bool run_over() const { return !tab->upload_running() && !tab->upload_tally().running(); }

  RunningSim sim;
  ScratchDir files;
  std::unique_ptr<QWidget> window;
  QWidget other;
  std::shared_ptr<GuiDispatcher> dispatcher;
  SendTabFrame* tab = nullptr;
};

}  // namespace qvg::testing
