// The commands without a window against the simulated device on loopback:
// what each tells, in text and as JSON, and the exit status it ends with.

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "commands.h"
#include "console.h"
#include "exit_status.h"
#include "files.h"
#include "protocol.h"
#include "recording_streams.h"
#include "running_sim.h"
#include "scratch_dir.h"
#include "special_files.h"
#include "utf8_path.h"
#include "wait.h"

namespace qvg::cli {
namespace {

using testing::PrintTo;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sim::EndpointBehavior;
using testing::RecordingStreams;

// Runs the find, send, update and restart commands in-process against a simulated device on
// loopback, and checks the text, the JSON events and the status that come back. A fixture gives a
// test its own scratch folder and running device; where() aims discovery at that device and send()
// runs a path list through a fresh Report. Tests set the device's behavior first, run the command,
// then read both the recorded streams and the device's own record of probes and uploads. The
// parameterized suites derive from the same fixture. The progress tests at the end need no device:
// they drive Report directly with a clock moved by hand.
EndpointBehavior answer(int status, std::string body) {
  EndpointBehavior behavior;
  behavior.status = status;
  behavior.body = std::move(body);
  return behavior;
}

EndpointBehavior mode(EndpointBehavior::Mode how) {
  EndpointBehavior behavior;
  behavior.mode = how;
  return behavior;
}

// The "event" member of each JSON line, each line checked to be one object.
std::vector<std::string> events_of(const RecordingStreams& streams) {
  std::vector<std::string> events;
  for (const std::string& line : streams.out_lines()) {
    const nlohmann::json event = nlohmann::json::parse(line);
    // A line that isn't JSON makes parse throw, which fails the test by itself; this check covers
    // valid JSON of another kind, such as a bare number, and shows the line.
    EXPECT_TRUE(event.is_object()) << line;
    // at() throws when the member is absent, so a line without "event" fails the test instead of
    // adding an empty name.
    events.push_back(event.at("event").get<std::string>());
  }
  return events;
}

// googletest builds a new fixture object for each test, so device answers set by one test don't
// carry over to the next.
class Commands : public ::testing::Test {
 protected:
  // Discovery as the program makes it, with the probe sent to the device's
  // own port on loopback and a short window.
  DiscoveryOptions where(double window = 0.5) const {
    DiscoveryOptions options;
    options.timeout = window;
    options.target = "127.0.0.1";
    // Both ports are asked of the running device, so no test relies on a fixed port number being
    // free.
    options.discovery_port = device.discovery_port();
    options.http_port = device.endpoint().port;
    return options;
  }

  // The list is made of the paths alone: with a null list file there is nothing for the separator
  // flag to apply to. The Report lives only for this call, while the streams belong to the caller,
  // who reads them afterwards.
  int send(const std::vector<std::string>& paths, RecordingStreams& streams, bool json = false) {
    Report report(streams, json);
    PathList list(paths, nullptr, false);
    return run_send(list, "", where(), report);
  }

  // The bytes depend on the name as well as the size, and files.pattern(name, size) gives them
  // again, so a test can tell whose content arrived under a name.
  std::string file(const std::string& name, std::int64_t size) { return to_utf8(files.make_file(name, size)); }

  // Flattens the file parts of the recorded uploads in the order the device holds them. Callers
  // compare the whole vector, so a repeated, extra or reordered upload fails as surely as a
  // missing one.
  std::vector<std::string> uploaded_names() const {
    std::vector<std::string> names;
    for (const auto& request : device.uploads()) {
      for (const auto& part : request.files) names.push_back(part.file_name);
    }
    return names;
  }

