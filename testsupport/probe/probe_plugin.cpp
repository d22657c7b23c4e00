// A probe that end-to-end tests, the demo and the start-up benchmark load
// into the real program through Qt's own generic-plugin mechanism
// (QT_PLUGIN_PATH=<bin>/plugins QT_QPA_GENERIC_PLUGINS=qvgprobe). The program
// knows nothing of it.
//
// With QVG_PROBE_DIR set, it reads commands, one per line "ID VERB ARGS",
// from $QVG_PROBE_DIR/in and appends "ID RESULT" lines to $QVG_PROBE_DIR/out:
// A NAME is a widget's object name, or a path such as update_tab/info_lbl.
//   text NAME        the text of the label NAME, line breaks as \n
//   prop NAME KEY    a property of the widget NAME
//   press NAME       a left-button press and release in the widget's middle
//   pixel X Y        the window's pixel at X, Y as #rrggbb
//   grab PATH        a screenshot of the window
//   screen PATH      a screenshot of the whole screen, as the display
//                    server has it (X11; a Wayland client can't take one)
//   find_in PATH     where the window, as it paints itself now, lies in the
//                    picture at PATH (a screenshot of the whole screen),
//                    pixel for pixel: "ok X Y", or "missing"
//   resize W H       resizes the window
//   files P1|P2…     answers the next file dialog with these files
//   drop P1|P2…      drops these files on the send tab's drop zone, as a
//                    file manager's drag ends there
//   close            closes the window
//   watch_close MS   answers "ok" at once; from the window's next close on,
//                    holds the program's quit for MS ms, then, just before it
//                    quits, appends "ID.closed ok unchanged", or "ID.closed
//                    changed NAME: OLD -> NEW" for the first text, bar value,
//                    control look or colour in the window that changed after
//                    the close had hidden the window
// With QVG_PROBE_SCREENSHOT=PATH it saves a screenshot once the first
// discovery run has ended (the window's discovery_outcomes property; after
// 15 s at the latest), prints PATH, and closes the window.
// With QVG_PROBE_STARTUP=1 it prints the CLOCK_MONOTONIC time in ns at which
// the first frame has been painted and, a second later, the resident memory
// in KiB, then quits.

#include <time.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include <QApplication>
#include <QEventLoopLocker>
#include <QFile>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QGenericPlugin>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include "process_figures.h"

namespace {

std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

QWidget* main_window() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QLatin1String("App") || widget->objectName() == QLatin1String("bare_window"))
      return widget;
  }
  return nullptr;
}

// NAME, or a path PARENT/NAME where two tabs both have a NAME.
QWidget* find_named(const QString& name) {
  QWidget* widget = main_window();
  if (widget == nullptr || widget->objectName() == name) return widget;
  for (const QString& step : name.split(QLatin1Char('/'))) {
    widget = widget->findChild<QWidget*>(step);
    if (widget == nullptr) return nullptr;
  }
  return widget;
}

// What a change handed over by a worker can alter: each label's text, each
// bar's value, each control's look and the dot's colour, by widget path.
std::map<QString, QString> visible_state(QWidget* window) {
  std::map<QString, QString> state;
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    QString path = widget->objectName();
    for (QWidget* up = widget->parentWidget(); up != nullptr && up != window; up = up->parentWidget())
      path = up->objectName() + QLatin1Char('/') + path;
    if (auto* label = qobject_cast<QLabel*>(widget)) state[path + QStringLiteral(" text")] = label->text();
    for (const char* key : {"value", "look_enabled", "color"}) {
      const QVariant value = widget->property(key);
      if (value.isValid()) state[path + QLatin1Char(' ') + QLatin1String(key)] = value.toString();
    }
  }
  return state;
}

// The top-left corner of the first place where `part` lies in `whole` pixel
// for pixel (alpha left aside), or (-1, -1).
QPoint find_picture(QImage part, QImage whole) {
  part = part.convertToFormat(QImage::Format_RGB32);
  whole = whole.convertToFormat(QImage::Format_RGB32);
  if (part.isNull() || whole.isNull()) return {-1, -1};
  const auto row_bytes = static_cast<std::size_t>(part.width()) * sizeof(QRgb);
  for (int y = 0; y + part.height() <= whole.height(); ++y) {
    for (int x = 0; x + part.width() <= whole.width(); ++x) {
      bool same = true;
      for (int row = 0; same && row < part.height(); ++row) {
        const auto* shown = reinterpret_cast<const QRgb*>(whole.constScanLine(y + row)) + x;
        same = std::memcmp(shown, part.constScanLine(row), row_bytes) == 0;
      }
      if (same) return {x, y};
    }
  }
  return {-1, -1};
}

