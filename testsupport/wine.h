#pragma once
// Whether this Windows program runs under Wine, for the few tests whose
// subject Wine's sockets treat otherwise than Windows does; each says how
// where it asks. Never on Linux (wine_unix.cpp); on Windows, Wine's ntdll
// names its version (wine_win.cpp).

#include <string_view>

namespace qvg::testing {

bool running_under_wine();

// Why a test is skipped under Wine, for GTEST_SKIP.
inline constexpr std::string_view WINE_BINDS_UDP_OTHERWISE =
    "Wine binds a UDP socket to a local address as to every address, so its datagrams leave from the "
    "address the route picks (127.0.0.1) and a bind to an address that is not this machine's succeeds; "
    "Windows and Linux keep the address bound";
inline constexpr std::string_view WINE_CLOSES_WITHOUT_RESET =
    "Wine ends a connection whose socket lingers for 0 s with a FIN, where Windows and Linux send a reset";

}  // namespace qvg::testing
