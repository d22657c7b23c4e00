// Discovery of a host the user named: no probe, only the ping of that
// host's address, with the ping's bound and the status tooltip's words.

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <system_error>

#include "case_name.h"
#include "discovery.h"
#include "refusing_port.h"
#include "running_sim.h"
#include "start_worker.h"

namespace qvg {
namespace {

using testing::PrintTo;

using Kind = DiscoveryOutcome::Kind;
using Step = DiscoveryOutcome::Step;

struct NamedCase {
  const char* name;
  std::string host;
  bool refusing;  // the ping goes to a port that refuses
  Kind kind;
  Step step;
  std::string detail_begins;
};

class NamedHost : public ::testing::TestWithParam<NamedCase> {};

TEST_P(NamedHost, PingsTheNamedHostAndNeverProbes) {
  const NamedCase& c = GetParam();
  testing::RunningSim sim;
  testing::RefusingPort closed;
  // The device ignores every probe: only the ping can find it.
  sim->set_discovery_answers({});
  DiscoveryOptions options;
  options.target = "127.0.0.1";
  options.discovery_port = sim.discovery_port();
  options.http_port = c.refusing ? closed.port() : sim.endpoint().port;
  options.named_host = c.host;
  const auto began = std::chrono::steady_clock::now();
  const DiscoveryOutcome outcome = discover(options);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  EXPECT_EQ(outcome.kind, c.kind) << outcome.detail();
  EXPECT_EQ(outcome.step, c.step) << outcome.detail();
  EXPECT_EQ(outcome.detail().substr(0, c.detail_begins.size()), c.detail_begins) << outcome.detail();
  EXPECT_NE(outcome.detail().find("named on the command line"), std::string::npos) << outcome.detail();
  EXPECT_EQ(outcome.named_host, c.host);
  EXPECT_TRUE(sim->probes().empty());
  EXPECT_EQ(outcome.ip, c.kind == Kind::online ? "127.0.0.1" : "");
  // The lookup's and the ping's bounds, with room for a loaded machine.
  EXPECT_LT(took, NAME_LOOKUP_TIMEOUT + 2 * PING_TIMEOUT + 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    NamedHost,
    ::testing::Values(NamedCase{"address",
                                "127.0.0.1",
                                false,
                                Kind::online,
                                Step::found,
                                "VARDEK at 127.0.0.1, named on the command line, found at "},
                      // From the hosts file: the name is told beside its address.
                      NamedCase{"host_name",
                                "localhost",
                                false,
                                Kind::online,
                                Step::found,
                                "VARDEK at 127.0.0.1, named on the command line as localhost, found at "},
                      NamedCase{"refusing",
                                "127.0.0.1",
                                true,
                                Kind::not_found,
                                Step::named_no_answer,
                                "No answer from 127.0.0.1, named on the command line: "},
                      // The reserved top-level name never resolves.
                      NamedCase{"unresolved",
                                "no-such-vardek.invalid",
                                false,
                                Kind::not_found,
                                Step::name_unresolved,
                                "Cannot find the address of no-such-vardek.invalid, named on the command line: "}),
    testing::CaseName());

// A host name is looked up on a thread of its own; when the system refuses
// that thread, the run ends as one that never started, and nothing is pinged.
TEST(NamedHostLookup, ARefusedThreadIsTheDiscoverysStartFailure) {
  DiscoveryOptions options;
  options.named_host = "localhost";
  int pinged = 0;
  fail_next_worker_start_for_tests(std::errc::resource_unavailable_try_again);
  const DiscoveryOutcome outcome = discover(options, [&pinged](const std::string&, std::string&) {
    ++pinged;
    return true;
  });

  EXPECT_EQ(outcome.kind, Kind::discovery_error) << outcome.detail();
  EXPECT_EQ(outcome.step, Step::start_worker) << outcome.detail();
  EXPECT_EQ(outcome.reason, std::make_error_code(std::errc::resource_unavailable_try_again).message());
  EXPECT_EQ(outcome.detail().rfind("Cannot start the discovery: ", 0), 0U) << outcome.detail();
  EXPECT_EQ(outcome.named_host, "localhost");
  EXPECT_EQ(pinged, 0);
}

// An address needs no lookup, so no thread: a refused one changes nothing.
TEST(NamedHostLookup, AnAddressNeedsNoThread) {
  DiscoveryOptions options;
  options.named_host = "127.0.0.1";
  fail_next_worker_start_for_tests(std::errc::resource_unavailable_try_again);
  const DiscoveryOutcome outcome = discover(options, [](const std::string&, std::string&) { return true; });
  EXPECT_EQ(outcome.kind, Kind::online) << outcome.detail();
  EXPECT_EQ(outcome.ip, "127.0.0.1");
}

}  // namespace
}  // namespace qvg
