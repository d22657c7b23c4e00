#include "send_tab_frame.h"

#include <filesystem>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QStyle>
#include <QUrl>

#include "dnd.h"
#include "drop_picture.h"
#include "explanation.h"
#include "file_path.h"
#include "flat_progress_bar.h"
#include "frame.h"
#include "gui_dispatcher.h"
#include "image_label.h"
#include "resources.h"
#include "send_tab_view.h"
#include "text_label.h"

namespace qvg {

namespace {

namespace fs = std::filesystem;

const QColor TAB_BACKGROUND(QStringLiteral("#202020"));
const QColor TITLE_COLOUR(QStringLiteral("#858585"));
const QColor CAPTION_COLOUR(QStringLiteral("#9a9a9a"));
const QColor CURRENT_COLOUR(QStringLiteral("#f2f2f2"));
const QColor BAR_TROUGH(QStringLiteral("#3a3c41"));
const QColor BAR_FILL(QStringLiteral("#ff375f"));

const QString PICK_PICTURE = QStringLiteral("qel_vardek_button_chose_file.png");
const QString FIND_PICTURE = QStringLiteral("qel_vardek_button_find_vardek.png");
const QString DROP_PICTURE = QStringLiteral("qel_vardek_button_drop_zone.png");
const QString BAR_STYLE = QStringLiteral("SendPB.Horizontal.TProgressbar");
const QString DIALOG_TITLE = QStringLiteral("Choose files to send");
const QString THEME = QStringLiteral("fusion");  // Qt's own flat theme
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

bool names_regular_file(const QString& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(to_fs_path(path), ec));
}

QStringList default_file_chooser(QWidget* parent, const QString& title) {
  return QFileDialog::getOpenFileNames(parent, title);
}

}  // namespace

QString send_offline_message() {
  return QStringLiteral("Vardek offline \u2013 click \u201CFind VARDEK\u201D first.");
}

SendTabFrame::SendTabFrame(QWidget* master,
                           std::function<void()> on_find,
                           std::shared_ptr<GuiDispatcher> dispatcher)
    : QWidget(master), _on_find(std::move(on_find)) {
  setObjectName(QStringLiteral("send_tab"));
  paint_background(this, TAB_BACKGROUND);
  if (QApplication::style() == nullptr || QApplication::style()->name() != THEME)
    QApplication::setStyle(THEME);

  title = new TextLabel(this,
                        QStringLiteral("title"),
                        QStringLiteral("Send audio / video files to VARDEK"),
                        TITLE_COLOUR,
                        TAB_BACKGROUND,
                        chakra_font(11),
                        QPoint(38, 18));

  const int density = picture_density(*this);
  btn_pick_img = load_required_picture(PICK_PICTURE, density);
  btn_pick = new ImageLabel(this, QStringLiteral("btn_pick"), btn_pick_img, TAB_BACKGROUND, QRect(40, 58, 115, 35));
  btn_pick->setCursor(Qt::ArrowCursor);
  btn_pick->set_accessible(QAccessible::Button,
                           QStringLiteral("CHOOSE FILE"),
                           QStringLiteral("Opens a file dialog; the chosen files are sent to VARDEK one after "
                                          "another. Works while VARDEK is online."));

  btn_find_img = load_required_picture(FIND_PICTURE, density);
  btn_find = new ImageLabel(this, QStringLiteral("btn_find"), btn_find_img, TAB_BACKGROUND, QRect(165, 58, 115, 35));
  btn_find->setCursor(Qt::PointingHandCursor);
  btn_find->set_accessible(QAccessible::Button,
                           QStringLiteral("FIND VARDEK"),
                           QStringLiteral("Looks for VARDEK on the local network again and shows the outcome in "
                                          "the status at the top right."));
  btn_find->bind_press([this] {
    if (_on_find) _on_find();
  });

  drop_wrap = make_frame(this, QStringLiteral("drop_wrap"), TAB_BACKGROUND, QRect(40, 120, 900, 210));
  drop_img = QPixmap::fromImage(load_stretched_picture(resource_path(DROP_PICTURE), DROP_SIZE, density));
  drop = new ImageLabel(drop_wrap, QStringLiteral("drop"), drop_img, TAB_BACKGROUND, QRect(QPoint(0, 0), DROP_SIZE));
  drop->set_accessible(QAccessible::Graphic,
                       QStringLiteral("DROP AUDIO / VIDEO FILES HERE"),
                       QStringLiteral("Audio and video files dropped here are sent to VARDEK one after another, "
                                      "while it is online. Or use CHOOSE FILE above."));

  lbl_cur = new TextLabel(this,
                          QStringLiteral("lbl_cur"),
                          QStringLiteral("Current file:"),
                          CAPTION_COLOUR,
                          TAB_BACKGROUND,
                          chakra_font(9),
                          QPoint(40, 360));
  cur_lbl = new TextLabel(this,
                          QStringLiteral("cur_lbl"),
                          QStringLiteral("\u2013"),
                          CURRENT_COLOUR,
                          TAB_BACKGROUND,
                          chakra_font(11),
                          QPoint(40, 385));
  // Read without the caption beside it, the name alone would not say what it is.
  cur_lbl->setAccessibleDescription(QStringLiteral("Current file: the file being sent, or the last one sent"));
  pb = new FlatProgressBar(this, QStringLiteral("pb"), BarColours{BAR_TROUGH, BAR_TROUGH, BAR_FILL}, QRect(40, 430, 900, 4));
  pb->setProperty("style_name", BAR_STYLE);
  info_lbl = new TextLabel(this,
                           QStringLiteral("info_lbl"),
                           QString(),
                           CAPTION_COLOUR,
                           TAB_BACKGROUND,
                           chakra_font(9),
                           QPoint(40, 460));

  _choose_files = default_file_chooser;
  _view = std::make_shared<SendTabView>(std::move(dispatcher), this);
  _uploads = UploadQueue::create(_view);

  if (DND_AVAILABLE) {
    // The picture label covers the whole frame and doesn't take drops, so
    // Qt hands a drop anywhere on it up to the frame, and from there here.
    drop_wrap->setAcceptDrops(true);
    drop_wrap->installEventFilter(this);
  }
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
  const QStringList chosen = _choose_files(window(), DIALOG_TITLE);
  if (!chosen.isEmpty()) enqueue(chosen);
}

