#pragma once
// Waiting in tests: every wait has a deadline, and running out of it fails.

#include <chrono>
#include <functional>

namespace qvg::testing {

// Polls `done` until it holds or `deadline` has passed; returns whether it
// held. With a QCoreApplication present, events are processed meanwhile.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds deadline = std::chrono::seconds(10));

}  // namespace qvg::testing
