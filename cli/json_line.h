#pragma once
// One JSON object on one line, built member by member: what --json writes
// for each event. Text members are written as valid UTF-8 whatever they
// hold: a byte that begins no valid character becomes U+FFFD.

#include <cstdint>
#include <string>
#include <string_view>

namespace qvg::cli {

class JsonLine final {
 public:
  JsonLine& text(std::string_view name, std::string_view value);
  JsonLine& number(std::string_view name, std::uint64_t value);
  JsonLine& number(std::string_view name, double value);
  JsonLine& boolean(std::string_view name, bool value);
  JsonLine& null(std::string_view name);
  // The object, closed, with a line break after it.
  std::string line() const;

 private:
  void _name(std::string_view name);
  std::string _members;
};

// `value` as a JSON string, quotes included.
std::string json_string(std::string_view value);

}  // namespace qvg::cli
