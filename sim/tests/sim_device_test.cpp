// The simulated device itself, where the device link's tests rely on it:
// it keeps uploads inside its data folder, takes the form's parts in either
// order, and stops promptly whatever its connections are doing.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <latch>
#include <string>
#include <vector>

#include "case_name.h"
#include "device_client.h"
#include "files.h"
#include "running_sim.h"
#include "scratch_dir.h"
#include "sockets.h"
#include "wait.h"

namespace qvg {
namespace {

// Sends the items in the order given, as one form on a connection of its own. The read timeout
// makes a device that never answers end in a failed result instead of a hang, so callers assert
// the result before they read its status.
httplib::Result post_form(const Endpoint& device, const httplib::MultipartFormDataItems& items) {
  httplib::Client client(device.ip, device.port);
  client.set_read_timeout(std::chrono::seconds(5));
  return client.Post(std::string(UPLOAD_PATH), items);
}

// A case spoils either the folder or the file name and keeps the other usable, so a refusal can be
// pinned on the spoilt one.
struct PlaceCase {
  const char* name;
  std::string dest;
  std::string file_name;
};

// Test names and failure output show the case by its name.
using testing::PrintTo;

class SimRefusesPlace : public ::testing::TestWithParam<PlaceCase> {
 protected:
  // GoogleTest builds the fixture anew for each case, so no case sees another's device.
  testing::RunningSim sim;
};

TEST_P(SimRefusesPlace, ThatWouldLeaveItsDataFolder) {
  const PlaceCase& c = GetParam();

  // The empty file name makes "dest" a plain field; the part with a file name counts as a file.
  const auto result = post_form(
      sim.endpoint(), {{"dest", c.dest, "", ""}, {"file", "payload", c.file_name, "application/octet-stream"}});

  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, 400);
  // The client's own classifier must also read the answer as an error the device reported.
  EXPECT_EQ(classify_answer(result->status, result->body).kind, CallResult::Kind::error_answer);
  // Nothing was kept, inside the data folder or beside it.
  const auto folder = sim.data_dir();
  // The walk starts one level up because a climbing name would land there: "../../a.mp3" under
  // hdd_tracks resolves to a.mp3 beside the data folder. Leftover directories are tolerated,
  // regular files are not.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.parent_path())) {
    EXPECT_FALSE(entry.is_regular_file()) << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(Places,
                         SimRefusesPlace,
                         ::testing::Values(PlaceCase{"dest_parent", "..", "a.mp3"},
                                           PlaceCase{"dest_climbing", "../outside", "a.mp3"},
                                           PlaceCase{"dest_absolute", "/tmp", "a.mp3"},
                                           PlaceCase{"dest_nested", "hdd_tracks/deeper", "a.mp3"},
                                           PlaceCase{"dest_empty", "", "a.mp3"},
                                           PlaceCase{"dest_dot", ".", "a.mp3"},
                                           PlaceCase{"name_parent", "hdd_tracks", ".."},
                                           PlaceCase{"name_climbing", "hdd_tracks", "../../a.mp3"},
                                           PlaceCase{"name_absolute", "hdd_tracks", "/tmp/a.mp3"},
                                           PlaceCase{"name_with_separator", "hdd_tracks", "sub/a.mp3"}),
                         testing::CaseName());

TEST(SimUpload, TakesTheFileBeforeTheFolderAsCurlSendsIt) {
  testing::RunningSim sim;

  // With the file first, its bytes arrive before the device knows the folder, so they must be held
  // somewhere until "dest" follows.
  const auto result = post_form(sim.endpoint(), {{"file", "first", "a.mp3", "audio/mpeg"}, {"dest", "box", "", ""}});

  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(testing::read_file(sim.data_dir() / "box" / "a.mp3"), "first");
  const auto requests = sim->requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_TRUE(requests[0].complete);
  EXPECT_EQ(requests[0].dest, "box");
  ASSERT_EQ(requests[0].files.size(), 1U);
  EXPECT_EQ(requests[0].files[0].content_type, "audio/mpeg");
  EXPECT_EQ(requests[0].files[0].stored, sim.data_dir() / "box" / "a.mp3");
}

// A fresh device's first requests all at once, forms among them. Under the
// thread sanitizer this is where the HTTP library's form reader, built
// without it, would look as if it raced with itself (see the device's start).
TEST(SimStart, ServesItsFirstRequestsAtOnce) {
  testing::RunningSim sim;
  testing::ScratchDir local;
  const auto file = local.path() / "a.wav";
  testing::write_file(file, "abc");
  constexpr int CLIENTS = 8;
  // Holds each client thread until all eight have arrived, so that the requests go out together
  // and not in the order the threads were started.
  std::latch together(CLIENTS);
  std::vector<std::future<CallResult>> calls;
  for (int i = 0; i < CLIENTS; ++i) {
    // The launch policy matters: a deferred call would run only inside get() and wait at the latch
    // for seven others that had not started. The loop counter is captured by value because it
    // changes while the threads run.
    calls.push_back(std::async(std::launch::async, [&, i] {
      together.arrive_and_wait();
      // Even numbers upload f0, f2, f4 and f6.wav, under distinct names so that no upload replaces
      // another; odd numbers ping.
      return i % 2 == 0 ? upload_file(sim.endpoint(), file, "f" + std::to_string(i) + ".wav", 10.0)
                        : ping(sim.endpoint(), 10.0);
    }));
  }
  for (auto& call : calls) {
    const CallResult result = call.get();
    EXPECT_TRUE(result.ok()) << result.message << result.body;
  }
  const auto uploads = sim.uploads();
  ASSERT_EQ(uploads.size(), static_cast<std::size_t>(CLIENTS / 2));
  for (const auto& upload : uploads) EXPECT_TRUE(upload.complete);
}

TEST(SimStop, IsPromptWithAHeldAnswerAndAnIdleConnection) {
  testing::RunningSim sim;
  sim->set_behavior(PING_PATH,
                    {.mode = sim::EndpointBehavior::Mode::never_answer, .status = 200, .body = {}, .delay = {}});
  // The 30 seconds lie far beyond the one second allowed below, so the ping cannot end in time
  // through its own timeout.
  auto held = std::async(std::launch::async, [&] { return ping(sim.endpoint(), 30.0); });
  // Stopping before the device has noted the ping would not test a held answer.
  ASSERT_TRUE(qvg::testing::wait_until([&] { return sim->requests().size() == 1; }));
  // A client that connects and never sends a request.
  net::UniqueSocket idle(net::open(SOCK_STREAM));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(sim.endpoint().port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(idle.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Taken once both connections exist, so that only the stop is measured.
  const auto start = std::chrono::steady_clock::now();

  sim->stop();

  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took.count(), 1.0);
  const CallResult result = held.get();
  EXPECT_EQ(result.kind, CallResult::Kind::request_failure);
  // Tells a connection the device closed from other request failures, such as a timeout.
  EXPECT_NE(result.message.find("closed the connection"), std::string::npos) << result.message;
}

TEST(SimDiscovery, CountsOnlyTheExactProbe) {
  testing::RunningSim sim;
  net::UniqueSocket socket(net::open(SOCK_DGRAM));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(sim.discovery_port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Both wrong payloads go ahead of the exact one, so a device that reads in order has passed over
  // them by the time its reply comes, and the probe count can be checked without a further wait.
  for (const std::string& payload :
       {std::string(DISCOVERY_TOKEN) + "\n", std::string("QEL_VARDEK"), std::string(DISCOVERY_TOKEN)}) {
    ASSERT_EQ(net::send_to(socket.get(), payload.data(), payload.size(), address),
              static_cast<std::ptrdiff_t>(payload.size()));
  }
  std::string reply(64, '\0');
  // Without a time limit a missing reply would block the test forever; with it, the receive fails
  // and the assertion below reports it.
  net::set_time_out(socket.get(), SO_RCVTIMEO, std::chrono::seconds(5));
  const std::ptrdiff_t got = net::receive(socket.get(), reply.data(), reply.size());

  ASSERT_GT(got, 0);
  // Cut to the bytes received, as the zero padding would otherwise count in the comparison.
  reply.resize(static_cast<std::size_t>(got));
  EXPECT_EQ(reply, DISCOVERY_REPLY);
  EXPECT_EQ(sim->probes().size(), 1U);
}

}  // namespace
}  // namespace qvg
