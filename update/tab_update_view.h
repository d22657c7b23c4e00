#pragma once
// The update tab as an UpdateView: every call is one hand-off through the
// GUI-thread dispatcher that waits until the tab has applied it.

#include <functional>
#include <memory>

#include <QPointer>

#include "update_tab_frame.h"
#include "update_view.h"

namespace qvg {

class GuiDispatcher;

class TabUpdateView final : public UpdateView {
 public:
  TabUpdateView(std::shared_ptr<GuiDispatcher> dispatcher, UpdateTabFrame* tab);

  bool set_info(const std::string& text) override;
  bool set_percent(int value) override;
  bool mark_done() override;

  // GUI thread, as the tab goes away: later hand-offs report false.
  void detach();

 private:
  bool hand_off(const std::function<void(UpdateTabFrame&)>& change);

  std::shared_ptr<GuiDispatcher> _dispatcher;
  QPointer<UpdateTabFrame> _tab;  // read and written on the GUI thread only
};

}  // namespace qvg
