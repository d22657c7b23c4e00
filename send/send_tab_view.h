#pragma once
// The send tab as an UploadView: every call is one hand-off through the
// GUI-thread dispatcher that waits until the tab has applied it.

#include <memory>

#include "send_tab_frame.h"
#include "tab_hand_off.h"
#include "upload_view.h"

namespace qvg {

class SendTabView final : public UploadView {
 public:
  SendTabView(std::shared_ptr<GuiDispatcher> dispatcher, SendTabFrame* tab);

  bool set_current_file(const std::string& base_name) override;
  bool set_progress(double percent) override;
  bool set_info(const std::string& text) override;
  bool set_result(const std::string& line, const std::string& entry) override;
  bool redraw() override;
  bool show_done() override;

  // GUI thread, as the tab goes away: later hand-offs report false.
  void detach() { _tab.detach(); }

 private:
  TabHandOff<SendTabFrame> _tab;
};

}  // namespace qvg
