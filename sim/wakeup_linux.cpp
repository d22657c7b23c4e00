/*
 * Backs the wakeup with an eventfd whose counter starts at zero; raise() adds one, and since
 * nothing here reads it back, the descriptor stays readable.
 */
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "system_message.h"
#include "wakeup.h"

namespace qvg::sim::detail {

bool Wakeup::open(std::string& error) {
  net::UniqueSocket event(::eventfd(0, EFD_CLOEXEC));
  if (!event) {
    error = "cannot create an event: " + system_message(errno);
    return false;
  }
  _readable = std::move(event);
  return true;
}

void Wakeup::raise() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t woke = ::write(_readable.get(), &one, sizeof one);
}

}  // namespace qvg::sim::detail
