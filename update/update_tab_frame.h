#pragma once
// The update tab: tells the device to update itself, plays the staged
// display once it has accepted, and offers the restart command.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPixmap>
#include <QWidget>

#include "protocol.h"
#include "update_runner.h"

namespace qvg {

class FlatProgressBar;
class GuiDispatcher;
class ImageLabel;
class UpdateTabView;
class TextLabel;

// Where the tab's commands go and how long each may wait. Only tests change
// it, to reach a simulated device on a port of its own.
struct UpdateTabLink {
  std::uint16_t http_port = HTTP_PORT;
  double update_timeout = UPDATE_TIMEOUT;
  double restart_timeout = RESTART_TIMEOUT;
};

class UpdateTabFrame final : public QWidget {
  Q_OBJECT

 public:
  // Throws RequiredPictureError when a button picture can't be loaded.
  UpdateTabFrame(QWidget* master, std::shared_ptr<GuiDispatcher> dispatcher);
  ~UpdateTabFrame() override;

  UpdateTabFrame(const UpdateTabFrame&) = delete;
  UpdateTabFrame& operator=(const UpdateTabFrame&) = delete;

  void set_online(bool ok, std::optional<std::string> ip);

  // Whether an update has completed in this run of the program.
  bool done() const { return _done; }

  // The handlers and the percentage setter; the press bindings and the
  // workers' hand-offs call them, and tests call them directly.
  void _run_update();
  void _restart();
  void _set_percent(double v);

  void set_link_for_tests(const UpdateTabLink& link) { _link = link; }
  // Lets a test see, or time, each worker's hand-offs: every new worker
  // talks to what the wrapper makes of the tab's own view.
  using ViewWrapper = UpdateRunner::ViewWrapper;
  void set_view_wrapper_for_tests(ViewWrapper wrapper);

 private:
  friend class UpdateTabView;

  void _set_info(const QString& text);
  void _mark_done();
  bool _has_address() const;

  // Before the pictures, which it chooses.
  int _density = 1;
  QPixmap btn_update_img;
  QPixmap btn_restart_img;
  TextLabel* title = nullptr;
  ImageLabel* btn_update = nullptr;
  ImageLabel* btn_restart = nullptr;
  TextLabel* percent_lbl = nullptr;
  FlatProgressBar* pb = nullptr;
  TextLabel* info_lbl = nullptr;

  // GUI thread only.
  std::optional<std::string> _vardek_ip;
  bool _online = false;
  bool _done = false;

  UpdateTabLink _link;
  std::shared_ptr<UpdateTabView> _view;
  UpdateRunner _runner;  // starts the workers, each sharing _view
};

}  // namespace qvg
