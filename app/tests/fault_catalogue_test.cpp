// Every way the device can misbehave, against every call, through the layer
// the user meets: the ping through a discovery run (its detail line), an
// upload through the queue (the file's result line), the update through its
// worker and the restart through the update tab (their info lines). Each
// case checks the line shown and that the call ended within its bound, and
// records how long it took ("seconds") and the line ("line").
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <QLabel>
#include <QTest>

#include "case_name.h"
#include "discovery.h"
#include "files.h"
#include "gui_dispatcher.h"
#include "image_label.h"
#include "protocol.h"
#include "running_sim.h"
#include "scratch_dir.h"
#include "update_tab_frame.h"
#include "update_view.h"
#include "update_worker.h"
#include "upload_queue.h"
#include "upload_test_support.h"
#include "wait.h"
#include "wine.h"

namespace qvg {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Mode = sim::EndpointBehavior::Mode;
using Clock = std::chrono::steady_clock;

// The time-out of the upload, update and restart calls here, for the rows
// that meet it (call_timeout). The ping of a discovery run always has
// PING_TIMEOUT; its window is WINDOW.
constexpr double TIMEOUT = 0.8;
constexpr double WINDOW = 0.6;
// How much longer than its time-out a call may take.
constexpr double SLACK = 2.0;

enum class Call {
  ping,
  upload,
  update,
  restart,
};

const char* call_name(Call call) {
  switch (call) {
    case Call::ping:
      return "ping";
    case Call::upload:
      return "upload";
    case Call::update:
      return "update";
    case Call::restart:
      return "restart";
  }
  return "?";
}

void PrintTo(Call call, std::ostream* out) { *out << call_name(call); }

std::string_view path_of(Call call) {
  switch (call) {
    case Call::ping:
      return PING_PATH;
    case Call::upload:
      return UPLOAD_PATH;
    case Call::update:
      return UPDATE_PATH;
    case Call::restart:
      break;
  }
  return RESTART_PATH;
}

double timeout_of(Call call) { return call == Call::ping ? PING_TIMEOUT : TIMEOUT; }

// What a misbehaviour comes to, before a layer turns it into its line.
struct Expected {
  enum class Kind {
    request_failure,  // the calls' message; "{where}" is the device's ip:port, "{t}" the time-out
    error_answer,     // the answer's body, which the discovery run quotes as `ping_quote`
  };
  Kind kind;
  std::string text;        // the message, or the body the line shows
  std::string ping_quote;  // error_answer: how the discovery run quotes the body
  // A second message a failure may end with: where the outcome depends on
  // whether the device's close meets the request still being sent.
  std::string or_text;
};

Expected failure(std::string message, std::string or_message = {}) {
  return {Expected::Kind::request_failure, std::move(message), {}, std::move(or_message)};
}

Expected error_answer(std::string body, std::string ping_quote) {
  return {Expected::Kind::error_answer, std::move(body), std::move(ping_quote), {}};
}

struct Row {
  const char* name;
  sim::EndpointBehavior behavior;
  Expected expected;
  bool at_deadline = false;           // never ends before the call's time-out
  std::uintmax_t upload_size = 1000;  // the uploaded file's size
  // Time the JSON reader may take on top, after the whole answer is in:
  // a megabyte of nesting takes it seconds in unoptimised and sanitizer
  // builds. Still a bound, only a wider one.
  double reading_slack = 0;
};

using testing::PrintTo;

// The bound a call's run is checked against. The discovery run's is its
// window and its ping's; the reply comes at once, which ends the window early.
double bound_of(Call call, const Row& row) {
  return timeout_of(call) + SLACK + row.reading_slack + (call == Call::ping ? WINDOW : 0.0);
}

// The time-out the upload, update and restart calls are given (the ping's
// is the program's own). A row that meets the time-out has TIMEOUT, which
// it must run out. A row whose answer ends by itself is to show what the
// answer says whenever the call ends within its bound: its call gives up
// only at that bound, so a call past the bound still fails, and how fast
// the system hands over a megabyte answer doesn't decide the line (under
// Wine on busy cores reading one took 0.83 s, past 0.8, where alone it
// takes 0.42 s).
double call_timeout(Call call, const Row& row) {
  return call == Call::ping || row.at_deadline ? timeout_of(call) : bound_of(call, row);
}

sim::EndpointBehavior mode(Mode how, std::chrono::milliseconds interval = 100ms, bool endless = false) {
  sim::EndpointBehavior behavior;
  behavior.mode = how;
  behavior.trickle_interval = interval;
  behavior.endless = endless;
  return behavior;
}

sim::EndpointBehavior answer(int status, std::string body) {
  sim::EndpointBehavior behavior;
  behavior.status = status;
  behavior.body = std::move(body);
  return behavior;
}

sim::EndpointBehavior with_body(sim::EndpointBehavior behavior, std::string body) {
  behavior.body = std::move(body);
  return behavior;
}

const std::string HTML_PAGE =
    "<html>\n<head><title>500 Internal Server Error</title></head>\n"
    "<body bgcolor=\"white\">\n<center><h1>500 Internal Server Error</h1></center>\n"
    "<img src=\"http://10.77.0.99/logo.png\" onerror=\"alert(1)\">\n"
    "<hr><center>vardekd/2.1</center>\n</body>\n</html>\n";
// The discovery run's quote of it: controls as spaces, cut at 200 bytes.
const std::string HTML_PAGE_QUOTED =
    "<html> <head><title>500 Internal Server Error</title></head> "
    "<body bgcolor=\"white\"> <center><h1>500 Internal Server Error</h1></center> "
    "<img src=\"http://10.77.0.99/logo.png\" onerror=\"alert(1)\"> <hr><c…";

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string short_lines(std::size_t count) {
  std::string lines;
  lines.reserve(count * 5);
  for (std::size_t i = 0; i < count; ++i) lines += "line\n";
  return lines;
}

const std::string NOT_AN_OBJECT = "the answer from {where} is not a JSON object: ";

const Row ROWS[] = {
    {"never_answers", mode(Mode::never_answer), failure("no answer from {where} within {t} s"), true},
    {"closes_after_the_request_line",
     mode(Mode::close_after_request_line),
     failure("{where} closed the connection without a valid answer",
             "{where} closed the connection while the request was being sent")},
    // An upload's reset comes once its body has begun: 8 MiB are still on their way.
    {"reset",
     mode(Mode::reset),
     failure("{where} closed the connection without a valid answer",
             "{where} closed the connection while the request was being sent"),
     false,
     8U << 20U},
    {"headers_never_end",
     mode(Mode::headers_never_end),
     failure("{where} did not finish its answer within {t} s"),
     true},
    {"garbage", mode(Mode::garbage), failure("{where} closed the connection without a valid answer")},
    {"content_length_one_short",
     mode(Mode::wrong_length_short),
     failure(NOT_AN_OBJECT + "parse error at line 1, column 16: syntax error while parsing object - unexpected end of "
                             "input; expected '}'")},
    {"content_length_one_long",
     mode(Mode::wrong_length_long),
     failure("{where} closed the connection before its answer was complete")},
    {"chunked_never_ends",
     mode(Mode::chunked_never_ends),
     failure("{where} did not finish its answer within {t} s"),
     true},
    // About 100 bytes at 50 ms each: past every time-out here.
    {"trickle", mode(Mode::trickle, 50ms), failure("{where} did not finish its answer within {t} s"), true},
    {"trickle_endless",
     mode(Mode::trickle, 5ms, true),
     failure("{where} did not finish its answer within {t} s"),
     true},
    {"error_500_html_page", answer(500, HTML_PAGE), error_answer(HTML_PAGE, HTML_PAGE_QUOTED)},
    {"error_404_empty", answer(404, ""), error_answer("", "")},
    {"error_500_empty", answer(500, ""), error_answer("", "")},
    {"redirect_301",
     with_body(mode(Mode::redirect), "Moved Permanently"),
     error_answer("Moved Permanently", "Moved Permanently")},
    {"ok_bare_word",
     answer(200, "ok"),
     failure(NOT_AN_OBJECT +
             "parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: 'o'")},
    {"ok_json_string",
     answer(200, R"("ok")"),
     failure("the answer from {where} is not a JSON object: the JSON reader found a JSON string")},
    {"empty_array",
     answer(200, "[]"),
     failure("the answer from {where} is not a JSON object: the JSON reader found a JSON array")},
    {"empty_object", answer(200, "{}"), error_answer("{}", "{}")},
    {"status_upper_case",
     answer(200, R"({"status": "OK"})"),
     error_answer(R"({"status": "OK"})", R"({"status": "OK"})")},
    {"status_in_an_array",
     answer(200, R"({"status": ["ok"]})"),
     error_answer(R"({"status": ["ok"]})", R"({"status": ["ok"]})")},
    {"ok_then_garbage",
     answer(200, std::string(R"({"status":"ok"})") + "\xff\xfe<junk>"),
     failure(NOT_AN_OBJECT + "parse error at line 1, column 16: syntax error while parsing value - invalid literal; "
                             "last read: '\"ok\"}\uFFFD'; expected end of input")},
    {"invalid_utf8",
     answer(200, "{\"status\":\"ok\xc3\x28\"}"),
     failure(NOT_AN_OBJECT + "parse error at line 1, column 15: syntax error while parsing value - invalid string: "
                             "ill-formed UTF-8 byte; last read: '\"ok\uFFFD('")},
    {"nul_bytes",
     answer(200, std::string("{\"status\":\"o\0k\"}", 16)),
     failure(NOT_AN_OBJECT + "parse error at line 1, column 13: syntax error while parsing value - invalid string: "
                             "control character U+0000 (NUL) must be escaped to \\u0000; last read: '\"o<U+0000>'")},
    {"one_mebibyte_line",
     answer(200, std::string(MAX_ANSWER_BODY, 'x')),
     failure(NOT_AN_OBJECT +
             "parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: 'x'")},
    {"short_lines_200000",
     answer(200, short_lines(200'000)),
     failure(NOT_AN_OBJECT +
             "parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: 'l'")},
    {"json_nested_500000_deep",
     answer(200, nested_arrays(500'000)),
     failure("the answer from {where} is not a JSON object: the JSON reader found a JSON array"),
     false,
     1000,
     30.0},
};

// "0.8", "1.5": as the messages write seconds.
std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

std::string filled(std::string text, const std::string& where, double timeout) {
  for (auto at = text.find("{where}"); at != std::string::npos; at = text.find("{where}")) text.replace(at, 7, where);
  for (auto at = text.find("{t}"); at != std::string::npos; at = text.find("{t}"))
    text.replace(at, 3, seconds_text(timeout));
  return text;
}

// The line `call` shows for `expected`, in the program's words.
std::string line_for(Call call, const Expected& expected, const std::string& message) {
  if (expected.kind == Expected::Kind::request_failure) {
    if (call == Call::ping) return "A reply came from 127.0.0.1, but its ping failed: " + message;
    return "Error: " + message;
  }
  switch (call) {
    case Call::ping:
      return expected.text.empty()
                 ? "A reply came from 127.0.0.1, but its ping failed: the device answered with status {status} and "
                   "no body"
                 : "A reply came from 127.0.0.1, but its ping failed: the device answered with status {status}: " +
                       expected.ping_quote;
    case Call::upload:
      return "Upload error: " + expected.text;
    case Call::update:
      return "Update error: " + expected.text;
    case Call::restart:
      break;
  }
  return "Restart error: " + expected.text;
}

// The update worker's view: the info lines it shows. The staged display
// is not wanted here, so the first percentage ends it.
class InfoLines final : public UpdateView {
 public:
  bool set_info(const std::string& text) override {
    std::lock_guard lock(_mutex);
    _lines.push_back(text);
    return true;
  }
  bool set_percent(double) override { return false; }
  bool mark_done() override { return false; }

  std::vector<std::string> lines() const {
    std::lock_guard lock(_mutex);
    return _lines;
  }

 private:
  mutable std::mutex _mutex;
  std::vector<std::string> _lines;
};

struct Shown {
  std::string line;
  double seconds = 0;  // how long the call itself took
};

class FaultCatalogue : public ::testing::TestWithParam<std::tuple<Call, Row>> {
 protected:
  Shown through_discovery() {
    const auto start = Clock::now();
    const DiscoveryOutcome outcome = discover(
        {.timeout = WINDOW, .target = "127.0.0.1", .discovery_port = sim.discovery_port(), .http_port = port()});
    const std::chrono::duration<double> took = Clock::now() - start;
    EXPECT_EQ(outcome.kind, DiscoveryOutcome::Kind::not_found);
    return {outcome.detail(), took.count()};
  }

  Shown through_queue(std::uintmax_t size, double timeout) {
    auto view = std::make_shared<testing::UploadChangeRecorder>();
    std::mutex mutex;
    std::optional<double> took;
    auto queue = UploadQueue::create(view, [&](const Endpoint& to, const fs::path& file, const std::string& name) {
      const auto start = Clock::now();
      CallResult result = upload_file(to, file, name, timeout);
      const std::chrono::duration<double> seconds = Clock::now() - start;
      std::lock_guard lock(mutex);
      took = seconds.count();
      return result;
    });
    const fs::path file = files.make_file("a.mp3", static_cast<std::int64_t>(size));
    queue->enqueue({file}, sim.endpoint());
    const bool done =
        testing::wait_until([&] { return view->count(testing::info("Done.")) == 1 && !queue->worker_running(); },
                            std::chrono::seconds(60));  // a deadline for the wait; the bound is checked below
    EXPECT_TRUE(done) << testing::describe(view->events());
    Shown shown;
    for (const auto& event : view->events()) {
      if (event.kind != testing::ViewEvent::Kind::result) continue;
      shown.line = event.text;
      EXPECT_EQ(event.entry, event.text + " (a.mp3)");
    }
    std::lock_guard lock(mutex);
    EXPECT_TRUE(took.has_value()) << "the upload was never called";
    shown.seconds = took.value_or(0);
    return shown;
  }

  Shown through_worker(double timeout) {
    InfoLines view;
    const auto start = Clock::now();
    run_update({.device = sim.endpoint(), .timeout = timeout}, view);
    const std::chrono::duration<double> took = Clock::now() - start;
    const auto lines = view.lines();
    EXPECT_EQ(lines.size(), 1U);
    return {lines.empty() ? std::string() : lines.front(), took.count()};
  }

  Shown through_tab(double timeout) {
    auto dispatcher = GuiDispatcher::create();
    UpdateTabFrame tab(nullptr, dispatcher);
    tab.set_seams_for_tests({.http_port = port(), .update_timeout = timeout, .restart_timeout = timeout});
    tab.set_online(true, "127.0.0.1");
    tab.show();
    auto* restart = tab.findChild<ImageLabel*>(QStringLiteral("btn_restart"));
    EXPECT_NE(restart, nullptr);
    if (restart == nullptr) return {};
    const auto start = Clock::now();
    QTest::mousePress(restart, Qt::LeftButton);
    const std::chrono::duration<double> took = Clock::now() - start;
    auto* info = tab.findChild<QLabel*>(QStringLiteral("info_lbl"));
    EXPECT_NE(info, nullptr);
    if (info == nullptr) return {};
    EXPECT_EQ(info->textFormat(), Qt::PlainText);
    dispatcher->close();
    return {info->text().toStdString(), took.count()};
  }

  std::uint16_t port() const { return sim.endpoint().port; }

  testing::ScratchDir files;
  testing::RunningSim sim{{.data_dir = {},
                           .bind_ip = "127.0.0.1",
                           .http_port = 0,
                           .discovery_port = 0,
                           .receive_buffer = 0,
                           .form_reader = sim::SimConfig::FormReader::streaming,
                           .keep_uploads = false,
                           .log = {}}};
};

TEST_P(FaultCatalogue, ShowsItsLineWithinTheCallsBound) {
  const auto& [call, row] = GetParam();
  sim->set_behavior(path_of(call), row.behavior);

  const double timeout = call_timeout(call, row);
  Shown shown;
  switch (call) {
    case Call::ping:
      shown = through_discovery();
      break;
    case Call::upload:
      shown = through_queue(row.upload_size, timeout);
      break;
    case Call::update:
      shown = through_worker(timeout);
      break;
    case Call::restart:
      shown = through_tab(timeout);
      break;
  }

  const std::string where = "127.0.0.1:" + std::to_string(port());
  const int status = row.behavior.mode == Mode::redirect ? 301 : row.behavior.status;
  auto expected_line = [&](const std::string& message) {
    std::string line = filled(line_for(call, row.expected, filled(message, where, timeout)), where, timeout);
    if (const auto at = line.find("{status}"); at != std::string::npos) line.replace(at, 8, std::to_string(status));
    return line;
  };
  RecordProperty("seconds", std::to_string(shown.seconds));
  RecordProperty("shown", shown.line.substr(0, 300));
  std::printf("FAULT|%s|%s|%.3f|%s\n", row.name, call_name(call), shown.seconds, shown.line.substr(0, 160).c_str());

  const std::string line = expected_line(row.expected.text);
  if (row.expected.or_text.empty() || shown.line == line)
    EXPECT_EQ(shown.line, line);
  else
    EXPECT_EQ(shown.line, expected_line(row.expected.or_text));
  EXPECT_LT(shown.seconds, bound_of(call, row));
  if (row.at_deadline) {
    EXPECT_GE(shown.seconds, timeout);
  }

  bool asked = false;
  for (const auto& request : sim->requests()) asked = asked || request.path == path_of(call);
  EXPECT_TRUE(asked) << "the device never got the request";
}

INSTANTIATE_TEST_SUITE_P(Faults,
                         FaultCatalogue,
                         ::testing::Combine(::testing::Values(Call::ping, Call::upload, Call::update, Call::restart),
                                            ::testing::ValuesIn(ROWS)),
                         [](const auto& p) {
                           return std::string(std::get<1>(p.param).name) + "_" + call_name(std::get<0>(p.param));
                         });

// What only a discovery run meets: the datagrams of the listening window.
struct DiscoveryRow {
  const char* name;
  std::vector<sim::DiscoveryDatagram> answers;
  DiscoveryOutcome::Kind kind;
  std::string line;            // "found at" lines are checked up to the clock
  bool all_addresses = false;  // the device listens on every address, for a second one
  // A row whose reply comes behind work the listener must get through
  // listens longer, so that a slow machine (Wine's receives on a busy
  // core) still reaches the reply; it ends as soon as it hears it.
  double window = WINDOW;
};

sim::DiscoveryDatagram datagram(std::string payload, std::chrono::milliseconds after = 0ms, std::string from = {}) {
  return {.payload = std::move(payload), .after_probe = after, .from_ip = std::move(from)};
}

const std::string REPLY(DISCOVERY_REPLY);

std::vector<sim::DiscoveryDatagram> flood_then_reply(std::size_t count) {
  std::vector<sim::DiscoveryDatagram> answers(count, datagram("QEL_VARDEK_THERE"));
  answers.push_back(datagram(REPLY, 300ms));
  return answers;
}

const std::string FOUND = "VARDEK at 127.0.0.1, found at ";
const std::string NO_ANSWER = "No answer to the probe on UDP port {port} within 0.6 s";

const DiscoveryRow DISCOVERY_ROWS[] = {
    {"flood_of_other_datagrams_then_the_reply",
     flood_then_reply(300),
     DiscoveryOutcome::Kind::online,
     FOUND,
     false,
     10.0},
    {"reply_in_a_datagram_longer_than_the_buffer",
     {datagram(REPLY + std::string(3000, ' '))},
     DiscoveryOutcome::Kind::not_found,
     NO_ANSWER + " (1 other datagram came, from 127.0.0.1)"},
    {"datagram_of_exactly_the_buffer",
     {datagram(REPLY + std::string(1024 - REPLY.size(), ' '))},
     DiscoveryOutcome::Kind::not_found,
     NO_ANSWER + " (1 other datagram came, from 127.0.0.1)"},
    {"reply_just_inside_the_window", {datagram(REPLY, 450ms)}, DiscoveryOutcome::Kind::online, FOUND},
    {"reply_just_outside_the_window", {datagram(REPLY, 800ms)}, DiscoveryOutcome::Kind::not_found, NO_ANSWER},
    {"two_devices_the_first_wins",
     {datagram(REPLY, 0ms, "127.0.0.2"), datagram(REPLY, 150ms, "127.0.0.1")},
     DiscoveryOutcome::Kind::online,
     "VARDEK at 127.0.0.2, found at ",
     true},
};

class FaultCatalogueDiscovery : public ::testing::TestWithParam<DiscoveryRow> {};

TEST_P(FaultCatalogueDiscovery, ShowsItsLineWithinTheRunsBound) {
  const DiscoveryRow& row = GetParam();
  const bool from_a_second_address =
      std::any_of(row.answers.begin(), row.answers.end(), [](const auto& answer) { return !answer.from_ip.empty(); });
  if (from_a_second_address && testing::running_under_wine()) GTEST_SKIP() << testing::WINE_BINDS_UDP_OTHERWISE;
  testing::RunningSim sim({.data_dir = {},
                           .bind_ip = row.all_addresses ? "0.0.0.0" : "127.0.0.1",
                           .http_port = 0,
                           .discovery_port = 0,
                           .receive_buffer = 0,
                           .log = {}});
  sim->set_discovery_answers(row.answers);

  const auto start = Clock::now();
  const DiscoveryOutcome outcome = discover({.timeout = row.window,
                                             .target = "127.0.0.1",
                                             .discovery_port = sim.discovery_port(),
                                             .http_port = sim.endpoint().port});
  const std::chrono::duration<double> took = Clock::now() - start;
  const std::string line = outcome.detail();
  RecordProperty("seconds", std::to_string(took.count()));
  RecordProperty("shown", line);
  std::printf("FAULT|%s|discovery|%.3f|%s\n", row.name, took.count(), line.c_str());

  EXPECT_EQ(outcome.kind, row.kind);
  std::string expected = row.line;
  if (const auto at = expected.find("{port}"); at != std::string::npos)
    expected.replace(at, 6, std::to_string(sim.discovery_port()));
  if (row.kind == DiscoveryOutcome::Kind::online) {
    EXPECT_EQ(line.substr(0, expected.size()), expected);
    EXPECT_EQ(line.size(), expected.size() + 8) << line;  // HH:MM:SS
  } else {
    EXPECT_EQ(line, expected);
    EXPECT_GE(took.count(), row.window);  // the whole window was listened through
  }
  EXPECT_LT(took.count(), row.window + PING_TIMEOUT + SLACK);
}

INSTANTIATE_TEST_SUITE_P(Datagrams, FaultCatalogueDiscovery, ::testing::ValuesIn(DISCOVERY_ROWS), testing::CaseName());

}  // namespace
}  // namespace qvg
