/*
 * Turns the result of an update or restart command into one line of text for the user. An error
 * answer gives the command's own prefix and the answer's body, while a failed request gives the
 * same shared prefix and the client's message for both commands. Only update_failure_text has a
 * case without text, which update_outcome_text fills in.
 */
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

}  // namespace

std::optional<std::string> update_failure_text(const CallResult& result) {
  switch (result.kind) {
    case CallResult::Kind::success:
      return std::nullopt;
    case CallResult::Kind::error_answer:
      return joined(UPDATE_ERROR_PREFIX, result.body);
    case CallResult::Kind::request_failure:
      // Leaves the switch for the return below, which also covers a value outside the enumerators.
      break;
  }
  return joined(FAILURE_PREFIX, result.message);
}

std::string restart_outcome_text(const CallResult& result) {
  switch (result.kind) {
    case CallResult::Kind::success:
      return std::string(RESTART_SENT);
    case CallResult::Kind::error_answer:
      return joined(RESTART_ERROR_PREFIX, result.body);
    case CallResult::Kind::request_failure:
      break;
  }
  return joined(FAILURE_PREFIX, result.message);
}

std::string update_outcome_text(const CallResult& result) {
  return update_failure_text(result).value_or(std::string(UPDATE_SENT));
}

}  // namespace qvg
