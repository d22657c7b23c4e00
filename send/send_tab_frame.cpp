#include "send_tab_frame.h"

#include <filesystem>
#include <vector>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QToolTip>
#include <QUrl>

#include "drop_picture.h"
#include "explanation.h"
#include "file_path.h"
#include "flat_progress_bar.h"
#include "frame.h"
#include "gui_dispatcher.h"
#include "image_label.h"
#include "palette.h"
#include "picture_button.h"
#include "resources.h"
#include "screenful.h"
#include "send_tab_view.h"
#include "text_label.h"

namespace qvg {

namespace {

namespace fs = std::filesystem;

using palette::SEND_BACKGROUND;

const QString PICK_PICTURE = QStringLiteral("qel_vardek_button_chose_file.png");
const QString FIND_PICTURE = QStringLiteral("qel_vardek_button_find_vardek.png");
const QString DROP_PICTURE = QStringLiteral("qel_vardek_button_drop_zone.png");
const QString DIALOG_TITLE = QStringLiteral("Choose files to send");
const QSize DROP_SIZE(900, 210);

// Files only: every dragged item must be a local file.
bool carries_local_files(const QMimeData* mime) {
  if (mime == nullptr || !mime->hasUrls()) return false;
  const QList<QUrl> urls = mime->urls();
  if (urls.isEmpty()) return false;
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) return false;
  }
  return true;
}

}  // namespace

QString earlier_results_line(std::size_t left_out) {
  return QStringLiteral("\u2026 and ") + grouped_number(left_out) +
         (left_out == 1 ? QStringLiteral(" earlier result") : QStringLiteral(" earlier results"));
}

QString send_offline_message() { return QStringLiteral("Vardek offline \u2013 click \u201CFind VARDEK\u201D first."); }

SendTabFrame::SendTabFrame(QWidget* master,
                           std::function<void()> on_find,
                           std::shared_ptr<GuiDispatcher> dispatcher,
                           bool dnd_available)
    : QWidget(master), _on_find(std::move(on_find)), _recent_results(earlier_results_line) {
  setObjectName(QStringLiteral("send_tab"));
  paint_background(this, SEND_BACKGROUND);

  title = new TextLabel(this,
                        QStringLiteral("title"),
                        QStringLiteral("Send audio / video files to VARDEK"),
                        palette::TITLE_TEXT,
                        SEND_BACKGROUND,
                        chakra_font(11),
                        QPoint(38, 18));

  const int density = picture_density(*this);
  btn_pick_img = load_required_picture(PICK_PICTURE, density);
  // Bound, and given the pointing hand, once the tab is online.
  btn_pick = make_picture_button(
      this,
      {.name = QStringLiteral("btn_pick"),
       .picture = btn_pick_img,
       .background = SEND_BACKGROUND,
       .geometry = QRect(40, 58, 115, 35),
       .cursor = Qt::ArrowCursor,
       .caption = QStringLiteral("CHOOSE FILE"),
       .description = QStringLiteral("Opens a file dialog; the chosen files are sent to VARDEK one after "
                                     "another. Works while VARDEK is online.")});

  btn_find_img = load_required_picture(FIND_PICTURE, density);
  btn_find = make_picture_button(
      this,
      {.name = QStringLiteral("btn_find"),
       .picture = btn_find_img,
       .background = SEND_BACKGROUND,
       .geometry = QRect(165, 58, 115, 35),
       .caption = QStringLiteral("FIND VARDEK"),
       .description = QStringLiteral("Looks for VARDEK on the local network again and shows the outcome in "
                                     "the status at the top right."),
       .on_press = [this] {
         if (_on_find) _on_find();
       }});

  drop_wrap = make_frame(this, QStringLiteral("drop_wrap"), SEND_BACKGROUND, QRect(40, 120, 900, 210));
  drop_img = QPixmap::fromImage(load_stretched_picture(resource_path(DROP_PICTURE), DROP_SIZE, density));
  drop = new ImageLabel(drop_wrap, QStringLiteral("drop"), drop_img, SEND_BACKGROUND, QRect(QPoint(0, 0), DROP_SIZE));
  drop->set_accessible(QAccessible::Graphic,
                       QStringLiteral("DROP AUDIO / VIDEO FILES HERE"),
                       QStringLiteral("Audio and video files dropped here are sent to VARDEK one after another, "
                                      "while it is online. Or use CHOOSE FILE above."));

  lbl_cur = new TextLabel(this,
                          QStringLiteral("lbl_cur"),
                          QStringLiteral("Current file:"),
                          palette::INFO_TEXT,
                          SEND_BACKGROUND,
                          chakra_font(9),
                          QPoint(40, 360));
  cur_lbl = new TextLabel(this,
                          QStringLiteral("cur_lbl"),
                          QStringLiteral("\u2013"),
                          palette::CURRENT_TEXT,
                          SEND_BACKGROUND,
                          chakra_font(11),
                          QPoint(40, 385));
  // Read without the caption beside it, the name alone would not say what it is.
  cur_lbl->setAccessibleDescription(QStringLiteral("Current file: the file being sent, or the last one sent"));
  pb = new FlatProgressBar(this,
                           QStringLiteral("pb"),
                           BarColours{palette::SEND_BAR_TROUGH, palette::SEND_BAR_TROUGH, palette::SEND_BAR},
                           QRect(40, 430, 900, 4));
  pb->setAccessibleName(QStringLiteral("Upload progress"));
  info_lbl = new TextLabel(this,
                           QStringLiteral("info_lbl"),
                           QString(),
                           palette::INFO_TEXT,
                           SEND_BACKGROUND,
                           chakra_font(9),
                           QPoint(40, 460));

  _view = std::make_shared<SendTabView>(std::move(dispatcher), this);
  _uploads = UploadQueue::create(_view);

  if (dnd_available) {
    // The picture label covers the whole frame and doesn't take drops, so
    // Qt hands a drop anywhere on it up to the frame, and from there here.
    drop_wrap->setAcceptDrops(true);
    drop_wrap->installEventFilter(this);
  }
}

