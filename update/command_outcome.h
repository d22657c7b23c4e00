#pragma once
// The info-line texts for the outcomes of the update and restart commands.

#include <optional>
#include <string>
#include <string_view>

#include "device_client.h"

namespace qvg {

inline constexpr std::string_view UPDATE_ERROR_PREFIX = "Update error: ";
inline constexpr std::string_view RESTART_ERROR_PREFIX = "Restart error: ";
inline constexpr std::string_view RESTART_SENT = "Restart command sent.";
// Where no staged display follows the success (the commands without a
// window).
inline constexpr std::string_view UPDATE_SENT = "Update command sent.";

// No text for a success: the staged display follows instead.
std::optional<std::string> update_failure_text(const CallResult& result);

std::string restart_outcome_text(const CallResult& result);
// The update command's outcome in one line: UPDATE_SENT for a success.
std::string update_outcome_text(const CallResult& result);

}  // namespace qvg
