#include "resolver.h"
#include "sockets.h"

#ifndef _WIN32
#include <netdb.h>
#endif

namespace qvg::net {

bool resolve_ipv4(const std::string& name, in_addr& address, std::string& error) {
  if (!detail::resolver_ready(error)) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // On Windows the narrow call reads the name in the ANSI code page; a host
  // name is ASCII (or punycode) in practice, and one that is not simply
  // fails there.
  const int status = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (status != 0) {
    error = detail::resolver_message(status);
    return false;
  }
  bool got = false;
  for (const addrinfo* entry = found; entry != nullptr && !got; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
    address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
    got = true;
  }
  ::freeaddrinfo(found);
  if (!got) error = "no IPv4 address";
  return got;
}

}  // namespace qvg::net
