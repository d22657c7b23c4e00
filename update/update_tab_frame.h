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

class UpdateTabFrame final : public QWidget {
  Q_OBJECT

 public:
  // What the tab's tests put in place of the real thing; each field's
  // default is what the program uses.
  struct Seams {
    std::uint16_t http_port = HTTP_PORT;  // where the device's HTTP interface listens
    double update_timeout = UPDATE_TIMEOUT;
    double restart_timeout = RESTART_TIMEOUT;
    // What each new worker talks to, made from the tab's own view: lets a
    // test see, or time, each worker's hand-offs.
    UpdateRunner::ViewWrapper wrap_view{};
  };

  // Throws RequiredPictureError when a button picture can't be loaded.
  UpdateTabFrame(QWidget* master, std::shared_ptr<GuiDispatcher> dispatcher);
  ~UpdateTabFrame() override;

  UpdateTabFrame(const UpdateTabFrame&) = delete;
  UpdateTabFrame& operator=(const UpdateTabFrame&) = delete;

  void set_online(bool ok, std::optional<std::string> ip);

  // Whether an update has completed in this run of the program.
  bool done() const { return _done; }

  // The display the update workers write through; shared so that a worker
  // that outlives the tab still holds something valid.
  std::shared_ptr<UpdateView> update_view() const;

  void set_seams_for_tests(Seams seams);

 private:
  friend class UpdateTabView;

  // The controls' press handlers, and the percentage setter that
  // _run_update and the workers' hand-offs use.
  void _run_update();
  void _restart();
  void _set_percent(double v);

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

  Seams _seams;
  std::shared_ptr<UpdateTabView> _view;
  UpdateRunner _runner;  // starts the workers, each sharing _view
};

}  // namespace qvg
