#pragma once
// What a table of cases with a `name` member needs of GoogleTest: the name
// as its test's name, and as what a failure prints of the case.
//
//   INSTANTIATE_TEST_SUITE_P(Answers, Reading, ::testing::ValuesIn(cases), testing::CaseName());
//
// and, once in the namespace that holds the case structs,
//
//   using testing::PrintTo;
//
// which GoogleTest's printer then finds beside the structs. A name is made
// of letters, digits and underscores already; test_name.h makes one of a
// description.

#include <concepts>
#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace qvg::testing {

template <typename Case>
concept NamedCase = requires(const Case& c) {
  { c.name } -> std::convertible_to<std::string_view>;
};

struct CaseName {
  template <NamedCase Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return std::string(std::string_view(info.param.name));
  }
};

template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* out) {
  *out << std::string_view(c.name);
}

}  // namespace qvg::testing
