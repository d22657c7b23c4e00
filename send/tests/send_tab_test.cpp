// The send tab offscreen: its layout, the online gating of its controls, the
// dialog and the drop zone, and runs shown through the GUI-thread dispatcher
// to a simulated device.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QToolTip>
#include <QUrl>
#include <QWindow>

#include <fstream>

#include "accessibility_log.h"
#include "bar_look.h"
#include "dnd.h"
#include "file_path.h"
#include "flat_progress_bar.h"
#include "gui_dispatcher.h"
#include "holding_peer.h"
#include "image_label.h"
#include "send_tab_frame.h"
#include "text_label.h"
#include "files.h"
#include "running_sim.h"
#include "screenful.h"
#include "scratch_dir.h"
#include "upload_test_support.h"
#include "utf8_path.h"
#include "wait.h"

namespace qvg {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const QString OFFLINE = QStringLiteral("Vardek offline \u2013 click \u201CFind VARDEK\u201D first.");
constexpr std::int64_t MiB = 1 << 20;

QString qpath(const fs::path& path) { return to_qstring(path); }

void make_sparse(const fs::path& path, std::int64_t size) {
  std::ofstream(path, std::ios::binary).close();
  fs::resize_file(path, static_cast<std::uintmax_t>(size));
}

class SendTabTest : public ::testing::Test {
 protected:
  void SetUp() override { build(true); }

  void build(bool dnd) {
    if (dispatcher) dispatcher->close();
    tab_ptr.clear();
    master = std::make_unique<QWidget>();
    master->setGeometry(0, 0, 980, 522);
    dispatcher = GuiDispatcher::create();
    tab_ptr = new SendTabFrame(
        master.get(), [this] { ++finds; }, dispatcher, dnd);
    tab_ptr->setGeometry(0, 0, 980, 522);
    tab_ptr->set_seams_for_tests(
        {.http_port = device.endpoint().port, .choose_files = [this](QWidget* parent, const QString& title) {
           dialogs.push_back({parent, title});
           return chosen;
         }});
    master->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(master.get()));
  }

  void TearDown() override {
    dispatcher->close();
    master.reset();
  }

  SendTabFrame& tab() { return *tab_ptr; }
  template <typename T>
  T* child(const char* name) {
    T* found = tab_ptr->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QString info_text() { return child<TextLabel>("info_lbl")->text(); }
  QString current_text() { return child<TextLabel>("cur_lbl")->text(); }

  void go_online() { tab().set_online(true, "127.0.0.1"); }

  // Online, one 100 MiB file picked, and its progress display under way.
  void start_long_upload(const FlatProgressBar& bar) {
    go_online();
    const fs::path big = files.path() / "big.bin";
    make_sparse(big, 100 * MiB);
    chosen = {qpath(big)};
    tab().pick_files();
    ASSERT_TRUE(qvg::testing::wait_until([&] { return bar.value() >= 2.0; }));
  }

  // A drag that enters the window at `point` (window coordinates) and drops
  // there, the way the platform delivers one; whether the enter was accepted.
  bool drag_and_drop(const QPoint& point, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    return drag_and_drop(point, mime);
  }
  bool drag_and_drop(const QPoint& point, QMimeData& mime) {
    QWindow* window = master->windowHandle();
    EXPECT_NE(window, nullptr);
    QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(point), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    return true;
  }

  void wait_for_done() {
    ASSERT_TRUE(qvg::testing::wait_until(
        [&] { return info_text() == QStringLiteral("Done.") && !tab().upload_running(); }, 20s))
        << info_text().toStdString();
  }

  std::vector<std::string> uploaded_names() {
    std::vector<std::string> names;
    for (const auto& request : device.uploads())
      for (const auto& file : request.files) names.push_back(file.file_name);
    return names;
  }

  testing::ScratchDir files;
  testing::RunningSim device;
  std::unique_ptr<QWidget> master;
  std::shared_ptr<GuiDispatcher> dispatcher;
  QPointer<SendTabFrame> tab_ptr;
  int finds = 0;
  struct Dialog {
    QWidget* parent;
    QString title;
  };
  std::vector<Dialog> dialogs;
  QStringList chosen;
};

// ---- layout ----

struct TextCase {
  const char* name;
  QPoint position;
  const char* text;
  const char* foreground;
  int point_size;
};

TEST_F(SendTabTest, TextLabelsStandWhereTheLayoutPutsThemInTheirNaturalSize) {
  const TextCase cases[] = {
      {"title", {38, 18}, "Send audio / video files to VARDEK", "#858585", 11},
      {"lbl_cur", {40, 360}, "Current file:", "#9a9a9a", 9},
      {"cur_lbl", {40, 385}, "\u2013", "#f2f2f2", 11},
      {"info_lbl", {40, 460}, "", "#9a9a9a", 9},
  };
  for (const TextCase& c : cases) {
    auto* label = child<TextLabel>(c.name);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->parentWidget(), &tab()) << c.name;
    EXPECT_EQ(label->pos(), c.position) << c.name;
    EXPECT_EQ(label->size(), label->sizeHint()) << c.name;
    EXPECT_EQ(label->text(), QString::fromUtf8(c.text)) << c.name;
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << c.name;
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(QString::fromLatin1(c.foreground))) << c.name;
    EXPECT_EQ(label->palette().color(QPalette::Window), QColor(0x20, 0x20, 0x20)) << c.name;
    EXPECT_EQ(label->font().pointSize(), c.point_size) << c.name;
    EXPECT_EQ(label->font().weight(), QFont::Normal) << c.name;
  }
}

