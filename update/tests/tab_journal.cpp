/*
 * Wraps each update worker's view in a recorder that passes every change on and then notes what
 * the tab's widgets show. Changes run on the GUI thread through the dispatcher, and the journal is
 * read from the test, so a mutex guards the journal's list and counters. A recorder's lifetime
 * stands for its worker's: the constructor takes a number and the destructor counts the worker as
 * ended.
 */
#include "tab_journal.h"

#include <functional>

#include <QLabel>
#include <QPointer>

#include "flat_progress_bar.h"
#include "gui_dispatcher.h"
#include "image_label.h"
#include "non_copyable.h"

namespace qvg::testing {

namespace {

// Records, into the journal, what the tab shows right after each hand-off of
// one worker.
class ShownAfterHandOffRecorder final : public UpdateView, private NonCopyable {
 public:
  ShownAfterHandOffRecorder(std::shared_ptr<UpdateView> inner,
                            std::shared_ptr<TabJournal> journal,
                            std::shared_ptr<GuiDispatcher> dispatcher,
                            QPointer<UpdateTabFrame> tab)
      : _inner(std::move(inner)),
        _journal(std::move(journal)),
        _dispatcher(std::move(dispatcher)),
        _tab(std::move(tab)),
        _worker(_journal->worker_started()) {}

  ~ShownAfterHandOffRecorder() override { _journal->worker_ended(); }

  bool set_info(const std::string& text) override {
    return through([&] { return _inner->set_info(text); }, Shown::Change::info);
  }
  bool set_percent(double value) override {
    return through([&] { return _inner->set_percent(value); }, Shown::Change::percent);
  }
  bool mark_done() override {
    return through([&] { return _inner->mark_done(); }, Shown::Change::done);
  }

 private:
  // On the GUI thread the inner view's hand-off runs at once, so the
  // change and the reading of the tab are one turn.
  bool through(const std::function<bool()>& change, Shown::Change kind) {
    // Stays false if the dispatcher doesn't run the lambda, so the worker learns that its change
    // was not applied. Nothing is recorded then either.
    bool applied = false;
    _dispatcher->apply([&] {
      applied = change();
      if (!applied || _tab.isNull()) return;
      _journal->record(Shown{
          _worker,
          kind,
          _tab->findChild<QLabel*>(QStringLiteral("info_lbl"))->text(),
          _tab->findChild<QLabel*>(QStringLiteral("percent_lbl"))->text(),
          _tab->findChild<FlatProgressBar*>(QStringLiteral("pb"))->value(),
          _tab->findChild<ImageLabel*>(QStringLiteral("btn_restart"))->look_enabled(),
          std::chrono::steady_clock::now(),
      });
    });
    return applied;
  }

  std::shared_ptr<UpdateView> _inner;
  std::shared_ptr<TabJournal> _journal;
  std::shared_ptr<GuiDispatcher> _dispatcher;
  QPointer<UpdateTabFrame> _tab;  // GUI thread only
  // Declared after `_journal` because members are initialised in this order, and this one's
  // initialiser calls the journal.
  int _worker;
};

}  // namespace

UpdateRunner::ViewWrapper TabJournal::wrapper_for(std::shared_ptr<TabJournal> journal,
                                                  std::shared_ptr<GuiDispatcher> dispatcher,
                                                  UpdateTabFrame* tab) {
  // Called once for each worker, so `journal` and `dispatcher` are copied into each recorder and
  // not moved out. The QPointer turns null when the tab is destroyed, which lets the wrapper
  // outlive the tab.
  return [journal = std::move(journal), dispatcher = std::move(dispatcher), tab = QPointer<UpdateTabFrame>(tab)](
             std::shared_ptr<UpdateView> inner) -> std::shared_ptr<UpdateView> {
    return std::make_shared<ShownAfterHandOffRecorder>(std::move(inner), journal, dispatcher, tab);
  };
}

std::vector<Shown> TabJournal::entries() const {
  // Returns a copy, so a test can walk the entries while workers go on adding to the list.
  std::lock_guard lock(_mutex);
  return _entries;
}

int TabJournal::started() const {
  std::lock_guard lock(_mutex);
  return _started;
}

int TabJournal::running() const {
  std::lock_guard lock(_mutex);
  return _running;
}

void TabJournal::record(Shown shown) {
  std::lock_guard lock(_mutex);
  _entries.push_back(std::move(shown));
}

int TabJournal::worker_started() {
  std::lock_guard lock(_mutex);
  ++_running;
  // `_started` only grows, so a number is not given out twice: after worker 1 has ended, the next
  // one is still worker 2.
  return ++_started;
}

void TabJournal::worker_ended() {
  std::lock_guard lock(_mutex);
  --_running;
}

}  // namespace qvg::testing
