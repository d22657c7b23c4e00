#pragma once
// Absolute paths whose hand-over message (without a token) is exactly a
// given number of bytes long, for the tests of the message's bound.

#include <cstddef>
#include <string>
#include <vector>

namespace qvg::testing {

inline std::vector<std::string> paths_of_a_message(std::size_t bytes) {
  constexpr std::size_t LENGTH = 4000;  // each path's bytes but the last's, NUL not counted
  const std::size_t count = bytes / (LENGTH + 1) + 1;
  const std::size_t header = ("QVG-FILES 1 " + std::to_string(count) + "\n").size();
  std::vector<std::string> paths(count - 1, "/" + std::string(LENGTH - 1, 'x'));
  // What is left is the last path's, with its NUL.
  const std::size_t last = bytes - header - (count - 1) * (LENGTH + 1) - 1;
  paths.push_back("/" + std::string(last - 1, 'y'));
  return paths;
}

}  // namespace qvg::testing
