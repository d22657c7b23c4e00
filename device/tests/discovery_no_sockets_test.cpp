// Discovery when the process may open no more files, which Linux's resource
// limits can make happen on purpose (Windows has no such limit per process).

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "discovery.h"
#include "protocol.h"

namespace qvg {
namespace {

using Kind = DiscoveryOutcome::Kind;
using Step = DiscoveryOutcome::Step;

// No socket to be had: the process may open no more files.
TEST(DiscoveryWithoutSockets, IsADiscoveryErrorInTheSystemsWords) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit none = saved;
  none.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);

  const DiscoveryOutcome outcome =
      discover({.timeout = 0.5, .target = "127.0.0.1", .discovery_port = 9, .http_port = HTTP_PORT});

  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(outcome.kind, Kind::discovery_error);
  EXPECT_EQ(outcome.step, Step::open_socket);
  EXPECT_EQ(outcome.detail(), "Cannot open the discovery socket: Too many open files");
}

}  // namespace
}  // namespace qvg
