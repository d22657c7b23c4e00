#pragma once
// What the host name lookup (resolve_ipv4.cpp) asks of the system, one file
// per platform beside the sockets (sockets_unix.cpp, sockets_win.cpp).
// Internal to this library.

#include <string>

namespace qvg::net::detail {

// Whether the resolver can be called; false with the system's words in
// `error` (Winsock could not be started).
bool resolver_ready(std::string& error);

// The words for a failed getaddrinfo's `status`, read at once after it.
std::string resolver_message(int status);

}  // namespace qvg::net::detail
