#include <windows.h>

#include <algorithm>
#include <utility>

#include "read_only_file.h"
#include "regular_file.h"
#include "system_message.h"

namespace qvg {
namespace {

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::string last_words() { return system_message(static_cast<int>(::GetLastError())); }

std::int64_t ticks(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32U) | time.dwLowDateTime);
}

ReadOnlyFile::State state_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32U) | info.nFileSizeLow,
          .written = ticks(info.ftLastWriteTime)};
}

}  // namespace

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path, Failure& failure) {
  if (holds_nul(path)) {
    failure = {.kind = Failure::Kind::cannot_open, .words = "the path holds a NUL byte"};
    return std::nullopt;
  }
  // The wide path as it is, so every name opens whatever the ANSI code page.
  // Others may go on writing, renaming or deleting it, as on Linux; the
  // upload notices a change of size. A folder opens only with backup
  // semantics, and is then refused as no regular file, as on Linux, rather
  // than failing as "Access denied".
  const HANDLE handle = ::CreateFileW(path.c_str(),
                                      GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr,
                                      OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS,
                                      nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    failure = {.kind = Failure::Kind::cannot_open, .words = last_words()};
    return std::nullopt;
  }
  ReadOnlyFile file(reinterpret_cast<std::intptr_t>(handle));
  // A pipe or a device under a file's name is no file to upload.
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    failure = {.kind = Failure::Kind::not_regular, .words = {}};
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) {
    failure = {.kind = Failure::Kind::cannot_read, .words = last_words()};
    return std::nullopt;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    failure = {.kind = Failure::Kind::not_regular, .words = {}};
    return std::nullopt;
  }
  file._opened = state_of(info);
  return file;
}

void ReadOnlyFile::close() {
  if (_handle != NO_FILE) ::CloseHandle(handle_of(std::exchange(_handle, NO_FILE)));
}

std::optional<ReadOnlyFile::State> ReadOnlyFile::current(std::string& words) const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle_of(_handle), &info)) {
    words = last_words();
    return std::nullopt;
  }
  return state_of(info);
}

std::ptrdiff_t ReadOnlyFile::read_at(char* data, std::size_t size, std::uint64_t offset, std::string& words) const {
  // A synchronous read at the offset the OVERLAPPED names: the 64-bit
  // offset of every piece, as pread's on Linux.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32U);
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1U << 30U));
  DWORD got = 0;
  const int injected = injected_read_failure();
  if (injected != 0) ::SetLastError(static_cast<DWORD>(injected));
  if (injected != 0 || !::ReadFile(handle_of(_handle), data, want, &got, &at)) {
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    words = last_words();
    return -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

}  // namespace qvg