TEST_F(SendTabTest, ControlsDropZoneAndBarHaveTheirPlacesAndLooks) {
  EXPECT_EQ(tab().objectName(), QStringLiteral("send_tab"));
  EXPECT_EQ(tab().palette().color(QPalette::Window), QColor(0x20, 0x20, 0x20));
  EXPECT_TRUE(tab().autoFillBackground());

  auto* pick = child<ImageLabel>("btn_pick");
  auto* find = child<ImageLabel>("btn_find");
  auto* wrap = child<QWidget>("drop_wrap");
  auto* drop = child<ImageLabel>("drop");
  auto* bar = child<FlatProgressBar>("pb");
  ASSERT_TRUE(pick && find && wrap && drop && bar);

  EXPECT_EQ(pick->geometry(), QRect(40, 58, 115, 35));
  EXPECT_EQ(find->geometry(), QRect(165, 58, 115, 35));
  EXPECT_EQ(wrap->geometry(), QRect(40, 120, 900, 210));
  EXPECT_EQ(drop->parentWidget(), wrap);
  EXPECT_EQ(drop->geometry(), QRect(0, 0, 900, 210));
  EXPECT_EQ(bar->geometry(), QRect(40, 430, 900, 4));

  EXPECT_EQ(pick->picture().size(), QSize(115, 35));
  EXPECT_EQ(find->picture().size(), QSize(115, 35));
  EXPECT_EQ(drop->picture().size(), QSize(900, 210));
  EXPECT_EQ(pick->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(find->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(pick->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(find->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(wrap->palette().color(QPalette::Window), QColor(0x20, 0x20, 0x20));

  EXPECT_EQ(bar->value(), 0.0);
  // A flat 4-pixel line: a dark grey trough whose border is the trough's
  // colour, filled from the left in one colour.
  ASSERT_TRUE(tab().upload_view()->set_progress(37.5));
  EXPECT_EQ(testing::bar_look_difference(tab().grab().toImage(),
                                         bar->geometry(),
                                         37.5,
                                         {.trough = QColor(0x3a, 0x3c, 0x41),
                                          .border = QColor(0x3a, 0x3c, 0x41),
                                          .bar = QColor(0xff, 0x37, 0x5f),
                                          .around = QColor(0x20, 0x20, 0x20)}),
            "");

  // Children in creation order: later siblings are drawn over earlier ones.
  QStringList order;
  for (QObject* object : tab().children())
    if (object->isWidgetType()) order << object->objectName();
  EXPECT_EQ(order,
            (QStringList{QStringLiteral("title"),
                         QStringLiteral("btn_pick"),
                         QStringLiteral("btn_find"),
                         QStringLiteral("drop_wrap"),
                         QStringLiteral("lbl_cur"),
                         QStringLiteral("cur_lbl"),
                         QStringLiteral("pb"),
                         QStringLiteral("info_lbl")}));
}

// ---- gating ----

TEST_F(SendTabTest, OfflineAtStartThePickControlDoesNothingAtAll) {
  auto* pick = child<ImageLabel>("btn_pick");
  EXPECT_FALSE(pick->has_press_binding());
  QTest::mousePress(pick, Qt::LeftButton);
  EXPECT_TRUE(dialogs.empty());
  EXPECT_EQ(info_text(), QString());
  EXPECT_FALSE(tab().upload_running());
}

TEST_F(SendTabTest, PickingOrDroppingWhileOfflineShowsTheOfflineMessageAndQueuesNothing) {
  const fs::path track = files.make_file("track.wav", 1000);
  chosen = {qpath(track)};
  tab().pick_files();
  EXPECT_EQ(info_text(), OFFLINE);
  EXPECT_TRUE(dialogs.empty());

  child<TextLabel>("info_lbl")->set_text(QString());
  EXPECT_TRUE(drag_and_drop(QPoint(500, 200), {QUrl::fromLocalFile(qpath(track))}));
  EXPECT_EQ(info_text(), OFFLINE);
  EXPECT_FALSE(tab().upload_running());
  QTest::qWait(50);
  EXPECT_TRUE(device.uploads().empty());
}

TEST_F(SendTabTest, TwoOnlineNotificationsLeaveOneBindingAndOneDialogPerPress) {
  go_online();
  go_online();
  auto* pick = child<ImageLabel>("btn_pick");
  EXPECT_TRUE(pick->has_press_binding());
  EXPECT_EQ(pick->cursor().shape(), Qt::PointingHandCursor);
  QTest::mousePress(pick, Qt::LeftButton);
  ASSERT_EQ(dialogs.size(), 1U);
  EXPECT_EQ(dialogs[0].title, QStringLiteral("Choose files to send"));
  EXPECT_EQ(dialogs[0].parent, master.get()) << "over the main window";
  EXPECT_EQ(info_text(), QString()) << "a cancelled dialog changes nothing";
  EXPECT_FALSE(tab().upload_running());
}

TEST_F(SendTabTest, OfflineAfterOnlineGatesAgain) {
  go_online();
  tab().set_online(false, std::nullopt);
  auto* pick = child<ImageLabel>("btn_pick");
  EXPECT_EQ(pick->cursor().shape(), Qt::ArrowCursor);
  EXPECT_FALSE(pick->has_press_binding());
  QTest::mousePress(pick, Qt::LeftButton);
  EXPECT_TRUE(dialogs.empty());
  EXPECT_EQ(info_text(), QString());
  const fs::path track = files.make_file("track.wav", 1000);
  EXPECT_TRUE(drag_and_drop(QPoint(60, 130), {QUrl::fromLocalFile(qpath(track))}));
  EXPECT_EQ(info_text(), OFFLINE);
}

TEST_F(SendTabTest, FindControlRunsOnFindOfflineAndDuringARun) {
  auto* find = child<ImageLabel>("btn_find");
  QTest::mousePress(find, Qt::LeftButton);
  EXPECT_EQ(finds, 1);

  go_online();
  const fs::path big = files.path() / "big.bin";
  make_sparse(big, 100 * MiB);
  chosen = {qpath(big)};
  tab().pick_files();
  ASSERT_TRUE(tab().upload_running());
  QTest::mousePress(find, Qt::LeftButton);
  EXPECT_EQ(finds, 2);
  EXPECT_TRUE(tab().upload_running());
}

// ---- picking and dropping while online ----

TEST_F(SendTabTest, PickedFilesAreSentInTheDialogsOrder) {
  go_online();
  EXPECT_EQ(current_text(), QStringLiteral("\u2013")) << "until the first file starts";
  const fs::path b = files.make_file("b.wav", 3000);
  const fs::path a = files.make_file("a.wav", 300000);
  chosen = {qpath(b), qpath(a)};
  QTest::mousePress(child<ImageLabel>("btn_pick"), Qt::LeftButton);
  wait_for_done();
  EXPECT_EQ(uploaded_names(), (std::vector<std::string>{"b.wav", "a.wav"}));
  EXPECT_EQ(current_text(), QStringLiteral("a.wav"));
  EXPECT_EQ(child<FlatProgressBar>("pb")->value(), 0.0);
}

TEST_F(SendTabTest, DropOfAFolderAndTwoFilesQueuesTheFilesInDropOrder) {
  go_online();
  const fs::path second = files.make_file("second.mp3", 2000);
  const fs::path folder = files.path() / "folder";
  fs::create_directory(folder);
  const fs::path first = files.make_file("first.mp3", 1000);
  // On the picture label that covers the frame, near its far corner.
  EXPECT_TRUE(drag_and_drop(
      QPoint(935, 325),
      {QUrl::fromLocalFile(qpath(second)), QUrl::fromLocalFile(qpath(folder)), QUrl::fromLocalFile(qpath(first))}));
  wait_for_done();
  EXPECT_EQ(uploaded_names(), (std::vector<std::string>{"second.mp3", "first.mp3"}));
  EXPECT_EQ(current_text(), QStringLiteral("first.mp3"));
}

// bench/drop_bench.cpp drops 10,000 and times the GUI thread's share.
TEST_F(SendTabTest, DropOfThousandsOfFilesIsTakenWholeAndSentInDropOrder) {
  go_online();
  constexpr int COUNT = 2'000;
  QList<QUrl> urls;
  std::vector<std::string> names;
  for (int i = 0; i < COUNT; ++i) {
    // Empty files: no progress steps, so the run is the uploads alone.
    names.push_back("track " + std::to_string(i) + ".mp3");
    urls.push_back(QUrl::fromLocalFile(qpath(files.make_file(names.back(), 0))));
  }
  EXPECT_TRUE(drag_and_drop(QPoint(500, 200), urls));
  // The GUI thread serves the worker's hand-offs as they come, rather than
  // at the polling pace of wait_until, which would set the run's pace here.
  // Its ctest timeout is 300 s (send/tests/CMakeLists.txt), so this deadline
  // and its message come first.
  const auto deadline = std::chrono::steady_clock::now() + 240s;
  while (!(info_text() == QStringLiteral("Done.") && !tab().upload_running()) &&
         std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  ASSERT_FALSE(tab().upload_running()) << info_text().toStdString();
  ASSERT_EQ(info_text(), QStringLiteral("Done."));
  EXPECT_EQ(uploaded_names(), names);
  EXPECT_EQ(current_text(), QString::fromStdString(names.back()));
}

TEST_F(SendTabTest, DroppedPathWithSpacesArrivesWhole) {
  go_online();
  const fs::path spaced = files.make_file("my  song {live}.wav", 1500);
  EXPECT_TRUE(drag_and_drop(QPoint(41, 121), {QUrl::fromLocalFile(qpath(spaced))}));
  wait_for_done();
  EXPECT_EQ(uploaded_names(), std::vector<std::string>{"my  song {live}.wav"});
  EXPECT_EQ(current_text(), QStringLiteral("my  song {live}.wav"));
  EXPECT_EQ(testing::read_file(device.stored("my  song {live}.wav")), files.pattern("my  song {live}.wav", 1500));
}

// Names outside any one ANSI code page, from the dialog and from a drop:
// each read from its own file and sent under its own name.
TEST_F(SendTabTest, PickedAndDroppedNamesInAnyScriptArriveUnderTheirOwnNames) {
  go_online();
  const std::string picked = "Björk – Jóga.flac";
  const std::string dropped = "日本語.mp3";
  chosen = {qpath(files.make_file(picked, 2500))};
  QTest::mousePress(child<ImageLabel>("btn_pick"), Qt::LeftButton);
  wait_for_done();
  EXPECT_TRUE(drag_and_drop(QPoint(500, 200), {QUrl::fromLocalFile(qpath(files.make_file(dropped, 1200)))}));
  wait_for_done();
  EXPECT_EQ(uploaded_names(), (std::vector<std::string>{picked, dropped}));
  EXPECT_EQ(current_text(), QString::fromStdString(dropped));
  EXPECT_EQ(testing::read_file(device.stored(picked)), files.pattern(picked, 2500));
  EXPECT_EQ(testing::read_file(device.stored(dropped)), files.pattern(dropped, 1200));
}

TEST_F(SendTabTest, DropWithNoRegularFileShowsDoneAtOnceWhenIdle) {
  go_online();
  const fs::path folder = files.path() / "folder";
  fs::create_directory(folder);
  EXPECT_TRUE(drag_and_drop(QPoint(500, 200), {QUrl::fromLocalFile(qpath(folder))}));
  wait_for_done();
  EXPECT_EQ(current_text(), QStringLiteral("\u2013"));
  EXPECT_TRUE(device.uploads().empty());
}

TEST_F(SendTabTest, OnlyLocalFilesCanBeDraggedIn) {
  go_online();
  QMimeData text;
  text.setText(QStringLiteral("/etc/hostname"));
  EXPECT_FALSE(drag_and_drop(QPoint(500, 200), text));
  EXPECT_FALSE(drag_and_drop(QPoint(500, 200), {QUrl(QStringLiteral("https://example.com/a.wav"))}));
  // Outside the zone nothing takes drops.
  const fs::path track = files.make_file("track.wav", 1000);
  EXPECT_FALSE(drag_and_drop(QPoint(500, 400), {QUrl::fromLocalFile(qpath(track))}));
  EXPECT_EQ(info_text(), QString());
}

TEST_F(SendTabTest, WithoutDragAndDropTheZoneIsOnlyAPicture) {
  build(false);
  go_online();
  EXPECT_FALSE(child<QWidget>("drop_wrap")->acceptDrops());
  const fs::path track = files.make_file("track.wav", 1000);
  EXPECT_FALSE(drag_and_drop(QPoint(500, 200), {QUrl::fromLocalFile(qpath(track))}));
  chosen = {qpath(track)};
  tab().pick_files();
  wait_for_done();
  EXPECT_EQ(uploaded_names(), std::vector<std::string>{"track.wav"});
}

// ---- runs through the dispatcher ----

TEST_F(SendTabTest, TheBarShowsRealValues) {
  go_online();
  const fs::path odd = files.make_file("odd.bin", 262145);
  chosen = {qpath(odd)};
  tab().pick_files();
  auto* bar = child<FlatProgressBar>("pb");
  ASSERT_TRUE(qvg::testing::wait_until([&] { return bar->value() > 99.0; }));
  EXPECT_DOUBLE_EQ(bar->value(), 262144.0 / 262145.0 * 100.0);
  EXPECT_EQ(current_text(), QStringLiteral("odd.bin"));
  wait_for_done();
}

// Counts the paints a widget gets.
class PaintCounter final : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST_F(SendTabTest, RedrawPaintsTheChangedLinesAtOnce) {
  QTest::qWait(20);  // the first paint of the shown window is over
  auto view = tab().upload_view();
  PaintCounter info_paints(child<TextLabel>("info_lbl"));
  PaintCounter bar_paints(child<FlatProgressBar>("pb"));
  // On the GUI thread each change is applied at once; no event is
  // processed in between, so only the redraw can have painted.
  ASSERT_TRUE(view->set_info("256.0 KB / 1.0 MB"));
  ASSERT_TRUE(view->set_progress(25.0));
  EXPECT_EQ(info_paints.paints, 0);
  ASSERT_TRUE(view->redraw());
  EXPECT_GE(info_paints.paints, 1);
  EXPECT_GE(bar_paints.paints, 1);
  EXPECT_EQ(info_text(), QStringLiteral("256.0 KB / 1.0 MB"));
  EXPECT_EQ(child<FlatProgressBar>("pb")->value(), 25.0);
}

// "Done." takes the last result off the info line at once; the run's
// results stay in its explanation, each told to a screen reader as it came.
TEST_F(SendTabTest, RunsResultsStayInTheInfoLinesExplanationAfterDone) {
  testing::AccessibilityLog log;
  auto* cur = child<TextLabel>("cur_lbl");
  auto* info = child<TextLabel>("info_lbl");
  // The device refuses the second file only: told that it is the current
  // file, inside the worker's hand-off, before its upload.
  log.set_hook([&](const testing::AccessibilityEntry& entry) {
    if (entry.object != cur || entry.type != QAccessible::NameChanged) return;
    sim::EndpointBehavior behavior;
    if (entry.name == QStringLiteral("b.mp3")) {
      behavior.status = 500;
      behavior.body = "disk full";
    }
    device.device().set_behavior(UPLOAD_PATH, behavior);
  });
  go_online();
  const fs::path a = files.make_file("a.mp3", 1000);
  const fs::path b = files.make_file("b.mp3", 2000);
  const fs::path c = files.make_file("c.mp3", 3000);
  chosen = {qpath(a), qpath(b), qpath(c)};

  tab().pick_files();
  wait_for_done();

  const QStringList results{QStringLiteral("Uploaded: a.mp3"),
                            QStringLiteral("Upload error: disk full (b.mp3)"),
                            QStringLiteral("Uploaded: c.mp3")};
  EXPECT_EQ(info_text(), QStringLiteral("Done."));
  EXPECT_EQ(tab().results(), results);
  EXPECT_EQ(info->toolTip(), results.join(QLatin1Char('\n')));
  EXPECT_EQ(info->accessibleDescription(), results.join(QLatin1Char('\n')));
  EXPECT_EQ(uploaded_names(), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
  // Each result line was told as it appeared, with the list up to it
  // already readable; "Done." after them.
  const QStringList lines{QStringLiteral("Uploaded: a.mp3"),
                          QStringLiteral("Upload error: disk full"),
                          QStringLiteral("Uploaded: c.mp3"),
                          QStringLiteral("Done.")};
  QStringList told;
  QStringList lists;
  for (const auto& entry : log.entries()) {
    if (entry.object != info || entry.type != QAccessible::NameChanged || !lines.contains(entry.name)) continue;
    told << entry.name;
    lists << entry.description;
  }
  EXPECT_EQ(told, lines);
  EXPECT_EQ(lists,
            (QStringList{results.mid(0, 1).join(QLatin1Char('\n')),
                         results.mid(0, 2).join(QLatin1Char('\n')),
                         results.join(QLatin1Char('\n')),
                         results.join(QLatin1Char('\n'))}));

  // The next run starts a list of its own.
  const fs::path d = files.make_file("d.mp3", 1000);
  chosen = {qpath(d)};
  tab().pick_files();
  EXPECT_EQ(info->toolTip(), QString()) << "nothing of the last run once a new one has started";
  wait_for_done();
  EXPECT_EQ(tab().results(), QStringList{QStringLiteral("Uploaded: d.mp3")});
  EXPECT_EQ(info->toolTip(), QStringLiteral("Uploaded: d.mp3"));
}

TEST_F(SendTabTest, AFileThatVanishedBeforeItsTurnGetsItsErrorLineAndTheRunGoesOn) {
  testing::AccessibilityLog log;
  auto* cur = child<TextLabel>("cur_lbl");
  auto* info = child<TextLabel>("info_lbl");
  go_online();
  const fs::path a = files.make_file("a.mp3", 1000);
  const fs::path b = files.make_file("b.mp3", 2000);
  const fs::path c = files.make_file("c.mp3", 3000);
  // Gone while a.mp3 is sent: told that a.mp3 is the current file, inside
  // the worker's hand-off, before b.mp3's turn.
  log.set_hook([&](const testing::AccessibilityEntry& entry) {
    if (entry.object == cur && entry.type == QAccessible::NameChanged && entry.name == QStringLiteral("a.mp3")) {
      fs::remove(b);
    }
  });
  chosen = {qpath(a), qpath(b), qpath(c)};

  tab().pick_files();
  wait_for_done();

  // The system's words for a file that is not there, as sizing it says them.
  std::error_code gone;
  EXPECT_EQ(fs::file_size(b, gone), static_cast<std::uintmax_t>(-1));
  ASSERT_TRUE(gone);
  const QString line = QStringLiteral("Error: ") + QString::fromStdString(gone.message());
  EXPECT_EQ(tab().results(),
            (QStringList{QStringLiteral("Uploaded: a.mp3"),
                         line + QStringLiteral(" (b.mp3)"),
                         QStringLiteral("Uploaded: c.mp3")}));
  EXPECT_EQ(uploaded_names(), (std::vector<std::string>{"a.mp3", "c.mp3"}));
  QStringList told;
  for (const auto& entry : log.entries()) {
    if (entry.object == info && entry.type == QAccessible::NameChanged &&
        entry.name.startsWith(QStringLiteral("Error"))) {
      told << entry.name;
    }
  }
  EXPECT_EQ(told, QStringList{line}) << "the result line shown at its turn";
}

// A run of many files: the explanation holds its last results, as many as a
// screen shows, after a line that counts the earlier ones; the screen
// reader's description is the same text. The whole list stays in results().
TEST_F(SendTabTest, ALongRunsExplanationShowsItsLastResultsAfterALineThatCountsTheRest) {
  auto* info = child<TextLabel>("info_lbl");
  const TextRoom room = screen_room(*info, QToolTip::font());
  ASSERT_GT(room.lines, 10);
  const auto view = tab().upload_view();
  auto entry = [](int i) { return QStringLiteral("Uploaded: f%1.mp3").arg(i, 5, 10, QLatin1Char('0')); };

  // As many results as the room has lines are all shown; one more, and two
  // give way to the line that counts them.
  for (int i = 1; i <= room.lines; ++i) view->set_result(entry(i).toStdString(), entry(i).toStdString());
  QStringList shown = info->toolTip().split(QLatin1Char('\n'));
  ASSERT_EQ(shown.size(), room.lines);
  EXPECT_EQ(shown.front(), entry(1));
  EXPECT_EQ(shown.back(), entry(room.lines));
  view->set_result(entry(room.lines + 1).toStdString(), entry(room.lines + 1).toStdString());
  shown = info->toolTip().split(QLatin1Char('\n'));
  ASSERT_EQ(shown.size(), room.lines);
  EXPECT_EQ(shown.front(), QStringLiteral("\u2026 and 2 earlier results"));
  EXPECT_EQ(shown[1], entry(3));
  EXPECT_EQ(earlier_results_line(1), QStringLiteral("\u2026 and 1 earlier result"));

  for (int i = room.lines + 2; i <= 20000; ++i) view->set_result(entry(i).toStdString(), entry(i).toStdString());
  EXPECT_EQ(tab().results().size(), 20000);
  EXPECT_EQ(tab().results().front(), entry(1));
  shown = info->toolTip().split(QLatin1Char('\n'));
  ASSERT_EQ(shown.size(), room.lines);
  const int kept = room.lines - 1;
  EXPECT_EQ(shown.front(),
            QStringLiteral("\u2026 and ") + grouped_number(static_cast<std::size_t>(20000 - kept)) +
                QStringLiteral(" earlier results"));
  for (int at = 1; at < shown.size(); ++at) EXPECT_EQ(shown[at], entry(20000 - kept + at)) << "line " << at;
  EXPECT_EQ(info->accessibleDescription(), info->toolTip());

  // A last result of a thousand long lines (an error page) fills the room
  // alone, cut to its width, after the line that counts all the others.
  const QString page = QStringList(1000, QString(5000, QLatin1Char('e'))).join(QLatin1Char('\n'));
  const QString failed = QStringLiteral("Upload error: ") + page + QStringLiteral(" (big.mp3)");
  view->set_result((QStringLiteral("Upload error: ") + page).toStdString(), failed.toStdString());
  shown = info->toolTip().split(QLatin1Char('\n'));
  ASSERT_EQ(shown.size(), room.lines);
  EXPECT_EQ(shown.front(), QStringLiteral("\u2026 and 20,000 earlier results"));
  EXPECT_EQ(shown[1], failed.left(room.columns));
  for (const QString& line : shown) EXPECT_LE(line.size(), room.columns);
  EXPECT_EQ(info->accessibleDescription(), info->toolTip());
  EXPECT_EQ(tab().results().back(), failed) << "the list keeps the whole entry";
}

// A file is uploaded when the device has answered, not when its last byte
// was handed over: one cut in between is shown as the failure it is.
TEST_F(SendTabTest, AFileCutBeforeTheDevicesAnswerIsShownAsAFailure) {
  testing::HoldingPeer peer;
  tab().set_seams_for_tests(
      {.http_port = peer.port(), .choose_files = [this](QWidget*, const QString&) { return chosen; }});
  go_online();
  const fs::path a = files.make_file("a.mp3", 100000);
  chosen = {qpath(a)};

  tab().pick_files();
  ASSERT_TRUE(qvg::testing::wait_until([&] { return peer.has_all(); }));
  fs::resize_file(a, 1000);
  peer.let_answer();
  wait_for_done();

  EXPECT_EQ(tab().results(),
            QStringList{QString::fromStdString("Error: " + to_utf8(a) +
                                               " got shorter while it was being sent (it ended after 1000 of 100000 "
                                               "bytes) (a.mp3)")});
}

// Two devices at two addresses of the loopback network, on the same port, as
// two appliances on a LAN would be.
struct TwoDevices {
  TwoDevices() {
    // The second address's port is free unless something happens to hold
    // it there; then both start again elsewhere.
    for (int attempt = 0; attempt < 10 && !other; ++attempt) {
      sim::SimConfig config;
      config.bind_ip = "127.0.0.2";
      first = std::make_unique<testing::RunningSim>(config);
      config.bind_ip = "127.0.0.3";
      config.http_port = first->endpoint().port;
      try {
        other = std::make_unique<testing::RunningSim>(config);
      } catch (const std::runtime_error&) {
      }
    }
  }
  std::unique_ptr<testing::RunningSim> first;
  std::unique_ptr<testing::RunningSim> other;
};

TEST_F(SendTabTest, RunKeepsItsAddressAfterOfflineAndANewAddress) {
  TwoDevices devices;
  ASSERT_TRUE(devices.other) << "no port free on both addresses";
  testing::RunningSim& first = *devices.first;
  tab().set_seams_for_tests(
      {.http_port = first.endpoint().port, .choose_files = [this](QWidget*, const QString&) { return chosen; }});
  sim::EndpointBehavior slow;
  slow.delay = 500ms;
  first->set_behavior(UPLOAD_PATH, slow);

  tab().set_online(true, "127.0.0.2");
  const fs::path one = files.make_file("one.wav", 1000);
  const fs::path two = files.make_file("two.wav", 1000);
  chosen = {qpath(one)};
  tab().pick_files();
  ASSERT_TRUE(qvg::testing::wait_until([&] { return !first.uploads().empty(); }));
  tab().set_online(false, std::nullopt);
  tab().set_online(true, "127.0.0.3");
  chosen = {qpath(two)};
  tab().pick_files();
  wait_for_done();

  std::vector<std::string> names;
  for (const auto& request : first.uploads())
    for (const auto& file : request.files) names.push_back(file.file_name);
  EXPECT_EQ(names, (std::vector<std::string>{"one.wav", "two.wav"}));
  EXPECT_TRUE(devices.other->uploads().empty());
}

TEST_F(SendTabTest, ClosedDispatcherEndsTheRunQuietly) {
  auto* bar = child<FlatProgressBar>("pb");
  ASSERT_NO_FATAL_FAILURE(start_long_upload(*bar));
  dispatcher->close();
  ASSERT_TRUE(qvg::testing::wait_until([&] { return !tab().upload_running(); }));
  const double shown = bar->value();
  QTest::qWait(100);
  EXPECT_EQ(bar->value(), shown);
  EXPECT_LT(shown, 100.0);
  EXPECT_TRUE(device.uploads().empty());
}

TEST_F(SendTabTest, TabDestroyedDuringARunIsNeverTouched) {
  auto* bar = child<FlatProgressBar>("pb");
  ASSERT_NO_FATAL_FAILURE(start_long_upload(*bar));
  std::weak_ptr<UploadView> view = tab().upload_view();
  delete tab_ptr.data();
  // The worker's next hand-off finds the tab gone and ends the run; it then
  // lets go of the view.
  ASSERT_TRUE(qvg::testing::wait_until([&] { return view.expired(); }));
  EXPECT_TRUE(device.uploads().empty());
}

}  // namespace
}  // namespace qvg
