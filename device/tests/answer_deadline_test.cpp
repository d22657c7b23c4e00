// The answer's deadline: a device that sends its answer a byte at a time,
// each wait short, ends every one of the four calls at its time-out counted
// from the sent request, in the status line, the headers or the body; an
// answer that is slow but complete in time is still taken.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>

#include "device_client.h"
#include "files.h"
#include "scratch_dir.h"
#include "trickling_server.h"

namespace qvg {
namespace {

using Kind = CallResult::Kind;
using std::chrono::milliseconds;

struct DeadlineCall {
  const char* name;
  CallResult (*run)(const Endpoint&, const std::filesystem::path& file, double timeout);
};

// Test names and failure output show the case by its name.
void PrintTo(const DeadlineCall& c, std::ostream* out) { *out << c.name; }

const DeadlineCall CALLS[] = {
    {"ping", [](const Endpoint& e, const std::filesystem::path&, double t) { return ping(e, t); }},
    {"upload", [](const Endpoint& e, const std::filesystem::path& f, double t) { return upload_file(e, f, "a.mp3", t); }},
    {"update", [](const Endpoint& e, const std::filesystem::path&, double t) { return update_command(e, t); }},
    {"restart", [](const Endpoint& e, const std::filesystem::path&, double t) { return restart_command(e, t); }},
};

const std::string OK_BODY = R"({"status": "ok"})";
const std::string OK_ANSWER = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(OK_BODY.size()) + "\r\n\r\n" + OK_BODY;

struct Trickle {
  const char* name;
  testing::TricklingServer::Options answer;
  double timeout;  // short, so the table stays fast; each byte's wait is far shorter still
  Kind kind;
  const char* message_end;  // after "127.0.0.1:PORT"; failures only
};

// Test names and failure output show the case by its name.
void PrintTo(const Trickle& c, std::ostream* out) { *out << c.name; }

const Trickle TRICKLES[] = {
    // 60 bytes at 100 ms: the status line is not even through at the deadline.
    {"whole_answer", {.at_once = {}, .trickled = OK_ANSWER, .interval = milliseconds(100), .endless = false},
     0.6, Kind::request_failure, " did not finish its answer within 0.6 s"},
    {"headers_without_end",
     {.at_once = "HTTP/1.1 200 OK\r\n", .trickled = {}, .interval = milliseconds(100), .endless = true},
     0.6, Kind::request_failure, " did not finish its answer within 0.6 s"},
    // The head at once, the body without end (read until the connection
    // closes, which it never does).
    {"endless_body",
     {.at_once = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{",
      .trickled = {},
      .interval = milliseconds(100),
      .endless = true},
     0.6, Kind::request_failure, " did not finish its answer within 0.6 s"},
    // Every byte on its own, 60 waits done in about 0.35 s.
    {"in_time", {.at_once = {}, .trickled = OK_ANSWER, .interval = milliseconds(5), .endless = false}, 2.0,
     Kind::success, ""},
};

class AnswerDeadline : public ::testing::TestWithParam<std::tuple<DeadlineCall, Trickle>> {
 protected:
  testing::ScratchDir _local;
};

TEST_P(AnswerDeadline, EndsTheCallAtItsTimeOut) {
  const auto& [call, trickle] = GetParam();
  const testing::TricklingServer device(trickle.answer);
  const auto file = _local.path() / "a.mp3";
  testing::write_file(file, "some audio");
  const auto start = std::chrono::steady_clock::now();

  const CallResult result = call.run(device.endpoint(), file, trickle.timeout);

  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  RecordProperty("seconds", std::to_string(took.count()));
  EXPECT_EQ(result.kind, trickle.kind) << result.message;
  if (trickle.kind == Kind::request_failure) {
    EXPECT_EQ(result.message, "127.0.0.1:" + std::to_string(device.endpoint().port) + trickle.message_end);
    EXPECT_GE(took.count(), trickle.timeout);  // never before its time-out
  } else {
    EXPECT_EQ(result.body, OK_BODY);
  }
  EXPECT_LT(took.count(), trickle.timeout + 2.0);
  EXPECT_EQ(device.requests(), 1);
}

INSTANTIATE_TEST_SUITE_P(Calls, AnswerDeadline,
                         ::testing::Combine(::testing::ValuesIn(CALLS), ::testing::ValuesIn(TRICKLES)),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param).name;
                         });

}  // namespace
}  // namespace qvg
