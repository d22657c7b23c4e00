#include "read_only_file.h"

#include <utility>

namespace qvg {

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : _handle(std::exchange(other._handle, NO_FILE)), _opened(other._opened) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    close();
    _handle = std::exchange(other._handle, NO_FILE);
    _opened = other._opened;
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() { close(); }

}  // namespace qvg
