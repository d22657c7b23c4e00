#pragma once
// The update tab as an UpdateView: every call is one hand-off through the
// GUI-thread dispatcher that waits until the tab has applied it.

#include <memory>

#include "tab_hand_off.h"
#include "update_tab_frame.h"
#include "update_view.h"

namespace qvg {

class UpdateTabView final : public UpdateView {
 public:
  UpdateTabView(std::shared_ptr<GuiDispatcher> dispatcher, UpdateTabFrame* tab);

  bool set_info(const std::string& text) override;
  bool set_percent(double value) override;
  bool mark_done() override;

  // GUI thread, as the tab goes away: later hand-offs report false.
  void detach() { _tab.detach(); }

 private:
  TabHandOff<UpdateTabFrame> _tab;
};

}  // namespace qvg
