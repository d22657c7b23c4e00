#pragma once
// Owns one POSIX file descriptor (a socket or a file) and closes it once.

#include <utility>

namespace qvg {

class UniqueFd final {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : _fd(fd) {}
  ~UniqueFd();

  UniqueFd(UniqueFd&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return _fd; }
  explicit operator bool() const { return _fd >= 0; }

  // Closes now and says whether that worked; the descriptor is gone either way.
  bool close();

 private:
  int _fd = -1;
};

}  // namespace qvg
