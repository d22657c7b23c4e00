// Files from outside the window reach the send tab of the real window:
// they wait while the simulated device is silent, the info line counting
// them, go once when a find ends online, go at once while online, and a
// later start's hand-over brings the window to the front; bad clients on
// the socket leave the window working.

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "app.h"
#include "files.h"
#include "hand_over_message.h"
#include "window_files.h"
#include "running_sim.h"
#include "scratch_dir.h"
#include "send_tab_frame.h"
#include "hand_over_server.h"
#include "socket_test_support.h"
#include "text_label.h"
#include "update_tab_frame.h"
#include "wait.h"

namespace qvg {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

class LaunchFilesTest : public ::testing::Test {
 protected:
  // The device stays silent to discovery until it is told to answer.
  void SetUp() override {
    device->set_discovery_answers({});
    DiscoveryOptions options;
    options.target = "127.0.0.1";
    options.discovery_port = device.discovery_port();
    options.http_port = device.endpoint().port;
    // With nothing answering, a find lasts until its timeout, so a short one lets the start-up run
    // end quickly.
    options.timeout = 0.2;
    dispatcher = GuiDispatcher::create();
    window = std::make_unique<App>(dispatcher, options);
    window->send_tab()->set_seams_for_tests({.http_port = device.endpoint().port});
    launch = std::make_unique<WindowFiles>(*window, *window->send_tab());
    // The listener dereferences launch on every outcome, so launch is made first, and both are in
    // place before the window is shown.
    window->set_outcome_listener([this](bool online) { launch->outcome(online); });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  // launch was built from the window and its send tab, so it is destroyed before the window is.
  void TearDown() override {
    window->close();
    dispatcher->close();
    launch.reset();
    window.reset();
  }

  // Changes only what the device will answer; the window learns of it at the next find, so tests
  // follow this with try_discover().
  void answer_discovery() {
    sim::DiscoveryDatagram reply;
    reply.payload = std::string(DISCOVERY_REPLY);
    device->set_discovery_answers({reply});
  }
  // A property that isn't set yet reads as 0, so the count is usable before the first find has
  // ended.
  int outcomes() const { return window->property("discovery_outcomes").toInt(); }
  QString info() const { return window->findChild<TextLabel*>(QStringLiteral("info_lbl"))->text(); }
  // Both conditions count: the text alone could be read while the upload is still running. A
  // failed ASSERT here leaves only this helper, and the calling test goes on.
  void wait_for_done() {
    ASSERT_TRUE(testing::wait_until(
        [&] { return info() == QStringLiteral("Done.") && !window->send_tab()->upload_running(); }, 30s))
        << info().toStdString();
  }
  // Flattens requests and the files inside them in recorded order, so a test sees the same list
  // whether files came in one request or several. Repeated names are kept.
  Strings uploaded() const {
    Strings names;
    for (const sim::ReceivedRequest& request : device.uploads()) {
      for (const sim::ReceivedFile& file : request.files) names.push_back(file.file_name);
    }
    return names;
  }
  std::string file(const std::string& name, std::int64_t size) { return files.make_file(name, size).string(); }

  testing::RunningSim device;
  testing::ScratchDir files;
  std::shared_ptr<GuiDispatcher> dispatcher;
  std::unique_ptr<App> window;
  std::unique_ptr<WindowFiles> launch;
};

TEST_F(LaunchFilesTest, WaitWhileTheDeviceIsSilentAndGoOnceWhenAFindEndsOnline) {
  const std::string first = file("Ünïcødé trąck 01.mp3", 300'000);
  const std::string second = file("second.flac", 50'000);
  const std::string third = file("third.ogg", 1'000);
  fs::create_directory(files.path() / "folder");
  // As the program's own command line arrives: before the start-up run ends.
  launch->arrive({first, (files.path() / "folder").string(), second});
  // Three paths arrived, but the folder is not counted, which leaves 2.
  EXPECT_EQ(info(), QStringLiteral("2 files wait for VARDEK"));
  // The first outcome is the start-up run against the silent device; it must not use up the
  // waiting files.
  ASSERT_TRUE(testing::wait_until([&] { return outcomes() == 1; }));
  EXPECT_EQ(info(), QStringLiteral("2 files wait for VARDEK"));
  launch->arrive({third});
  EXPECT_EQ(info(), QStringLiteral("3 files wait for VARDEK"));
  EXPECT_EQ(launch->waiting(), 3u);

  answer_discovery();
  window->try_discover(0.5);
  // No wait is needed: try_discover() returns with its outcome already counted, 1 from the
  // start-up run and 1 from this call.
  ASSERT_EQ(outcomes(), 2);
  // The queue is empty as soon as the outcome is delivered, before the upload is done, so a
  // further outcome finds nothing to send.
  EXPECT_EQ(launch->waiting(), 0u);
  wait_for_done();
  EXPECT_EQ(uploaded(), (Strings{"Ünïcødé trąck 01.mp3", "second.flac", "third.ogg"}));
  for (const std::string name : {"Ünïcødé trąck 01.mp3", "second.flac", "third.ogg"}) {
    EXPECT_EQ(testing::read_file(device.stored(name)), testing::read_file(files.path() / name)) << name;
  }

  // Another online outcome sends nothing again.
  window->try_discover(0.5);
  ASSERT_EQ(outcomes(), 3);
  EXPECT_FALSE(window->send_tab()->upload_running());
  EXPECT_EQ(info(), QStringLiteral("Done."));
  EXPECT_EQ(uploaded().size(), 3u);
}

// On Linux a name is bytes: one that is not UTF-8 (Latin-1 here, as old
// collections have them) reaches the device with each byte that is no part
// of a UTF-8 character as %XX, from the command line and handed over alike.
TEST_F(LaunchFilesTest, ANameThatIsNotUTF8ArrivesWithItsOddBytesAsPercentCodes) {
  // A hex escape takes in every hex digit after it; the "t" and the "." end these two, so each
  // stays the single byte E9.
  const std::string given = file("given \xe9t\xe9.mp3", 3'000);
  const std::string handed = file("handed a\xe9.mp3", 2'000);
  launch->arrive({given});
  launch->handed_over({handed});
  EXPECT_EQ(info(), QStringLiteral("2 files wait for VARDEK"));
  answer_discovery();
  window->try_discover(0.5);
  wait_for_done();
  EXPECT_EQ(uploaded(), (Strings{"given %E9t%E9.mp3", "handed a%E9.mp3"}));
  EXPECT_EQ(testing::read_file(device.stored("given %E9t%E9.mp3")), testing::read_file(given));
  EXPECT_EQ(testing::read_file(device.stored("handed a%E9.mp3")), testing::read_file(handed));
}

TEST_F(LaunchFilesTest, OneFileWaitsInTheSingular) {
  launch->arrive({file("one.mp3", 10)});
  EXPECT_EQ(info(), QStringLiteral("1 file waits for VARDEK"));
}

TEST_F(LaunchFilesTest, NothingThatIsNoFileWaitsAndTheInfoLineStaysAsItWas) {
  launch->arrive({files.path().string(), (files.path() / "missing.mp3").string()});
  EXPECT_EQ(info(), QString());
  EXPECT_EQ(launch->waiting(), 0u);
}

TEST_F(LaunchFilesTest, GoAtOnceWhileOnlineLikeOneDrop) {
  answer_discovery();
  window->try_discover(0.5);
  ASSERT_EQ(window->findChild<TextLabel*>(QStringLiteral("status_lbl"))->text(),
            QStringLiteral("Vardek: 127.0.0.1 [ online ]"));
  const std::string track = file("track.mp3", 20'000);
  // The folder is dropped but the repeated track is not: three paths give two uploads of
  // track.mp3.
  launch->arrive({track, files.path().string(), track});
  // Checked without waiting, so arrive() itself must have started the upload.
  EXPECT_TRUE(window->send_tab()->upload_running());
  wait_for_done();
  EXPECT_EQ(uploaded(), (Strings{"track.mp3", "track.mp3"}));
}

TEST_F(LaunchFilesTest, AHandOverBringsTheWindowToTheFront) {
  QWidget other;
  other.show();
  other.activateWindow();
  // Another window has to be active first, or the window being active later would prove nothing
  // about the hand-over.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  window->showMinimized();
  ASSERT_TRUE(testing::wait_until([&] { return window->isMinimized(); }));
  // An empty hand-over still raises the window; bringing it forward does not depend on there being
  // files.
  launch->handed_over({});
  ASSERT_TRUE(testing::wait_until([&] { return window->isActiveWindow(); }));
  EXPECT_FALSE(window->isMinimized());
  EXPECT_TRUE(window->isVisible());
  // A start without files leaves the info line alone.
  EXPECT_EQ(info(), QString());
  const std::string track = file("handed.mp3", 10);
  launch->handed_over({track});
  EXPECT_EQ(info(), QStringLiteral("1 file waits for VARDEK"));
}

TEST_F(LaunchFilesTest, LeavesNoActivationTokenBehindWhereThePlatformTakesNone) {
  // The closing check on this variable means something only if it was unset at the start.
  ASSERT_FALSE(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
  launch->handed_over({}, "token-1");
  EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
  ASSERT_TRUE(testing::wait_until([&] { return window->isActiveWindow(); }));
}

TEST_F(LaunchFilesTest, TheWindowGoesOnWhileBadClientsConnect) {
  testing::ScratchDir folder;
  HandOverServer server([this](Strings paths, std::string token) { launch->handed_over(paths, token); },
                        HandOverServer::Limits{3s, 8});
  ASSERT_TRUE(server.listen(testing::running_copy_place_in(folder.path()).socket_path));
  const std::string socket = testing::running_copy_place_in(folder.path()).socket_path;
  testing::RawClient flood(socket), stalled(socket), relative(socket);
  ASSERT_TRUE(flood.connected() && stalled.connected() && relative.connected());
  // Each path added below is 100 bytes: a slash, 98 letters and a NUL. After the 19-byte first
  // line, passing 10,000,000 bytes takes 100,000 of them, exactly the number announced.
  std::string ten_mb = "QVG-FILES 1 100000\n";
  while (ten_mb.size() < 10'000'000) ten_mb += "/" + std::string(98, 'x') + '\0';
  flood.write(std::move(ten_mb));
  // Announces two paths but sends one without its closing NUL, then goes quiet with the connection
  // open.
  stalled.write("QVG-FILES 1 2\n/m/a.mp3");
  relative.write(std::string("QVG-FILES 1 1\nrelative.mp3\0", 28));

  // The GUI thread keeps handling events and the window keeps answering.
  bool ticked = false;
  // Fires only when the GUI thread gets back to its event loop, so it shows that the flood doesn't
  // hold that thread up.
  QTimer::singleShot(0, window.get(), [&] { ticked = true; });
  ASSERT_TRUE(testing::wait_until([&] { return ticked; }));
  window->show_update_tab();
  EXPECT_EQ(window->current_tab(), static_cast<QWidget*>(window->update_tab()));
  window->show_send_tab();
  ASSERT_TRUE(testing::wait_until([&] {
    return flood.closed_by_other_side() && stalled.closed_by_other_side() && relative.closed_by_other_side();
  }));
  // None of the three clients got a file as far as the info line.
  EXPECT_EQ(info(), QString());

  const std::string track = file("after.mp3", 10);
  testing::RawClient later(socket);
  ASSERT_TRUE(later.connected());
  // A well-formed message on the same server, after the bad ones, must still be answered and its
  // file queued.
  later.write(encode_hand_over({track}).value());
  EXPECT_TRUE(later.answered());
  ASSERT_TRUE(testing::wait_until([&] { return launch->waiting() == 1; }));
  EXPECT_EQ(info(), QStringLiteral("1 file waits for VARDEK"));
}

}  // namespace
}  // namespace qvg
