#pragma once
// A table case's description as the name GoogleTest gives its test:
// letters, digits and underscores only.

#include <cctype>
#include <string>

namespace qvg::testing {

inline std::string test_name(std::string description) {
  for (char& c : description) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return description;
}

}  // namespace qvg::testing
