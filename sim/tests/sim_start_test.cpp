// Starting the simulated device where it cannot start: the start fails at
// once, says why, and leaves no socket or thread behind, so that a test
// with a device that could not start fails instead of hanging. A thread the
// system refuses is one more such obstacle.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "case_name.h"
#include "joined_thread.h"
#include "sim_device.h"
#include "refusing_port.h"
#include "running_sim.h"
#include "scratch_dir.h"
#include "open_handles.h"
#include "sockets.h"
#include "system_message.h"
#include "threads.h"
#include "wine.h"

namespace qvg {
namespace {

enum class Taken { nothing, http_port, discovery_port };

struct StartCase {
  const char* name;
  std::string bind_ip;
  Taken taken;
  bool with_data_dir;
  // "{port}" stands for the taken port, "{in use}" and "{not here}" for
  // the system's words for an address in use and one not of this machine,
  // "{refused}" for its words for a thread it cannot give.
  std::string error;
  bool not_this_machine = false;  // `bind_ip` is none of this machine's addresses
  // Which of the device's thread starts the system refuses, in the order
  // the start makes them (the HTTP server's, then discovery's); none if -1.
  int refused_thread = -1;
};

void replace(std::string& text, std::string_view mark, const std::string& by) {
  if (const auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), by);
}

// Test names and failure output show the case by its name.
using testing::PrintTo;

class SimStartFails : public ::testing::TestWithParam<StartCase> {};

TEST_P(SimStartFails, AtOnceSayingWhyAndLeavesNothingOpen) {
  const StartCase& c = GetParam();
  if (c.not_this_machine && testing::running_under_wine()) GTEST_SKIP() << testing::WINE_BINDS_UDP_OTHERWISE;
  const testing::ScratchDir folder;
  // Bound without listening: the device's bind fails all the same.
  const testing::RefusingPort taken_tcp;
  const testing::HeldPort taken_udp(SOCK_DGRAM);
  sim::SimConfig config;
  config.bind_ip = c.bind_ip;
  if (c.with_data_dir) config.data_dir = folder.path() / "data";
  std::string expected = c.error;
  if (c.taken == Taken::http_port) config.http_port = taken_tcp.port();
  if (c.taken == Taken::discovery_port) config.discovery_port = taken_udp.port();
  const std::uint16_t taken = c.taken == Taken::http_port ? taken_tcp.port() : taken_udp.port();
  replace(expected, "{port}", std::to_string(taken));
  replace(expected, "{in use}", system_message(net::ADDRESS_IN_USE));
  replace(expected, "{not here}", system_message(net::ADDRESS_NOT_AVAILABLE));
  const std::errc refused = std::errc::resource_unavailable_try_again;
  replace(expected, "{refused}", std::make_error_code(refused).message());
  sim::SimDevice device(config);
  const std::size_t threads = testing::baseline_thread_count();
  const std::size_t descriptors = testing::open_handle_count();
  if (c.refused_thread >= 0) fail_joined_thread_start_for_tests(refused, static_cast<unsigned>(c.refused_thread));

  std::string error;
  const bool started = device.start(error);

  EXPECT_FALSE(started);
  EXPECT_EQ(error, expected);
  // What the start opened is closed again before it returned.
  EXPECT_EQ(testing::open_handle_count(), descriptors);
  EXPECT_TRUE(testing::threads_back_to(threads)) << testing::thread_count() << " threads, " << threads << " before";
  EXPECT_EQ(device.http_port(), 0);
  EXPECT_EQ(device.discovery_port(), 0);
  device.stop();
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles,
    SimStartFails,
    ::testing::Values(
        StartCase{"http_port_taken",
                  "127.0.0.1",
                  Taken::http_port,
                  true,
                  "cannot open the HTTP port 127.0.0.1:{port}: {in use}"},
        StartCase{"discovery_port_taken",
                  "127.0.0.1",
                  Taken::discovery_port,
                  true,
                  "cannot open the discovery port 127.0.0.1:{port}: {in use}"},
        StartCase{"not_an_address", "127.0.0.256", Taken::nothing, true, "\"127.0.0.256\" is not an IPv4 address"},
        // TEST-NET-1: never an address of this machine.
        StartCase{"not_this_machines_address",
                  "192.0.2.1",
                  Taken::nothing,
                  true,
                  "cannot open the discovery port 192.0.2.1:0: {not here}",
                  true},
        StartCase{"no_data_dir", "127.0.0.1", Taken::nothing, false, "no data directory given"},
        StartCase{"http_server_thread_refused",
                  "127.0.0.1",
                  Taken::nothing,
                  true,
                  "cannot start the HTTP server: {refused}",
                  false,
                  0},
        StartCase{"discovery_thread_refused",
                  "127.0.0.1",
                  Taken::nothing,
                  true,
                  "cannot start answering discovery: {refused}",
                  false,
                  1}),
    testing::CaseName());

}  // namespace
}  // namespace qvg
