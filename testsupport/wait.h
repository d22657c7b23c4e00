#pragma once
// Waiting in tests: every wait has a deadline, and running out of it fails.

#include <chrono>
#include <functional>

namespace qvg::testing {

// Polls `done` until it holds or `deadline` has passed; returns whether it
// held. Between polls it runs the event pump, if one is set.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(10));

// What waits run between polls: the widget tests' main processes Qt's
// events there, so a test can wait for something the GUI thread does.
void set_event_pump(std::function<void()> pump);

}  // namespace qvg::testing
