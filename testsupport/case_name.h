#pragma once
// What a table of cases needs of GoogleTest: a case's name as its test's
// name, and as what a failure prints of the case. A case has a `name` made
// of letters, digits and underscores, or a `what` in words, whose test name
// test_name.h makes of it.
//
//   INSTANTIATE_TEST_SUITE_P(Answers, Reading, ::testing::ValuesIn(cases), testing::CaseName());
//
// and, once in the namespace that holds the case structs,
//
//   using testing::PrintTo;
//
// which GoogleTest's printer then finds beside the structs.

#include <concepts>
#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "test_name.h"

namespace qvg::testing {

template <typename Case>
concept NamedCase = requires(const Case& c) {
  { c.name } -> std::convertible_to<std::string_view>;
};

template <typename Case>
concept DescribedCase = !NamedCase<Case> && requires(const Case& c) {
  { c.what } -> std::convertible_to<std::string_view>;
};

// A case of a function from text to text: what goes in, what comes out.
struct TextCase {
  const char* name;
  std::string in;
  std::string out;
};

struct CaseName {
  template <NamedCase Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return std::string(std::string_view(info.param.name));
  }
  template <DescribedCase Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return test_name(std::string(std::string_view(info.param.what)));
  }
};

template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* out) {
  *out << std::string_view(c.name);
}

template <DescribedCase Case>
void PrintTo(const Case& c, std::ostream* out) {
  *out << std::string_view(c.what);
}

}  // namespace qvg::testing
