#include "command_outcome.h"

namespace qvg {

namespace {

std::string joined(std::string_view prefix, const std::string& rest) {
  std::string text;
  text.reserve(prefix.size() + rest.size());
  text.append(prefix);
  text.append(rest);
  return text;
}

// What a command's failure says: the device's answer after the command's
// own prefix, or the request's failure; none on success.
std::optional<std::string> failure_text(const CallResult& result, std::string_view error_prefix) {
  switch (result.kind) {
    case CallResult::Kind::success:
      return std::nullopt;
    case CallResult::Kind::error_answer:
      return joined(error_prefix, result.body);
    case CallResult::Kind::request_failure:
      break;
  }
  return joined(FAILURE_PREFIX, result.message);
}

}  // namespace

std::optional<std::string> update_failure_text(const CallResult& result) {
  return failure_text(result, UPDATE_ERROR_PREFIX);
}

std::string restart_outcome_text(const CallResult& result) {
  return failure_text(result, RESTART_ERROR_PREFIX).value_or(std::string(RESTART_SENT));
}

std::string update_outcome_text(const CallResult& result) {
  return update_failure_text(result).value_or(std::string(UPDATE_SENT));
}

}  // namespace qvg
