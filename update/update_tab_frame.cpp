/*
 * Builds the tab's labels, picture buttons and progress bar, and ties its two buttons to device
 * commands. An update press resets the display and leaves the command to a new worker thread,
 * whose hand-offs come back through _view into _set_info, _set_percent and _mark_done. A restart
 * press sends its command directly and puts the outcome in the info line. Both presses read the
 * online state and address that set_online last stored, and _done links them: restart gets its
 * enabled look only after a staged display has run to its end.
 */
#include "update_tab_frame.h"

#include <algorithm>
#include <cmath>

#include "command_outcome.h"
#include "device_client.h"
#include "flat_progress_bar.h"
#include "frame.h"
#include "gui_dispatcher.h"
#include "image_label.h"
#include "palette.h"
#include "picture_button.h"
#include "resources.h"
#include "round_half_to_even.h"
#include "update_tab_view.h"
#include "text_label.h"
#include "update_worker.h"

namespace qvg {

namespace {

using palette::UPDATE_BACKGROUND;
using palette::UPDATE_CONTROL_BACKGROUND;

}  // namespace

// Members are initialised in the order the class declares them, so _view has to stay declared
// before _runner, which takes a share of it here.
UpdateTabFrame::UpdateTabFrame(QWidget* master, std::shared_ptr<GuiDispatcher> dispatcher)
    : QWidget(master),
      _density(picture_density(*this)),
      btn_update_img(load_required_picture(QStringLiteral("qel_vardek_button_update_vardek_02.png"), _density)),
      btn_restart_img(load_required_picture(QStringLiteral("qel_vardek_button_restart_vardek.png"), _density)),
      _view(std::make_shared<UpdateTabView>(std::move(dispatcher), this)),
      _runner(_view) {
  setObjectName(QStringLiteral("update_tab"));
  paint_background(this, UPDATE_BACKGROUND);

  // Creation order is drawing order: the info line comes last so that a
  // text with line breaks covers the bar.
  title = new TextLabel(this,
                        QStringLiteral("title"),
                        QStringLiteral("Update VARDEK"),
                        palette::TITLE_TEXT,
                        UPDATE_BACKGROUND,
                        chakra_font(11),
                        QPoint(40, 18));

  btn_update = make_picture_button(
      this,
      {.name = QStringLiteral("btn_update"),
       .picture = btn_update_img,
       .background = UPDATE_CONTROL_BACKGROUND,
       .geometry = QRect(40, 58, 115, 35),
       .caption = QStringLiteral("UPDATE"),
       .description = QStringLiteral("Tells VARDEK to update itself and shows the update's progress. "
                                     "Works while VARDEK is online."),
       .on_press = [this] { _run_update(); }});

  btn_restart = make_picture_button(
      this,
      {.name = QStringLiteral("btn_restart"),
       .picture = btn_restart_img,
       .background = UPDATE_CONTROL_BACKGROUND,
       .geometry = QRect(165, 58, 115, 35),
       .caption = QStringLiteral("RESTART"),
       .description = QStringLiteral("Tells VARDEK to restart, once an update has completed. Works while "
                                     "VARDEK is online."),
       .on_press = [this] { _restart(); }});
  btn_restart->set_look_enabled(false);

  percent_lbl = new TextLabel(this,
                              QStringLiteral("percent_lbl"),
                              QStringLiteral("0 %"),
                              palette::CURRENT_TEXT,
                              UPDATE_BACKGROUND,
                              chakra_font(15, QFont::Bold),
                              QPoint(40, 130));

  pb = new FlatProgressBar(this,
                           QStringLiteral("pb"),
                           BarColours{UPDATE_CONTROL_BACKGROUND, UPDATE_CONTROL_BACKGROUND, palette::UPDATE_BAR},
                           QRect(35, 180, 905, 4));
  pb->setAccessibleName(QStringLiteral("Update progress"));

  info_lbl = new TextLabel(this,
                           QStringLiteral("info_lbl"),
                           QString(),
                           palette::INFO_TEXT,
                           UPDATE_BACKGROUND,
                           chakra_font(9),
                           QPoint(35, 160));
}

UpdateTabFrame::~UpdateTabFrame() {
  // First, before any of the tab's own fields goes: workers still running
  // keep the view alive, and from here on their hand-offs find no tab and
  // they end.
  _view->detach();
}

std::shared_ptr<UpdateView> UpdateTabFrame::update_view() const { return _view; }

void UpdateTabFrame::set_seams_for_tests(Seams seams) {
  _seams = std::move(seams);
  // The runner holds its own copy of the wrapper, so a new one takes effect only by building the
  // runner again. The port and timeouts need no such step, being read from _seams at each press.
  _runner = UpdateRunner(_view, _seams.wrap_view);
}

void UpdateTabFrame::set_online(bool ok, std::optional<std::string> ip) {
  _online = ok;
  _vardek_ip = std::move(ip);
  btn_update->set_look_enabled(ok);
  // _done never goes back to false, so after a completed update the look returns each time the
  // device comes online again.
  btn_restart->set_look_enabled(ok && _done);
}

// An empty string counts as no address. Both press handlers dereference _vardek_ip only after this
// check has passed.
bool UpdateTabFrame::_has_address() const { return _vardek_ip.has_value() && !_vardek_ip->empty(); }

void UpdateTabFrame::_run_update() {
  if (!_online || !_has_address()) {
    _set_info(QStringLiteral("Vardek offline – find it first."));
    return;
  }
  // The reset comes before the worker starts, so it can't wipe out anything that worker shows.
  _set_percent(0);
  _set_info(QStringLiteral("Starting update…"));

  // The run carries a copy of the address, so a later set_online changes only later presses, not a
  // worker already under way.
  const UpdateRun run{Endpoint{*_vardek_ip, _seams.http_port}, _seams.update_timeout};
  if (const auto failure = _runner.start(run)) {
    // No worker, so no command was sent.
    _set_info(QString::fromStdString(std::string(FAILURE_PREFIX) + *failure));
  }
}

void UpdateTabFrame::_restart() {
  // Here the press is dropped without a word, and the info line keeps its text.
  if (!_online || !_has_address()) return;
  // On the GUI thread by design: the window waits for the device's answer,
  // and workers' hand-offs wait with it.
  const CallResult result = restart_command(Endpoint{*_vardek_ip, _seams.http_port}, _seams.restart_timeout);
  _set_info(QString::fromStdString(restart_outcome_text(result)));
}

void UpdateTabFrame::_set_percent(double v) {
  // Out-of-range and non-finite values never come from the program itself;
  // they are kept from overflowing the conversion.
  const double whole = std::isfinite(v) ? std::clamp(round_half_to_even(v), -1e9, 1e9) : 0.0;
  // The clamped value fits a qint64 with room to spare: 2e12 shows as "1000000000 %" and NaN as "0
  // %". Going through an integer also keeps large values out of exponent notation.
  percent_lbl->set_text(QString::number(static_cast<qint64>(whole)) + QStringLiteral(" %"));
  pb->set_value(whole);
}

void UpdateTabFrame::_set_info(const QString& text) { info_lbl->set_text(text); }

void UpdateTabFrame::_mark_done() {
  _done = true;
  btn_restart->set_look_enabled(true);
}

}  // namespace qvg