void SendTabFrame::enqueue(const QStringList& files) {
  std::vector<fs::path> paths;
  paths.reserve(static_cast<std::size_t>(files.size()));
  for (const QString& file : files) paths.push_back(to_fs_path(file));
  // The run's address is the one held now; the worker never reads it again.
  // A new run's first hand-off waits for this thread, so the old results
  // go before any of its own arrive.
  if (_uploads->enqueue(paths, _run_endpoint())) {
    _results.clear();
    set_explanation(info_lbl, QString());
  }
}

bool SendTabFrame::upload_running() const { return _uploads->worker_running(); }

std::shared_ptr<UploadView> SendTabFrame::upload_view() const { return _view; }

void SendTabFrame::set_file_chooser_for_tests(FileChooser chooser) { _choose_files = std::move(chooser); }

void SendTabFrame::set_endpoint_factory_for_tests(EndpointFactory factory) {
  _endpoint_factory = std::move(factory);
}

void SendTabFrame::set_http_port_for_tests(std::uint16_t port) {
  _endpoint_factory = [port](const std::string& ip) { return Endpoint{ip, port}; };
}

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
  // Qt hands the paths over as a list of URLs, each path whole.
  const QMimeData* mime = event->mimeData();
  if (!carries_local_files(mime)) return;
  QStringList kept;
  for (const QUrl& url : mime->urls()) {
    const QString path = url.toLocalFile();
    if (names_regular_file(path)) kept.push_back(path);
  }
  enqueue(kept);
}

Endpoint SendTabFrame::_run_endpoint() const {
  const std::string ip = _vardek_ip.value_or(std::string());
  if (_endpoint_factory) return _endpoint_factory(ip);
  return Endpoint{ip, HTTP_PORT};
}

void SendTabFrame::_show_offline_message() { info_lbl->set_text(send_offline_message()); }

void SendTabFrame::_set_current_file(const QString& base_name) { cur_lbl->set_text(base_name); }

void SendTabFrame::_set_progress(double percent) { pb->set_value(percent); }

void SendTabFrame::_set_info(const QString& text) { info_lbl->set_text(text); }

void SendTabFrame::_set_result(const QString& line, const QString& entry) {
  _results.push_back(entry);
  set_explanation(info_lbl, _results.join(QLatin1Char('\n')));
  // Last: a screen reader is told of the new text (the label's name
  // changes) and finds the list that holds it already there.
  info_lbl->set_text(line);
}

void SendTabFrame::_redraw() {
  // The changes so far have asked for redraws; this carries them out now
  // instead of at the event loop's next pass. Only what changed is painted.
  QCoreApplication::sendPostedEvents(window(), QEvent::UpdateRequest);
}

}  // namespace qvg
