// The streamed upload's progress: how many of the file's bytes have gone,
// told as the body is read, never more than the file and never backwards.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "device_client.h"
#include "running_sim.h"
#include "scratch_dir.h"

namespace qvg {
namespace {

class UploadProgress : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(UploadProgress, CountsTheFileBytesUpToTheSize) {
  const std::int64_t size = GetParam();
  testing::ScratchDir dir;
  testing::RunningSim sim;
  const auto file = dir.make_file("p.flac", size);
  std::vector<std::uint64_t> told;
  std::uint64_t told_size = 0;
  const CallResult result =
      upload_file(sim.endpoint(), file, "p.flac", UPLOAD_TIMEOUT, [&](std::uint64_t sent, std::uint64_t total) {
        told.push_back(sent);
        told_size = total;
      });
  ASSERT_TRUE(result.ok()) << result.message << result.body;
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told_size, static_cast<std::uint64_t>(size));
  EXPECT_EQ(told.front(), 0U);
  EXPECT_EQ(told.back(), static_cast<std::uint64_t>(size));
  for (std::size_t i = 1; i < told.size(); ++i) ASSERT_LE(told[i - 1], told[i]) << "at " << i;
  // A large file is told in many steps, not only at its ends.
  if (size > 8 << 20) {
    EXPECT_GT(told.size(), 8U);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, UploadProgress, ::testing::Values(0, 1, 65536, std::int64_t{24} << 20));

}  // namespace
}  // namespace qvg
