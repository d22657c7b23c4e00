// The main window offscreen: its regions, overlaps and colours, tab
// switching, and the published discovery outcomes.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "app.h"
#include "discovery_nowhere.h"
#include "image_label.h"
#include "loaded_libraries.h"
#include "send_tab_frame.h"
#include "sim_device.h"
#include "start_worker.h"
#include "status_dot.h"
#include "text_label.h"
#include "update_tab_frame.h"
#include "wait.h"

namespace qvg {
namespace {

using namespace std::chrono_literals;

// Builds a real App, then checks it through its named child widgets and through pixels sampled
// from a grabbed image, with alpha dropped so that opaque colours are compared. The fixture's own
// window looks for a device where none is, which suits the layout and tab tests. The discovery
// tests build a second App on the same dispatcher, aim it at a simulated device and follow either
// its start-up run, which needs the event loop, or try_discover, which publishes before returning.
// The logo tests need no window and call the static reduction directly.
QColor at(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }

// Compared exactly, so a sample point must lie on a flat fill, away from text and smoothed edges.
const QColor BLACK(0x00, 0x00, 0x00);
const QColor TAB_BAR(0x16, 0x16, 0x16);
const QColor CONTENT(0x20, 0x20, 0x20);
const QColor WINDOW(0x17, 0x19, 0x1c);

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _dispatcher = GuiDispatcher::create();
    _app = std::make_unique<App>(_dispatcher, testing::discovery_nowhere());
    _app->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(_app.get()));
  }
  void TearDown() override {
    _app->close();
    _app.reset();
  }

  // Searches the fixture's window at every depth and gives null when no child has both the name
  // and the type. Tests with an App of their own must search that one instead.
  template <typename T = QWidget>
  T* child(const char* name) const {
    return _app->findChild<T*>(QString::fromLatin1(name));
  }

  // Discovery aimed at the simulated device on loopback.
  static DiscoveryOptions looking_at(const sim::SimDevice& device) {
    // The ports are read at the time of the call, so the callers start the device first.
    DiscoveryOptions options;
    options.target = "127.0.0.1";
    options.discovery_port = device.discovery_port();
    options.http_port = device.http_port();
    return options;
  }

  sim::SimConfig device_config() const {
    sim::SimConfig config;
    config.data_dir = _data.path().toStdString();
    return config;
  }

  // The window is declared last and so destroyed first, before the dispatcher it was given.
  QTemporaryDir _data;
  std::shared_ptr<GuiDispatcher> _dispatcher;
  std::unique_ptr<App> _app;
};

