/*
 * Moves an open file's handle from one object to another so that a single owner closes it, and
 * holds the process-wide read error that tests inject.
 */
#include "read_only_file.h"

#include <atomic>
#include <utility>

namespace qvg {
namespace {

std::atomic<int> read_failure{0};

}  // namespace

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : _handle(std::exchange(other._handle, NO_FILE)), _opened(other._opened) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    // The file held until now is closed first, or its handle would leak.
    close();
    _handle = std::exchange(other._handle, NO_FILE);
    _opened = other._opened;
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() { close(); }

void ReadOnlyFile::fail_reads_for_tests(int error) { read_failure = error; }

int ReadOnlyFile::injected_read_failure() { return read_failure; }

}  // namespace qvg