  // Declared before the device, so the folder is made first and destroyed last: it is still there
  // while the device shuts down.
  testing::ScratchDir files;
  testing::RunningSim device;
};

TEST_F(Commands, FindPrintsTheAddress) {
  RecordingStreams streams;
  Report report(streams, false);
  EXPECT_EQ(run_find(where(), report), EXIT_ALL_DONE);
  EXPECT_EQ(streams.out_text(), "127.0.0.1\n");
  EXPECT_EQ(streams.err_text(), "");
}

TEST_F(Commands, FindWithoutAnAnswerTellsWhyOnStandardError) {
  // With no answers set the device still runs but stays silent, so the search can end only when
  // its window does.
  device->set_discovery_answers({});
  RecordingStreams streams;
  Report report(streams, false);
  // The window appears in the expected message, so 0.3 here and "0.3 s" below must change
  // together.
  EXPECT_EQ(run_find(where(0.3), report), EXIT_NOT_FOUND);
  EXPECT_EQ(streams.out_text(), "");
  EXPECT_EQ(streams.err_text(),
            "No answer to the probe on UDP port " + std::to_string(device.discovery_port()) + " within 0.3 s\n");
}

TEST_F(Commands, NamedHostIsFoundWhileTheDeviceIgnoresTheProbe) {
  device->set_discovery_answers({});
  RecordingStreams streams;
  Report report(streams, true);
  DiscoveryOptions options = where();
  options.named_host = "127.0.0.1";
  EXPECT_EQ(run_find(options, report), EXIT_ALL_DONE);
  const nlohmann::json found = nlohmann::json::parse(streams.out_lines().at(0));
  EXPECT_EQ(found["event"], "found");
  EXPECT_EQ(found["address"], "127.0.0.1");
  EXPECT_EQ(found["named"], true);
  // An answer is already ruled out by the empty answer set; this shows that a named host isn't
  // even probed for.
  EXPECT_TRUE(device->probes().empty());
}

TEST_F(Commands, SendsRegularFilesInOrderAndSkipsTheRest) {
  const std::string a = file("a.mp3", 1000);
  const std::string b = file("Björk – Jóga.flac", 300000);
  const std::string folder = to_utf8(files.path());
  const std::string missing = to_utf8(files.path() / "gone.mp3");
  // The refused entries stand between the two good files, so the upload of the last one shows that
  // a skip doesn't end the run.
  std::vector<std::string> paths{a, folder, missing, b};
  if (testing::fifos_exist()) {
    testing::make_fifo(files.path() / "fifo");
    paths.push_back(to_utf8(files.path() / "fifo"));
  }
  RecordingStreams streams;
  EXPECT_EQ(send(paths, streams), EXIT_SOME_FAILED);  // something named was not sent
  // Skipped paths are left out of both numbers: two regular files among four or five paths give "2
  // of 2", and only the exit status and standard error tell of the rest.
  EXPECT_EQ(
      streams.out_lines(),
      (std::vector<std::string>{"Uploaded: a.mp3", "Uploaded: Björk – Jóga.flac", "Sent 2 of 2 files to VARDEK"}));
  std::string skipped = "skipped: " + folder + " (a folder)\nskipped: " + missing + " (no such file)\n";
  if (testing::fifos_exist()) skipped += "skipped: " + to_utf8(files.path() / "fifo") + " (not a regular file)\n";
  EXPECT_EQ(streams.err_text(), skipped);
  EXPECT_EQ(uploaded_names(), (std::vector<std::string>{"a.mp3", "Björk – Jóga.flac"}));
  EXPECT_EQ(testing::read_file(device.stored("Björk – Jóga.flac")), files.pattern("Björk – Jóga.flac", 300000));
}

TEST_F(Commands, AllSentIsStatusZero) {
  RecordingStreams streams;
  // An empty file is sent and counted like another, so a size of 0 must not be taken for a
  // failure.
  EXPECT_EQ(send({file("a.mp3", 0), file("b.mp3", 10)}, streams), EXIT_ALL_DONE);
  EXPECT_EQ(streams.out_lines().back(), "Sent 2 of 2 files to VARDEK");
}

// One way for an upload to go wrong, applied to both files of the run. Only the start of the line
// is compared: cases that give "Error: " leave the reason after it open.
struct FailureCase {
  const char* name;
  EndpointBehavior upload;
  std::string first_line_begins;
};

class SendFailures : public Commands, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SendFailures, AreCountedInTheSummary) {
  device->set_behavior(UPLOAD_PATH, GetParam().upload);
  RecordingStreams streams;
  EXPECT_EQ(send({file("a.mp3", 100), file("b.mp3", 100)}, streams), EXIT_SOME_FAILED);
  const std::vector<std::string> lines = streams.out_lines();
  // The lines are indexed below, so a wrong count has to end the test here. The four are one
  // result for each of the two files, the summary, and the line on failures.
  ASSERT_EQ(lines.size(), 4U) << streams.out_text();
  EXPECT_EQ(lines[0].substr(0, GetParam().first_line_begins.size()), GetParam().first_line_begins) << lines[0];
  EXPECT_EQ(lines[2], "Sent 0 of 2 files to VARDEK");
  // The first failure is quoted whole with its file's name: "Upload error: disk full" becomes "2
  // files failed, the first: Upload error: disk full (a.mp3)".
  EXPECT_EQ(lines[3], "2 files failed, the first: " + lines[0] + " (a.mp3)");
}

// Status 200 alone is no success: JSON with another "status" than the expected one is an upload
// error that shows the body, and a body that isn't JSON is a plain "Error: ".
INSTANTIATE_TEST_SUITE_P(
    Cases,
    SendFailures,
    ::testing::Values(
        FailureCase{"error_answer", answer(507, "disk full"), "Upload error: disk full"},
        FailureCase{"not_ok", answer(200, R"({"status": "busy"})"), R"(Upload error: {"status": "busy"})"},
        FailureCase{"not_json", answer(200, "<html>"), "Error: "},
        FailureCase{"closed", mode(EndpointBehavior::Mode::close_connection), "Error: "},
        FailureCase{"reset", mode(EndpointBehavior::Mode::reset), "Error: "},
        FailureCase{"garbage", mode(EndpointBehavior::Mode::garbage), "Error: "}),
    testing::CaseName());

struct ListSendCase {
  const char* name;
  std::vector<std::string> files;   // made in the scratch folder, 1000 bytes each of their own
  std::vector<std::string> listed;  // the list: these in the scratch folder, each followed by `end`
  std::string end;
  bool null_separated;
  int status;
  std::vector<std::string> uploaded;  // what the device got, each holding its own file's bytes
  std::string err;                    // what each refused entry's line ends with
};

class ListSends : public Commands, public ::testing::WithParamInterface<ListSendCase> {};

TEST_P(ListSends, OpenTheFileTheirNameComesFrom) {
  const ListSendCase& c = GetParam();
  for (const std::string& name : c.files) {
    // The skip leaves the test body at once, so a system that can't store a name such as "a\r"
    // reports the case as skipped, not failed.
    if (!testing::name_storable(name)) GTEST_SKIP() << "this system's files can't be named " << name;
    file(name, 1000);
  }
  std::string bytes;
  for (const std::string& name : c.listed) bytes += to_utf8(files.path() / utf8_to_path(name)) + c.end;
  const fs::path list_path = files.path() / "list";
  // Binary mode keeps "\r\n" and NUL as written on Windows too. The stream is a temporary, closed
  // at the end of this statement, so the bytes are in the file before open_list reads it.
  std::ofstream(list_path, std::ios::binary) << bytes;
  std::string error;
  // Owns the open file, while PathList below gets only the raw pointer. Being declared earlier, it
  // is closed after the PathList is gone.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> list(open_list(to_utf8(list_path), error), &std::fclose);
  ASSERT_TRUE(list) << error;
  RecordingStreams streams;
  Report report(streams, false);
  PathList paths({}, list.get(), c.null_separated);
  EXPECT_EQ(run_send(paths, "-", where(), report), c.status);
  EXPECT_EQ(uploaded_names(), c.uploaded);
  // Pairs by index, so a case must name the files it expects to be sent first. In
  // cr_name_with_null the upload "a%0D" is compared with files[0], "a\r"; the decoy "a" has no
  // partner and is only there to be picked wrongly.
  for (std::size_t i = 0; i < c.uploaded.size() && i < c.files.size(); ++i) {
    EXPECT_EQ(testing::read_file(device.stored(c.uploaded[i])), files.pattern(c.files[i], 1000)) << c.uploaded[i];
  }
  if (c.err.empty()) {
    EXPECT_EQ(streams.err_text(), "");
  } else {
    // One line for the whole list, ending in why.
    const std::string err = streams.err_text();
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(err.rfind("skipped: ", 0), 0U) << err;
    // In print0_without_null the three paths hold no line break and so form one entry: one refusal
    // is expected, not three.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(err.ends_with(c.err + "\n")) << err;
  }
}

// The NUL separator is written std::string(1, '\0') because a "\0" literal would convert to an
// empty string and run the paths together.
INSTANTIATE_TEST_SUITE_P(Cases,
                         ListSends,
                         ::testing::Values(
                             // find -print0 without --null: no file is opened up to the first NUL
                             // and sent under the last one's name.
                             ListSendCase{"print0_without_null",
                                          {"r0.mp3", "r1.mp3", "r2.mp3"},
                                          {"r0.mp3", "r1.mp3", "r2.mp3"},
                                          std::string(1, '\0'),
                                          false,
                                          EXIT_SOME_FAILED,
                                          {},
                                          " (holds a NUL byte: NUL-ended paths need --null)"},
                             ListSendCase{"print0_with_null",
                                          {"r0.mp3", "r1.mp3", "r2.mp3"},
                                          {"r0.mp3", "r1.mp3", "r2.mp3"},
                                          std::string(1, '\0'),
                                          true,
                                          EXIT_ALL_DONE,
                                          {"r0.mp3", "r1.mp3", "r2.mp3"},
                                          ""},
                             // A carriage return ends a line, not a NUL-ended name: with --null
                             // it is the name's last byte (the device gets it as %0D), and the
                             // file without it is not the one sent.
                             ListSendCase{"cr_name_with_null",
                                          {"a\r", "a"},
                                          {"a\r"},
                                          std::string(1, '\0'),
                                          true,
                                          EXIT_ALL_DONE,
                                          {"a%0D"},
                                          ""},
                             ListSendCase{"crlf_lines", {"a"}, {"a"}, "\r\n", false, EXIT_ALL_DONE, {"a"}, ""}),
                         testing::CaseName());

TEST_F(Commands, JsonEventsInOrder) {
  RecordingStreams streams;
  EXPECT_EQ(send({file("a.mp3", 10), to_utf8(files.path()), file("b.mp3", 10)}, streams, true), EXIT_SOME_FAILED);
  // The folder is the second path, so its "skipped" falls between the two files' events: paths are
  // judged as the run reaches them, not sorted out beforehand.
  EXPECT_EQ(events_of(streams),
            (std::vector<std::string>{
                "found", "file_started", "file_result", "skipped", "file_started", "file_result", "summary"}));
  const nlohmann::json summary = nlohmann::json::parse(streams.out_lines().back());
  EXPECT_EQ(summary["files"], 2);
  EXPECT_EQ(summary["sent"], 2);
  EXPECT_EQ(summary["failed"], 0);
  EXPECT_EQ(summary["skipped"], 1);
  // No upload failed, yet the one skipped path is enough for this status, and the summary carries
  // the same value that run_send returned.
  EXPECT_EQ(summary["exit_status"], EXIT_SOME_FAILED);
  EXPECT_EQ(summary["line"], "Sent 2 of 2 files to VARDEK");
  const nlohmann::json result = nlohmann::json::parse(streams.out_lines().at(2));
  EXPECT_EQ(result["uploaded"], true);
  EXPECT_EQ(result["status"], 200);
  EXPECT_EQ(result["line"], "Uploaded: a.mp3");
}

TEST_F(Commands, NothingToSendLooksForNoDevice) {
  RecordingStreams streams;
  EXPECT_EQ(send({}, streams), EXIT_ALL_DONE);
  // The summary is told even for an empty run, and its device name is there without a probe having
  // been sent.
  EXPECT_EQ(streams.out_text(), "Sent 0 of 0 files to VARDEK\n");
  EXPECT_TRUE(device->probes().empty());
}

TEST_F(Commands, SendWithoutTheDeviceSendsNothing) {
  device->set_discovery_answers({});
  RecordingStreams streams;
  EXPECT_EQ(send({file("a.mp3", 10)}, streams), EXIT_NOT_FOUND);
  // When the search fails there is no summary line either, unlike the run with nothing to send.
  EXPECT_EQ(streams.out_text(), "");
  EXPECT_TRUE(device.uploads().empty());
}

// A command, the behavior set for its endpoint, and the outcome. An empty behavior keeps the
// simulated device's defaults, which the cases expect to count as success.
struct CommandCase {
  const char* name;
  DeviceCommand command;
  EndpointBehavior behavior;
  int status;
  std::string line_begins;
};

class DeviceCommands : public Commands, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(DeviceCommands, TellTheOutcomeInTheTabsWords) {
  const CommandCase& c = GetParam();
  // Only the endpoint of the command under test is changed, so a command sent to the other path
  // would meet the default answer and fail the error cases.
  device->set_behavior(c.command == DeviceCommand::update ? UPDATE_PATH : RESTART_PATH, c.behavior);
  RecordingStreams streams;
  Report report(streams, false);
  EXPECT_EQ(run_device_command(c.command, where(), report), c.status);
  const std::vector<std::string> lines = streams.out_lines();
  ASSERT_EQ(lines.size(), 1U) << streams.out_text();
  EXPECT_EQ(lines[0].substr(0, c.line_begins.size()), c.line_begins) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    DeviceCommands,
    ::testing::Values(
        CommandCase{"update_sent", DeviceCommand::update, {}, EXIT_ALL_DONE, "Update command sent."},
        CommandCase{"update_error", DeviceCommand::update, answer(503, "busy"), EXIT_SOME_FAILED, "Update error: busy"},
        CommandCase{"update_failure",
                    DeviceCommand::update,
                    mode(EndpointBehavior::Mode::close_connection),
                    EXIT_SOME_FAILED,
                    "Error: "},
        CommandCase{"restart_sent", DeviceCommand::restart, {}, EXIT_ALL_DONE, "Restart command sent."},
        CommandCase{"restart_error",
                    DeviceCommand::restart,
                    answer(200, R"({"status": "no"})"),
                    EXIT_SOME_FAILED,
                    R"(Restart error: {"status": "no"})"},
        // A device's line break never splits the line.
        CommandCase{"restart_error_two_lines",
                    DeviceCommand::restart,
                    answer(500, "a\nb"),
                    EXIT_SOME_FAILED,
                    "Restart error: a\uFFFDb"}),
    testing::CaseName());

TEST_F(Commands, InterruptTellsTheSummarySoFarAndNothingAfter) {
  // Holding the first upload open stops the run at a known point, with a.mp3 started and b.mp3 not
  // yet reached.
  device->set_behavior(UPLOAD_PATH, mode(EndpointBehavior::Mode::never_answer));
  const std::vector<std::string> paths{file("a.mp3", 10), file("b.mp3", 10)};
  RecordingStreams streams;
  Report report(streams, false);
  PathList list(paths, nullptr, false);
  std::atomic<int> status{-1};
  // The thread works on this function's locals by reference, so it has to be joined before they go
  // out of scope.
  std::thread run([&] { status = run_send(list, "", where(), report); });
  ASSERT_TRUE(testing::wait_until([&] { return device.uploads().size() == 1; }, 10s));
  EXPECT_TRUE(report.interrupt(EXIT_INTERRUPTED, true));
  // Only started files count: b.mp3 was named but not begun, so the total is 1, with "file" in the
  // singular.
  EXPECT_EQ(streams.out_text(), "Sent 0 of 1 file to VARDEK\n");
  EXPECT_EQ(streams.err_text(), "Interrupted.\n");
  // The held upload ends as the device stops; the run goes no further.
  device->stop();
  run.join();
  // Unchanged after the join: the held upload has ended by now, but its result adds no line after
  // the summary.
  EXPECT_EQ(streams.out_text(), "Sent 0 of 1 file to VARDEK\n");
  EXPECT_EQ(device.uploads().size(), 1U);
  // The first call claimed the ending and returned true; a second one is told false, so the
  // summary can't be given twice.
  EXPECT_FALSE(report.interrupt(EXIT_INTERRUPTED, true));
}

CallResult success() {
  CallResult result;
  result.kind = CallResult::Kind::success;
  result.status = 200;
  return result;
}

// A clock the test moves.
struct TestClock {
  std::chrono::steady_clock::time_point now{};
  Report::Clock clock() {
    // Captures this, so the function reads the current value at each call, and the TestClock must
    // outlive the Report and stay where it is.
    return [this] { return now; };
  }
};

// A 1000-byte file's progress in `steps` even steps, `apart` from one another.
void progress_in_steps(Report& report, TestClock& time, int steps, std::chrono::milliseconds apart) {
  for (int i = 1; i <= steps; ++i) {
    time.now += apart;
    // Multiplies before dividing, so the last step lands on exactly 1000 for any step count: 3
    // steps give 333, 666 and 1000. The time moves first, so the first call already comes one
    // interval after file_started.
    report.progress(static_cast<std::uint64_t>(i) * 1000 / static_cast<std::uint64_t>(steps), 1000);
  }
}

TEST(ReportProgress, RedrawnInPlaceAtMostTenTimesASecond) {
  RecordingStreams streams(true, 40);
  TestClock time;
  // JSON is on while standard error is a terminal, so one run shows both rates: redraws on
  // standard error and events on standard output.
  Report report(streams, true, time.clock());
  report.file_started("/m/a.flac", "a.flac", 1000);
  // One call every 10 ms for a second: ten redraws, four JSON events.
  progress_in_steps(report, time, 100, 10ms);
  const std::string err = streams.err_text();
  std::size_t lines = 0;
  // Counts carriage returns, one for each drawing of the line; ++at steps past the match so the
  // same one isn't found again.
  for (std::size_t at = 0; (at = err.find('\r', at)) != std::string::npos; ++at) ++lines;
  // 100 calls 10 ms apart span 1000 ms, and one redraw per 100 ms makes 10.
  EXPECT_EQ(lines, 1U + 10U);  // the first line, then ten redraws
  EXPECT_NE(err.find("\ra.flac  1000.0 B / 1000.0 B"), std::string::npos) << err;
  const std::vector<std::string> events = events_of(streams);
  EXPECT_EQ(std::count(events.begin(), events.end(), "progress"), 4);
  // Each redraw covers the whole width, so nothing of a longer line stays.
  EXPECT_EQ(err.substr(err.rfind('\r')).size(), 40U);

  report.file_result("/m/a.flac", "a.flac", success());
  // The result line replaces the progress line: it is wiped first.
  EXPECT_EQ(streams.err_text().substr(err.size()), "\r" + std::string(39, ' ') + "\r");
}

TEST(ReportProgress, NoneWhereStandardErrorIsNoTerminal) {
  RecordingStreams streams(false);
  TestClock time;
  Report report(streams, false, time.clock());
  report.file_started("/m/a.flac", "a.flac", 1000);
  // Ten steps of 200 ms are far enough apart for a redraw each, so the silence comes from the
  // missing terminal and not from the rate limit.
  progress_in_steps(report, time, 10, 200ms);
  report.file_result("/m/a.flac", "a.flac", success());
  EXPECT_EQ(streams.err_text(), "");
  EXPECT_EQ(streams.out_text(), "Uploaded: a.flac\n");
}

}  // namespace
}  // namespace qvg::cli