TEST_F(WindowTest, HasItsTitleSizesAndRegions) {
  EXPECT_EQ(_app->windowTitle(), QStringLiteral("QEL VARDEK GATE"));
  EXPECT_EQ(_app->size(), QSize(980, 640));
  EXPECT_EQ(_app->minimumSize(), QSize(900, 580));
  // Geometry is relative to the parent. The status dot at (0, 6) inside status_wrap at (770, 10)
  // starts at (770, 16) in the window; half of its 12 pixels further on is its centre (776, 22),
  // the point that the colour checks sample.
  struct Region {
    const char* name;
    QRect geometry;
  };
  for (const Region& r : {Region{"header", {0, 0, 980, 44}},
                          Region{"logo", {40, 2, 40, 40}},
                          Region{"status_wrap", {770, 10, 200, 24}},
                          Region{"status_dot", {0, 6, 12, 12}},
                          Region{"tabs_bar", {0, 44, 980, 40}},
                          Region{"btn_tab_send", {0, 0, 150, 38}},
                          Region{"btn_tab_update", {150, 0, 150, 38}},
                          Region{"content", {0, 80, 980, 550}},
                          Region{"send_tab", {0, 0, 980, 522}},
                          Region{"footer", {0, 600, 980, 40}}}) {
    // A missing widget ends the test here instead of being dereferenced on the next line.
    QWidget* widget = child(r.name);
    ASSERT_NE(widget, nullptr) << r.name;
    EXPECT_EQ(widget->geometry(), r.geometry) << r.name;
  }
  // Only positions are checked for the labels, because their size follows from the text and the
  // font.
  EXPECT_EQ(child("status_lbl")->pos(), QPoint(18, -1));
  EXPECT_EQ(child("footer_lbl_02")->pos(), QPoint(150, 5));
  EXPECT_EQ(child("footer_lbl")->pos(), QPoint(40, 6));
  // The label reads the same before the first outcome and after a run that finds nothing, so it
  // doesn't matter how far the start-up run has got.
  EXPECT_EQ(child<TextLabel>("status_lbl")->text(), QStringLiteral("Vardek: not found"));
  EXPECT_EQ(child<TextLabel>("footer_lbl_02")->text(), QStringLiteral("001"));
  EXPECT_EQ(child<TextLabel>("footer_lbl")->text(), QStringLiteral("QEL VARDEK GATE"));
  EXPECT_EQ(child<ImageLabel>("btn_tab_send")->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(child<ImageLabel>("btn_tab_update")->focusPolicy(), Qt::NoFocus);
}

TEST_F(WindowTest, CarriesEverySizeOfTheIconFile) {
  const QList<QSize> sizes = _app->windowIcon().availableSizes();
  for (const int side : {16, 32, 48, 256}) EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
}

// Reading the pictures and the icon never makes Qt load the other image
// plugins to ask each what the data is: that alone cost start-up a few ms
// and a JPEG library it has no use for. The icon the program came with
// needs no reader either, not even the ICO plugin.
TEST_F(WindowTest, BuildingTheWindowLoadsNoImagePlugin) {
  const std::string mapped = testing::loaded_libraries();
  // With an empty list, every search below would find nothing and pass without having checked
  // anything.
  ASSERT_FALSE(mapped.empty());
  EXPECT_FALSE(_app->windowIcon().isNull());
  for (const std::string& library : {testing::image_plugin("qico"),
                                     testing::image_plugin("qgif"),
                                     testing::image_plugin("qjpeg"),
                                     std::string("libjpeg")}) {
    EXPECT_EQ(mapped.find(library), std::string::npos) << library;
  }
}

TEST_F(WindowTest, RegionsOverlapAsLaidOut) {
  // The grab paints the widgets into an image of its own, and the size check makes sure that one
  // image pixel is one layout unit, as the coordinates below assume.
  const QImage shot = _app->grab().toImage();
  ASSERT_EQ(shot.size(), QSize(980, 640));
  EXPECT_EQ(at(shot, 500, 20), BLACK) << "header";
  EXPECT_EQ(at(shot, 500, 60), TAB_BAR) << "tab bar";
  EXPECT_EQ(at(shot, 500, 79), TAB_BAR) << "tab bar's last row of its own";
  // The tab bar covers rows 44 to 83 and the content starts at 80, so the content must be stacked
  // above it to win these four rows.
  for (int y : {80, 81, 82, 83}) EXPECT_EQ(at(shot, 500, y), CONTENT) << "content over the tab bar, row " << y;
  // The tab controls are 38 high from row 44, so they end at row 81 and lose only these two rows.
  // The columns are the middles of the two controls.
  for (int y : {80, 81}) {
    EXPECT_EQ(at(shot, 75, y), CONTENT) << "content over the send tab control, row " << y;
    EXPECT_EQ(at(shot, 225, y), CONTENT) << "content over the update tab control, row " << y;
  }
  // The content reaches down to row 629 but the footer starts at 600 and lies above it, which
  // makes 599 the last content row that shows.
  EXPECT_EQ(at(shot, 500, 599), CONTENT) << "content's last row above the footer";
  EXPECT_EQ(at(shot, 500, 600), BLACK) << "footer over the content";
  EXPECT_EQ(at(shot, 900, 639), BLACK) << "footer's last row";
  EXPECT_EQ(at(shot, 979, 300), CONTENT);
  EXPECT_EQ(at(shot, 776, 22), QColor(0x6a, 0x6a, 0x6a)) << "grey status dot";
}

TEST_F(WindowTest, EnlargingShowsTheWindowBackgroundAndNothingMoves) {
  // The regions keep their fixed 980 by 640 area, so the samples sit on either side of its right
  // and bottom edges.
  _app->resize(1100, 760);
  const QImage shot = _app->grab().toImage();
  EXPECT_EQ(at(shot, 1050, 20), WINDOW);
  EXPECT_EQ(at(shot, 981, 300), WINDOW);
  EXPECT_EQ(at(shot, 500, 641), WINDOW);
  EXPECT_EQ(at(shot, 979, 300), CONTENT);
  EXPECT_EQ(at(shot, 500, 639), BLACK);
  EXPECT_EQ(child("footer")->geometry(), QRect(0, 600, 980, 40));

  // Below the minimum in both directions, so the size must be held at the limits.
  _app->resize(600, 400);
  EXPECT_GE(_app->width(), 900);
  EXPECT_GE(_app->height(), 580);
}

TEST_F(WindowTest, TabControlsSwitchOnPressAndKeepTheOtherTab) {
  auto* send = child("send_tab");
  auto* update = child("update_tab");
  EXPECT_EQ(_app->current_tab(), send);
  // A press without a release: a control that acted on the full click would fail here.
  QTest::mousePress(child("btn_tab_update"), Qt::LeftButton);
  EXPECT_EQ(_app->current_tab(), update);
  EXPECT_TRUE(update->isVisible());
  EXPECT_FALSE(send->isVisible());
  EXPECT_EQ(update->geometry(), QRect(0, 0, 980, 522));
  // Pressing the control of the tab already shown must not toggle back to the other one.
  QTest::mousePress(child("btn_tab_update"), Qt::LeftButton);
  EXPECT_EQ(_app->current_tab(), update);
  EXPECT_TRUE(update->isVisible());
  QTest::mousePress(child("btn_tab_send"), Qt::LeftButton);
  EXPECT_EQ(_app->current_tab(), send);
  EXPECT_TRUE(send->isVisible());
  EXPECT_FALSE(update->isVisible());
}

TEST_F(WindowTest, OutcomesReachTheIndicatorAndBothTabsAsOneUnit) {
  sim::SimDevice device(device_config());
  std::string error;
  ASSERT_TRUE(device.start(error)) << error;
  App app(_dispatcher, looking_at(device));
  app.show();
  auto* status = app.findChild<TextLabel*>(QStringLiteral("status_lbl"));
  auto* pick = app.findChild<ImageLabel*>(QStringLiteral("btn_pick"));
  auto* update = app.findChild<ImageLabel*>(QStringLiteral("btn_update"));
  // Nothing is published before the event loop runs: both tabs start offline,
  // the update control in its enabled look all the same.
  EXPECT_FALSE(pick->has_press_binding());
  EXPECT_TRUE(update->look_enabled());

  // The start-up run, on its worker, finds the device.
  ASSERT_TRUE(testing::wait_until([&] { return status->text() != QLatin1String("Vardek: not found"); }));
  EXPECT_EQ(status->text(), QStringLiteral("Vardek: 127.0.0.1 [ online ]"));
  EXPECT_EQ(app.findChild<StatusDot*>(QStringLiteral("status_dot"))->color(), QColor(0x2e, 0xcc, 0x71));
  // The painted pixel is checked as well as the stored colour, so a dot that changed without
  // repainting would be noticed.
  EXPECT_EQ(at(app.grab().toImage(), 776, 22), QColor(0x2e, 0xcc, 0x71));
  EXPECT_TRUE(pick->has_press_binding());
  EXPECT_EQ(pick->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(update->look_enabled());

  // A later run that finds nothing takes both tabs offline again.
  device.stop();
  // Publishes before it returns, so the checks follow without a wait.
  app.try_discover(0.1);
  EXPECT_EQ(status->text(), QStringLiteral("Vardek: not found"));
  EXPECT_EQ(at(app.grab().toImage(), 776, 22), QColor(0x6a, 0x6a, 0x6a));
  EXPECT_FALSE(pick->has_press_binding());
  EXPECT_EQ(pick->cursor().shape(), Qt::ArrowCursor);
  // The look was enabled before any outcome, so it takes an actual offline outcome to disable it,
  // not just the lack of a device.
  EXPECT_FALSE(update->look_enabled());
  app.close();
}

TEST_F(WindowTest, AnswerWhosePingFailsIsNotFound) {
  sim::SimDevice device(device_config());
  std::string error;
  ASSERT_TRUE(device.start(error)) << error;
  sim::EndpointBehavior failing;
  failing.status = 500;
  failing.body = "down";
  // Set before the App exists, so that its start-up run meets the failing ping too. Status and
  // body both turn up in the explanation below.
  device.set_behavior("/ping", failing);
  App app(_dispatcher, looking_at(device));
  app.try_discover();
  auto* status = app.findChild<TextLabel*>(QStringLiteral("status_lbl"));
  EXPECT_EQ(status->text(), QStringLiteral("Vardek: not found"));
  EXPECT_EQ(status->toolTip(),
            QStringLiteral("A reply came from 127.0.0.1, but its ping failed: "
                           "the device answered with status 500: down"));
  // Tells this case from plain silence, which gives the same label text.
  EXPECT_FALSE(device.requests().empty()) << "the answer was pinged";

  std::string why_not;
  // The reason given here is the tail of the tooltip above. The pointer is optional, as the later
  // call shows.
  EXPECT_FALSE(App::http_ping("127.0.0.1", device.http_port(), &why_not));
  EXPECT_EQ(why_not, "the device answered with status 500: down");
  // A default behaviour puts the normal answer back, so the same call now succeeds.
  device.set_behavior("/ping", sim::EndpointBehavior{});
  EXPECT_TRUE(App::http_ping("127.0.0.1", device.http_port()));
  app.close();
}

// --to HOST: every run pings that host, with no probe, and the tooltip
// says where the address came from.
TEST_F(WindowTest, NamedHostIsPingedByEveryRunWithoutAProbe) {
  sim::SimDevice device(device_config());
  std::string error;
  ASSERT_TRUE(device.start(error)) << error;
  // With no answers to a probe, going online can only come from the named host.
  device.set_discovery_answers({});
  DiscoveryOptions named = looking_at(device);
  named.named_host = "127.0.0.1";
  App app(_dispatcher, named);
  auto* status = app.findChild<TextLabel*>(QStringLiteral("status_lbl"));
  ASSERT_TRUE(testing::wait_until([&] { return status->text() != QLatin1String("Vardek: not found"); }));
  EXPECT_EQ(status->text(), QStringLiteral("Vardek: 127.0.0.1 [ online ]"));
  EXPECT_TRUE(status->toolTip().startsWith(QStringLiteral("VARDEK at 127.0.0.1, named on the command line, found at ")))
      << status->toolTip().toStdString();

  // "Find VARDEK" pings it again; a host that stops answering is not found.
  app.try_discover();
  // One request from the start-up run and one from this find: each run pings once.
  EXPECT_EQ(device.requests().size(), 2U);
  device.stop();
  app.try_discover();
  EXPECT_EQ(status->text(), QStringLiteral("Vardek: not found"));
  EXPECT_TRUE(status->toolTip().startsWith(QStringLiteral("No answer from 127.0.0.1, named on the command line: ")))
      << status->toolTip().toStdString();
  // The device noted no probe during the runs made while it was up, so the named host replaced the
  // search and was not merely tried first.
  EXPECT_TRUE(device.probes().empty());
  app.close();
}

TEST_F(WindowTest, FindOnTheGuiThreadPublishesADiscoveryError) {
  DiscoveryOptions broken = testing::discovery_nowhere();
  // Text that cannot be used as an address makes the run fail, which is shown differently from a
  // search that finds nothing.
  broken.target = "not an address";
  App app(_dispatcher, broken);
  app.try_discover(0.05);
  EXPECT_EQ(app.findChild<TextLabel*>(QStringLiteral("status_lbl"))->text(), QStringLiteral("Vardek: discovery error"));
}

// No thread for the start-up discovery: the run ends at once, in the
// discovery-error outcome, whose explanation says why.
TEST(WindowWithoutAThread, StartUpDiscoveryEndsInTheDiscoveryErrorSayingWhy) {
  auto dispatcher = GuiDispatcher::create();
  // Has to come before the App, whose constructor starts the worker that is to fail.
  fail_next_worker_start_for_tests(std::errc::resource_unavailable_try_again);
  App app(dispatcher, testing::discovery_nowhere());
  auto* status = app.findChild<TextLabel*>(QStringLiteral("status_lbl"));
  ASSERT_NE(status, nullptr);
  // Checked without running the event loop: the failed start is published before the constructor
  // returns.
  EXPECT_EQ(status->text(), QStringLiteral("Vardek: discovery error"));
  // The wording of a system error differs between platforms, so it is built from the same error
  // code instead of being spelled out.
  EXPECT_EQ(status->toolTip(),
            QStringLiteral("Cannot start the discovery: ") +
                QString::fromStdString(std::make_error_code(std::errc::resource_unavailable_try_again).message()));
  EXPECT_EQ(app.findChild<StatusDot*>(QStringLiteral("status_dot"))->color(), QColor(0x6a, 0x6a, 0x6a));
  EXPECT_EQ(app.property("discovery_outcomes").toInt(), 1);
  // The window goes on as after any discovery error: the find control runs
  // discovery again.
  app.try_discover(0.05);
  EXPECT_EQ(app.property("discovery_outcomes").toInt(), 2);
  dispatcher->close();
}

// The height of a source logo and the height expected once it is reduced towards 40.
struct LogoCase {
  int height;
  int shown_height;
};

class LogoSubsample : public ::testing::TestWithParam<LogoCase> {};

// In either form a logo comes in, straight or premultiplied (the program's
// own logo, decoded as it was built), each pixel kept as it is.
TEST_P(LogoSubsample, ReducesByTheRoundedWholeFactor) {
  const LogoCase c = GetParam();
  // The width differs from the height, so mixing up the two axes would show.
  const int width = c.height + 3;
  for (const QImage::Format format : {QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied}) {
    QImage source(width, c.height, format);
    // Colour and alpha change from pixel to pixel, so taking a neighbouring pixel would be
    // noticed. Premultiplied storage can round a colour when alpha is low, which is why the
    // comparison below reads the source back instead of working the colour out again.
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < width; ++x) source.setPixelColor(x, y, QColor(x % 256, y % 256, 7, (x * 7 + y) % 256));

    const QImage shown = App::subsample_logo(source, 40);
    ASSERT_EQ(shown.height(), c.shown_height) << format;
    EXPECT_EQ(shown.format(), format);
    // Recovers the factor from the expected height by dividing upwards: 101 shown as 34 gives (101
    // + 33) / 34 = 3. Sources of at most 40 are not reduced.
    const int factor = c.height > 40 ? (c.height + c.shown_height - 1) / c.shown_height : 1;
    // The width is rounded up as well, so a partial last block still gives a column: height 61
    // means width 64, and factor 2 gives 32.
    EXPECT_EQ(shown.width(), (width + factor - 1) / factor);
    // Checks a grid of samples: each shown pixel is the top-left one of its block in the source,
    // not an average.
    for (int y = 0; y < shown.height(); y += 7)
      for (int x = 0; x < shown.width(); x += 5)
        EXPECT_EQ(shown.pixel(x, y), source.pixel(x * factor, y * factor)) << x << "," << y << ", format " << format;
  }
}

// The factor is the height over 40, rounded to a whole number and at least 1: 59 gives 1.475 and
// stays at 1, while 61 gives 1.525 and becomes 2. Halves go to the even neighbour, so 100 (2.5) is
// divided by 2 and shown as 50, 140 (3.5) by 4 as 35, 180 (4.5) by 4 as 45 and 220 (5.5) by 6 as
// 37. Rounding halves up would break the cases 100 and 180.
INSTANTIATE_TEST_SUITE_P(WorkedHeights,
                         LogoSubsample,
                         ::testing::Values(LogoCase{20, 20},
                                           LogoCase{40, 40},
                                           LogoCase{41, 41},
                                           LogoCase{59, 59},
                                           LogoCase{60, 30},
                                           LogoCase{61, 31},
                                           LogoCase{80, 40},
                                           LogoCase{99, 50},
                                           LogoCase{100, 50},
                                           LogoCase{101, 34},
                                           LogoCase{120, 40},
                                           LogoCase{140, 35},
                                           LogoCase{180, 45},
                                           LogoCase{220, 37}));

}  // namespace
}  // namespace qvg