QString escaped(QString text) {
  return text.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

class Probe final : public QObject {
 public:
  Probe() {
    _dir = qEnvironmentVariable("QVG_PROBE_DIR");
    _screenshot = qEnvironmentVariable("QVG_PROBE_SCREENSHOT");
    _startup = qEnvironmentVariableIsSet("QVG_PROBE_STARTUP");
    // The application object is still being built; filter once it is.
    if (_startup) QTimer::singleShot(0, this, [this] { qApp->installEventFilter(this); });
    connect(&_timer, &QTimer::timeout, this, [this] { tick(); });
    _timer.start(20);
    _started = monotonic_ns();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == _watched_window && event->type() == QEvent::Hide && !_closed_state) start_close_hold();
    // A window paints its frame while it handles its first update request;
    // a zero timer fires once that is done. (A window that paints only its
    // background gets no paint event of its own.)
    if (_startup && event->type() == QEvent::UpdateRequest && !_frame_requested && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
      _frame_requested = true;
      QTimer::singleShot(0, this, [this] {
        _first_paint = monotonic_ns();
        std::printf("first_paint_ns %lld\n", static_cast<long long>(_first_paint));
        std::fflush(stdout);
        QTimer::singleShot(1000, this, [] {
          std::printf("rss_kib %ld\n", qvg::testing::resident_kib());
          std::fflush(stdout);
          QApplication::quit();
        });
      });
    }
    return false;
  }

 private:
  void tick() {
    if (_closed_state) check_after_close();
    if (!_screenshot.isEmpty()) take_demo_screenshot();
    answer_file_dialog();
    if (!_dir.isEmpty()) read_commands();
  }

  void start_close_hold() {
    _closed_state = std::make_unique<std::map<QString, QString>>(visible_state(_watched_window));
    QTimer::singleShot(_hold_ms, this, [this] {
      check_after_close();
      reply(_watch_id + QStringLiteral(".closed"),
            _after_close.isEmpty() ? QStringLiteral("ok unchanged") : QStringLiteral("changed ") + _after_close);
      _quit_hold.reset();
    });
  }

  // Keeps the first difference only: that is what went wrong first.
  void check_after_close() {
    if (!_after_close.isEmpty() || _watched_window == nullptr) return;
    const auto now = visible_state(_watched_window);
    for (const auto& [key, before] : *_closed_state) {
      const auto found = now.find(key);
      const QString after = found == now.end() ? QStringLiteral("(gone)") : found->second;
      if (after != before) {
        _after_close = escaped(key + QStringLiteral(": ") + before + QStringLiteral(" -> ") + after);
        return;
      }
    }
  }

  void take_demo_screenshot() {
    QWidget* window = main_window();
    if (window == nullptr || !window->isVisible()) return;
    const bool ended = window->property("discovery_outcomes").toInt() > 0;
    if (!ended && monotonic_ns() - _started < 15'000'000'000) return;
    // One more moment for the changed indicator to be painted.
    const QString path = _screenshot;
    _screenshot.clear();
    QTimer::singleShot(200, this, [path] {
      if (QWidget* w = main_window()) {
        w->grab().save(path);
        std::printf("%s\n", path.toUtf8().constData());
        std::fflush(stdout);
        w->close();
      }
    });
  }

  void answer_file_dialog() {
    if (_pending_files.isEmpty()) return;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(widget);
      if (dialog == nullptr || !dialog->isVisible()) continue;
      auto* name_edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (name_edit == nullptr) continue;
      QStringList quoted;
      for (const QString& file : _pending_files) quoted << QLatin1Char('"') + file + QLatin1Char('"');
      name_edit->setText(quoted.join(QLatin1Char(' ')));
      _pending_files.clear();
      QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
      return;
    }
  }

  void read_commands() {
    QFile in(_dir + QStringLiteral("/in"));
    if (!in.open(QIODevice::ReadOnly)) return;
    if (!in.seek(_offset)) return;
    while (true) {
      const QByteArray line = in.readLine();
      if (line.isEmpty() || !line.endsWith('\n')) break;
      _offset += line.size();
      run(QString::fromUtf8(line).trimmed());
    }
  }

  void reply(const QString& id, const QString& result) {
    QFile out(_dir + QStringLiteral("/out"));
    if (!out.open(QIODevice::Append)) return;
    out.write((id + QLatin1Char(' ') + result + QLatin1Char('\n')).toUtf8());
  }

  void run(const QString& line) {
    const QString id = line.section(QLatin1Char(' '), 0, 0);
    const QString verb = line.section(QLatin1Char(' '), 1, 1);
    const QString rest = line.section(QLatin1Char(' '), 2);
    if (verb == QLatin1String("text")) {
      auto* label = qobject_cast<QLabel*>(find_named(rest));
      reply(id, label != nullptr ? QStringLiteral("ok ") + escaped(label->text()) : QStringLiteral("missing"));
    } else if (verb == QLatin1String("prop")) {
      QWidget* widget = find_named(rest.section(QLatin1Char(' '), 0, 0));
      const QByteArray key = rest.section(QLatin1Char(' '), 1, 1).toUtf8();
      reply(id,
            widget != nullptr ? QStringLiteral("ok ") + widget->property(key.constData()).toString()
                              : QStringLiteral("missing"));
    } else if (verb == QLatin1String("press")) {
      QWidget* widget = find_named(rest);
      if (widget == nullptr) return reply(id, QStringLiteral("missing"));
      // The reply goes first: the press may block the event loop (a find,
      // a restart, a modal dialog).
      reply(id, QStringLiteral("ok"));
      QPointer<QWidget> target(widget);
      QTimer::singleShot(0, this, [target] {
        if (target == nullptr) return;
        const QPoint middle = target->rect().center();
        QTest::mousePress(target.data(), Qt::LeftButton, {}, middle);
        if (target != nullptr) QTest::mouseRelease(target.data(), Qt::LeftButton, {}, middle);
      });
    } else if (verb == QLatin1String("pixel")) {
      QWidget* window = main_window();
      if (window == nullptr) return reply(id, QStringLiteral("missing"));
      const QImage image = window->grab().toImage();
      const QPoint at(rest.section(QLatin1Char(' '), 0, 0).toInt(), rest.section(QLatin1Char(' '), 1, 1).toInt());
      reply(id, QStringLiteral("ok ") + QColor(image.pixel(at)).name());
    } else if (verb == QLatin1String("grab")) {
      QWidget* window = main_window();
      reply(id, window != nullptr && window->grab().save(rest) ? QStringLiteral("ok") : QStringLiteral("failed"));
    } else if (verb == QLatin1String("screen")) {
      QScreen* screen = QGuiApplication::primaryScreen();
      reply(id,
            screen != nullptr && screen->grabWindow(0).save(rest) ? QStringLiteral("ok") : QStringLiteral("failed"));
    } else if (verb == QLatin1String("find_in")) {
      QWidget* window = main_window();
      if (window == nullptr) return reply(id, QStringLiteral("missing"));
      const QPoint at = find_picture(window->grab().toImage(), QImage(rest));
      reply(id, at.x() < 0 ? QStringLiteral("missing") : QStringLiteral("ok %1 %2").arg(at.x()).arg(at.y()));
    } else if (verb == QLatin1String("resize")) {
      QWidget* window = main_window();
      if (window == nullptr) return reply(id, QStringLiteral("missing"));
      window->resize(rest.section(QLatin1Char(' '), 0, 0).toInt(), rest.section(QLatin1Char(' '), 1, 1).toInt());
      reply(id, QStringLiteral("ok %1 %2").arg(window->width()).arg(window->height()));
    } else if (verb == QLatin1String("files")) {
      _pending_files = rest.split(QLatin1Char('|'), Qt::SkipEmptyParts);
      reply(id, QStringLiteral("ok"));
    } else if (verb == QLatin1String("drop")) {
      QWidget* zone = find_named(QStringLiteral("send_tab/drop_wrap"));
      if (zone == nullptr) return reply(id, QStringLiteral("missing"));
      QMimeData mime;
      QList<QUrl> urls;
      for (const QString& file : rest.split(QLatin1Char('|'), Qt::SkipEmptyParts)) urls << QUrl::fromLocalFile(file);
      mime.setUrls(urls);
      // As the platform hands a drag over: to the window, at a point of the
      // zone, entering first.
      QWindow* window = zone->window()->windowHandle();
      const QPoint at = zone->mapTo(zone->window(), zone->rect().center());
      QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(window, &enter);
      if (!enter.isAccepted()) return reply(id, QStringLiteral("refused"));
      QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(window, &drop);
      reply(id, QStringLiteral("ok"));
    } else if (verb == QLatin1String("watch_close")) {
      QWidget* window = main_window();
      if (window == nullptr || _watched_window != nullptr) return reply(id, QStringLiteral("missing"));
      _watch_id = id;
      _hold_ms = rest.toInt();
      _watched_window = window;
      window->installEventFilter(this);
      // Held from here, so that the quit the close brings waits for the check.
      _quit_hold = std::make_unique<QEventLoopLocker>();
      reply(id, QStringLiteral("ok"));
    } else if (verb == QLatin1String("close")) {
      reply(id, QStringLiteral("ok"));
      if (QWidget* window = main_window()) window->close();
    } else {
      reply(id, QStringLiteral("unknown"));
    }
  }

  QString _dir;
  QString _screenshot;
  bool _startup = false;
  std::int64_t _started = 0;
  std::int64_t _first_paint = 0;
  bool _frame_requested = false;
  qint64 _offset = 0;
  QStringList _pending_files;
  QPointer<QWidget> _watched_window;
  QString _watch_id;
  int _hold_ms = 0;
  std::unique_ptr<std::map<QString, QString>> _closed_state;  // set once the watched window has hidden
  QString _after_close;
  std::unique_ptr<QEventLoopLocker> _quit_hold;
  QTimer _timer;
};

}  // namespace

class ProbePlugin final : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "probe.json")

 public:
  QObject* create(const QString& key, const QString&) override {
    if (key.compare(QLatin1String("qvgprobe"), Qt::CaseInsensitive) != 0) return nullptr;
    // Widgets don't exist yet; the probe looks for them as it ticks.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    return new Probe;
  }
};

#include "probe_plugin.moc"
