#pragma once
// A session bus of the test's own: a dbus-daemon started on first use, with
// no services it could start by itself, listening in a scratch folder. Its
// address is in DBUS_SESSION_BUS_ADDRESS from then on, for the whole process;
// the daemon ends with the process.

#include <string>

namespace qvg::testing {

// The bus's address; starts the daemon the first time. Fails the calling
// test (and returns an empty address) when it can't be started.
std::string private_session_bus();

}  // namespace qvg::testing
