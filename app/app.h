#pragma once
// The program's one window: header with logo and status indicator, the tab
// bar, the content area holding both tabs, and the footer, all at fixed
// places. It runs discovery and publishes each run's outcome as one unit.

#include <functional>
#include <memory>

#include <QImage>
#include <QWidget>

#include "discovery.h"
#include "gui_dispatcher.h"

namespace qvg {

class ImageLabel;
class SendTabFrame;
class StatusDot;
class TextLabel;
class UpdateTabFrame;

class App final : public QWidget {
  Q_OBJECT

 public:
  // Builds the whole window and, last, starts the start-up discovery on a
  // worker thread. Throws RequiredPictureError when a required picture is
  // missing. `discovery` is where every discovery run looks: the broadcast,
  // or the host that --to names.
  // `dnd_available`: whether files can be dropped onto the send tab.
  explicit App(std::shared_ptr<GuiDispatcher> dispatcher, DiscoveryOptions discovery = {}, bool dnd_available = false);
  ~App() override;

  void show_send_tab();
  void show_update_tab();

  // One discovery run, published when it ends. On the GUI thread the
  // window doesn't respond meanwhile, as with the find control.
  void try_discover(double timeout = DISCOVERY_TIMEOUT);
  // The ping a run confirms its reply's address with: true exactly when it
  // meets the success rule; otherwise `why_not`, if given, gets why. Reads
  // nothing of the window, so the start-up run calls it from its worker.
  static bool http_ping(const std::string& ip, std::uint16_t http_port = HTTP_PORT, std::string* why_not = nullptr);

  // Told, on the GUI thread, each time a run's outcome has reached both
  // tabs: whether it was online.
  void set_outcome_listener(std::function<void(bool online)> listener);

  QWidget* current_tab() const { return _current_tab; }
  SendTabFrame* send_tab() const { return _send_tab; }
  UpdateTabFrame* update_tab() const { return _update_tab; }

  // The header logo reduced for `target_height`: by the factor h /
  // target_height rounded half to even, keeping every f-th pixel.
  static QImage subsample_logo(const QImage& image, int target_height);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // At `density` 2 from the logo's @2x file, reduced for twice the height.
  void _load_logo_scaled(int target_height, int density);
  void _dot(const QColor& color, const QString& meaning);
  void _publish(const DiscoveryOutcome& outcome);
  void _show_tab(QWidget* tab);
  void _explain_status(const DiscoveryOutcome& outcome);

  std::shared_ptr<GuiDispatcher> _dispatcher;
  DiscoveryOptions _discovery;
  std::function<void(bool online)> _outcome_listener;

  QWidget* _header = nullptr;
  ImageLabel* _logo = nullptr;
  QWidget* _status_wrap = nullptr;
  StatusDot* _status_dot = nullptr;
  TextLabel* _status_lbl = nullptr;
  QWidget* _tabs_bar = nullptr;
  ImageLabel* _btn_tab_send = nullptr;
  ImageLabel* _btn_tab_update = nullptr;
  QWidget* _content = nullptr;
  SendTabFrame* _send_tab = nullptr;
  UpdateTabFrame* _update_tab = nullptr;
  QWidget* _current_tab = nullptr;
  QWidget* _footer = nullptr;
  TextLabel* _footer_lbl_02 = nullptr;
  TextLabel* _footer_lbl = nullptr;
};

}  // namespace qvg
