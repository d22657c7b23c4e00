#include "unique_fd.h"

#include <unistd.h>

namespace qvg {

UniqueFd::~UniqueFd() { close(); }

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    close();
    _fd = std::exchange(other._fd, -1);
  }
  return *this;
}

bool UniqueFd::close() {
  if (_fd < 0) return true;
  // Linux releases the descriptor even when close() reports an error, so
  // it must not be retried.
  const int result = ::close(std::exchange(_fd, -1));
  return result == 0;
}

}  // namespace qvg
