#include "app.h"

#include <algorithm>
#include <cstdio>

#include <QCloseEvent>
#include <QFileInfo>
#include <QIcon>
#include <QPointer>

#include "device_client.h"
#include "explanation.h"
#include "frame.h"
#include "identity.h"
#include "image_label.h"
#include "palette.h"
#include "picture_button.h"
#include "resources.h"
#include "round_half_to_even.h"
#include "send_tab_frame.h"
#include "start_worker.h"
#include "status_dot.h"
#include "text_label.h"
#include "update_tab_frame.h"

namespace qvg {

namespace {

using palette::HEADER_BACKGROUND;
const QString NOT_FOUND = QStringLiteral("Vardek: not found");
// What the dot's colours mean, for assistive technology.
const QString DOT_ONLINE = QStringLiteral("online");
const QString DOT_OFFLINE = QStringLiteral("offline");

const QRect TAB_GEOMETRY(0, 0, 980, 522);

// Runs on whichever thread the run was started on; the outcome reaches the
// window through the dispatcher, as one change, and only while it exists.
void discover_and_publish(const DiscoveryOptions& options,
                          const std::shared_ptr<GuiDispatcher>& dispatcher,
                          const QPointer<App>& window,
                          const std::function<void(App*, const DiscoveryOutcome&)>& publish) {
  const DiscoveryOutcome outcome =
      discover(options, [port = options.http_port](const std::string& ip, std::string& why_not) {
        return App::http_ping(ip, port, &why_not);
      });
  dispatcher->apply([&] {
    if (App* app = window.data()) publish(app, outcome);
  });
}

}  // namespace

App::App(std::shared_ptr<GuiDispatcher> dispatcher, DiscoveryOptions discovery, bool dnd_available)
    : QWidget(nullptr), _dispatcher(std::move(dispatcher)), _discovery(std::move(discovery)) {
  setObjectName(QStringLiteral("App"));
  if (const QIcon icon = load_icon(resource_path(QStringLiteral("qel-vardek-logo.ico"))); !icon.isNull()) {
    setWindowIcon(icon);
  }
  setWindowTitle(QString::fromUtf8(PROGRAM_TITLE));
  resize(980, 640);
  setMinimumSize(900, 580);
  paint_background(this, palette::WINDOW_BACKGROUND);

  const int density = picture_density(*this);
  _header = make_frame(this, QStringLiteral("header"), HEADER_BACKGROUND, QRect(0, 0, 980, 44));
  _logo = new ImageLabel(_header, QStringLiteral("logo"), QPixmap(), HEADER_BACKGROUND, QRect(40, 2, 40, 40));
  _logo->set_accessible(QAccessible::Graphic, QString::fromUtf8(PROGRAM_TITLE) + QStringLiteral(" logo"), QString());
  _load_logo_scaled(40, density);
  _status_wrap = make_frame(_header, QStringLiteral("status_wrap"), HEADER_BACKGROUND, QRect(770, 10, 200, 24));
  _status_dot = new StatusDot(_status_wrap, QStringLiteral("status_dot"), HEADER_BACKGROUND, QRect(0, 6, 12, 12));
  _dot(palette::DOT_GREY, DOT_OFFLINE);
  _status_lbl = new TextLabel(_status_wrap,
                              QStringLiteral("status_lbl"),
                              NOT_FOUND,
                              palette::STATUS_TEXT,
                              HEADER_BACKGROUND,
                              chakra_font(9),
                              QPoint(18, -1));
  // Until the first run ends there is nothing to explain.
  set_explanation(_status_dot, QStringLiteral("Looking for VARDEK on the local network"));
  set_explanation(_status_lbl, QStringLiteral("Looking for VARDEK on the local network"));

  _tabs_bar = make_frame(this, QStringLiteral("tabs_bar"), palette::TAB_BAR_BACKGROUND, QRect(0, 44, 980, 40));
  _btn_tab_send = make_picture_button(
      _tabs_bar,
      {.name = QStringLiteral("btn_tab_send"),
       .picture = load_required_picture(QStringLiteral("qel_vardek_button_send_music.png"), density),
       .background = palette::TAB_BAR_BACKGROUND,
       .geometry = QRect(0, 0, 150, 38),
       .role = QAccessible::PageTab,
       .caption = QStringLiteral("SEND MUSIC"),
       .description = QStringLiteral("Shows the tab that sends audio and video files to VARDEK."),
       .on_press = [this] { show_send_tab(); }});
  _btn_tab_update = make_picture_button(
      _tabs_bar,
      {.name = QStringLiteral("btn_tab_update"),
       .picture = load_required_picture(QStringLiteral("qel_vardek_button_update_vardek.png"), density),
       .background = palette::TAB_BAR_BACKGROUND,
       .geometry = QRect(150, 0, 150, 38),
       .role = QAccessible::PageTab,
       .caption = QStringLiteral("UPDATE VARDEK"),
       .description = QStringLiteral("Shows the tab that updates and restarts VARDEK."),
       .on_press = [this] { show_update_tab(); }});

  _content = make_frame(this, QStringLiteral("content"), palette::CONTENT_BACKGROUND, QRect(0, 80, 980, 550));
  _send_tab = new SendTabFrame(
      _content, [this] { try_discover(); }, _dispatcher, dnd_available);
  _send_tab->setObjectName(QStringLiteral("send_tab"));
  _send_tab->hide();
  _update_tab = new UpdateTabFrame(_content, _dispatcher);
  _update_tab->setObjectName(QStringLiteral("update_tab"));
  _update_tab->hide();
  _current_tab = nullptr;
  show_send_tab();

  _footer = make_frame(this, QStringLiteral("footer"), HEADER_BACKGROUND, QRect(0, 600, 980, 40));
  _footer_lbl_02 = new TextLabel(_footer,
                                 QStringLiteral("footer_lbl_02"),
                                 QStringLiteral("001"),
                                 palette::FOOTER_NUMBER,
                                 HEADER_BACKGROUND,
                                 chakra_font(10),
                                 QPoint(150, 5));
  _footer_lbl = new TextLabel(_footer,
                              QStringLiteral("footer_lbl"),
                              QString::fromUtf8(PROGRAM_TITLE),
                              palette::FOOTER_NAME,
                              HEADER_BACKGROUND,
                              chakra_font(9),
                              QPoint(40, 6));

  // Last, so that every element the outcome touches exists. The worker gets
  // its own copies and reaches the window only through the dispatcher.
  const auto failure = start_worker([options = _discovery, dispatcher = _dispatcher, window = QPointer<App>(this)] {
    discover_and_publish(
        options, dispatcher, window, [](App* app, const DiscoveryOutcome& outcome) { app->_publish(outcome); });
  });
  // Without a thread the start-up run ends here, as a discovery error that
  // says why.
  if (failure) _publish(discovery_not_started(_discovery, *failure));
}

App::~App() { _dispatcher->close(); }

void App::closeEvent(QCloseEvent* event) {
  // Workers still running are abandoned: from here on nothing they hand
  // over is applied, and those waiting are released.
  _dispatcher->close();
  QWidget::closeEvent(event);
}

void App::show_send_tab() { _show_tab(_send_tab); }

void App::show_update_tab() { _show_tab(_update_tab); }

void App::_show_tab(QWidget* tab) {
  if (_current_tab != nullptr) _current_tab->hide();
  tab->setGeometry(TAB_GEOMETRY);
  tab->show();
  _current_tab = tab;
  _btn_tab_send->set_selected(tab == _send_tab);
  _btn_tab_update->set_selected(tab == _update_tab);
}

void App::try_discover(double timeout) {
  DiscoveryOptions options = _discovery;
  options.timeout = timeout;
  discover_and_publish(options, _dispatcher, QPointer<App>(this), [](App* app, const DiscoveryOutcome& outcome) {
    app->_publish(outcome);
  });
}

bool App::http_ping(const std::string& ip, std::uint16_t http_port, std::string* why_not) {
  return qvg::http_ping(ip, http_port, why_not);
}

void App::set_outcome_listener(std::function<void(bool online)> listener) { _outcome_listener = std::move(listener); }

void App::_publish(const DiscoveryOutcome& outcome) {
  // How many runs have ended: the only way to tell from outside that a run
  // ended as the window began, "not found". Tests and the demo read it.
  setProperty("discovery_outcomes", property("discovery_outcomes").toInt() + 1);
  _explain_status(outcome);
  switch (outcome.kind) {
    case DiscoveryOutcome::Kind::online:
      _status_lbl->set_text(QStringLiteral("Vardek: ") + QString::fromStdString(outcome.ip) +
                            QStringLiteral(" [ online ]"));
      _dot(palette::DOT_GREEN, DOT_ONLINE);
      _send_tab->set_online(true, outcome.ip);
      _update_tab->set_online(true, outcome.ip);
      if (_outcome_listener) _outcome_listener(true);
      return;
    case DiscoveryOutcome::Kind::not_found:
      _status_lbl->set_text(NOT_FOUND);
      break;
    case DiscoveryOutcome::Kind::discovery_error:
      _status_lbl->set_text(QStringLiteral("Vardek: discovery error"));
      break;
  }
  _dot(palette::DOT_GREY, DOT_OFFLINE);
  _send_tab->set_online(false, std::nullopt);
  _update_tab->set_online(false, std::nullopt);
  if (_outcome_listener) _outcome_listener(false);
}

void App::_dot(const QColor& color, const QString& meaning) {
  _status_dot->set_color(color);
  _status_dot->setAccessibleName(meaning);
}

void App::_explain_status(const DiscoveryOutcome& outcome) {
  // Set before the status text changes, so that a screen reader told of
  // the new text finds its explanation already there.
  const QString detail = QString::fromStdString(outcome.detail());
  set_explanation(_status_lbl, detail);
  set_explanation(_status_dot, detail);
}

QImage App::subsample_logo(const QImage& image, int target_height) {
  if (image.height() <= target_height) return image;
  const int factor =
      std::max(1, static_cast<int>(round_half_to_even(static_cast<double>(image.height()) / target_height)));
  if (factor == 1) return image;
  const int width = (image.width() + factor - 1) / factor;
  const int height = (image.height() + factor - 1) / factor;
  // Every n-th pixel as it is, in either of the two forms a picture comes
  // in (premultiplied when it was decoded as the program was built).
  const QImage source =
      image.format() == QImage::Format_ARGB32_Premultiplied ? image : image.convertToFormat(QImage::Format_ARGB32);
  QImage reduced(width, height, source.format());
  for (int y = 0; y < height; ++y) {
    const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y * factor));
    auto* to = reinterpret_cast<QRgb*>(reduced.scanLine(y));
    for (int x = 0; x < width; ++x) to[x] = from[x * factor];
  }
  return reduced;
}

void App::_load_logo_scaled(int target_height, int density) {
  const QString path = resource_path(QStringLiteral("qel_vardek_logo_app.png"));
  // The 1× file decides at every density whether there is a logo and what
  // is said about it; a @2x file only sharpens it, without a word.
  if (!QFileInfo::exists(path)) return;
  QString error;
  const QImage image = read_picture(path, "png", &error);
  if (image.isNull()) {
    std::printf("[logo] load error: %s\n", error.toUtf8().constData());
    std::fflush(stdout);
    return;
  }
  if (density == 2) {
    const QImage sharp = read_picture(double_density_path(path), "png");
    if (!sharp.isNull()) {
      QImage shown = subsample_logo(sharp, 2 * target_height);
      shown.setDevicePixelRatio(2.0);
      _logo->set_picture(QPixmap::fromImage(std::move(shown)));
      return;
    }
  }
  _logo->set_picture(QPixmap::fromImage(subsample_logo(image, target_height)));
}

}  // namespace qvg