SendTabFrame::~SendTabFrame() {
  // First, before any of the tab's own fields goes: a worker still running
  // keeps the view alive, and from here on its hand-offs find no tab and
  // its run ends.
  _view->detach();
}

void SendTabFrame::set_online(bool ok, std::optional<std::string> ip) {
  _online = ok;
  _vardek_ip = std::move(ip);
  // Unbinding first leaves at most one binding, however many times this runs.
  btn_pick->unbind_press();
  btn_pick->setCursor(ok ? Qt::PointingHandCursor : Qt::ArrowCursor);
  if (ok) btn_pick->bind_press([this] { pick_files(); });
}

void SendTabFrame::pick_files() {
  if (!_online || !_vardek_ip || _vardek_ip->empty()) {
    _show_offline_message();
    return;
  }
  const QStringList chosen = _seams.choose_files ? _seams.choose_files(window(), DIALOG_TITLE)
                                                 : QFileDialog::getOpenFileNames(window(), DIALOG_TITLE);
  if (!chosen.isEmpty()) enqueue(chosen);
}

void SendTabFrame::enqueue(const QStringList& files) {
  std::vector<fs::path> paths;
  paths.reserve(static_cast<std::size_t>(files.size()));
  for (const QString& file : files) paths.push_back(to_fs_path(file));
  enqueue_paths(paths);
}

void SendTabFrame::enqueue_paths(const std::vector<fs::path>& paths) {
  const std::size_t appended_before = _uploads->appended();
  // The run's address is the one held now; the worker never reads it again.
  // A new run's first hand-off waits for this thread, so the old results
  // go before any of its own arrive.
  const bool started = _uploads->enqueue(paths, _run_endpoint());
  if (started) {
    _results.clear();
    _recent_results.clear();
    set_explanation(info_lbl, QString());
  }
  // Files that join after a run's "Done." was shown, before its worker saw
  // the queue empty, go on in the same worker; for the desktop they make a
  // run of their own.
  if (started || !_tally.running()) _tally.start();
  _tally.add(_uploads->appended() - appended_before);
  emit upload_run_changed();
}

void SendTabFrame::show_info(const QString& text) { info_lbl->set_text(text); }

bool SendTabFrame::upload_running() const { return _uploads->worker_running(); }

std::shared_ptr<UploadView> SendTabFrame::upload_view() const { return _view; }

void SendTabFrame::set_seams_for_tests(Seams seams) { _seams = std::move(seams); }

bool SendTabFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == drop_wrap) {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // Accepting is what lets Qt deliver the drop; nothing is shown.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (carries_local_files(drag->mimeData())) {
          drag->setDropAction(Qt::CopyAction);
          drag->accept();
        } else {
          drag->ignore();
        }
        return true;
      }
      case QEvent::Drop:
        _on_drop(static_cast<QDropEvent*>(event));
        return true;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void SendTabFrame::_on_drop(QDropEvent* event) {
  event->setDropAction(Qt::CopyAction);
  event->accept();
  if (!_online || !_vardek_ip || _vardek_ip->empty()) {
    _show_offline_message();
    return;
  }
  // Qt hands the paths over as a list of URLs, each path whole. Which of
  // them name regular files, enqueue decides, as for the dialog's.
  const QMimeData* mime = event->mimeData();
  if (!carries_local_files(mime)) return;
  QStringList dropped;
  for (const QUrl& url : mime->urls()) dropped.push_back(url.toLocalFile());
  enqueue(dropped);
}

Endpoint SendTabFrame::_run_endpoint() const { return Endpoint{_vardek_ip.value_or(std::string()), _seams.http_port}; }

void SendTabFrame::_show_offline_message() { info_lbl->set_text(send_offline_message()); }

void SendTabFrame::_set_current_file(const QString& base_name) { cur_lbl->set_text(base_name); }

void SendTabFrame::_set_progress(double percent) { pb->set_value(percent); }

void SendTabFrame::_set_info(const QString& text) { info_lbl->set_text(text); }

void SendTabFrame::_set_result(const QString& line, const QString& entry) {
  _results.push_back(entry);
  // The explanation shows the last results, as many as a screen holds: the
  // same work for the 20,000th result as for the first.
  _recent_results.add(entry, screen_room(*info_lbl, QToolTip::font()));
  set_explanation(info_lbl, _recent_results.text());
  // Last: a screen reader is told of the new text (the label's name
  // changes) and finds the list that holds it already there.
  info_lbl->set_text(line);
  _tally.file_done(entry == line, entry.toStdString());
  emit upload_run_changed();
}

void SendTabFrame::_show_done() {
  _set_info(QLatin1String(DONE_TEXT));
  // Files queued while "Done." was on its way keep the run going: its
  // worker looks at the queue again once this is shown, and sends them.
  if (_uploads->queued() == 0) _tally.end();
  emit upload_run_changed();
}

void SendTabFrame::_redraw() {
  // The changes so far have asked for redraws; this carries them out now
  // instead of at the event loop's next pass. Only what changed is painted.
  QCoreApplication::sendPostedEvents(window(), QEvent::UpdateRequest);
}

}  // namespace qvg
