/*
 * Makes what Windows can offer of the awkward files and answers with a reason for a test to skip
 * where it has none. Those refusals touch neither the disk nor their arguments. UnreadableFile
 * works through an open handle that shares nothing, FailingReadFile through a switch in
 * ReadOnlyFile that its constructor sets and its destructor clears.
 */
#include <windows.h>
#include <winioctl.h>

#include <fstream>
#include <stdexcept>

#include "read_only_file.h"
#include "special_files.h"
#include "system_message.h"

namespace qvg::testing {

bool name_storable(std::string_view name) {
  // The empty check comes first because back() needs a character.
  if (name.empty() || name == "." || name == ".." || name.back() == '.' || name.back() == ' ') return false;
  for (const char c : name) {
    // Bytes of a multi-byte UTF-8 character are 0x80 or more and pass; "a:b" is refused at its
    // colon.
    if (static_cast<unsigned char>(c) < 0x20U || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

std::optional<std::string> make_symlink(const std::filesystem::path&, const std::filesystem::path&) {
  return "MinGW's C++ library makes no symbolic links on Windows, where they also take a privilege";
}

void make_sparse_file(const std::filesystem::path& path, std::uint64_t size) {
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot make a file: " + system_message(static_cast<int>(::GetLastError())));
  // DeviceIoControl needs this count when it gets no OVERLAPPED. Its result is ignored: a file
  // system without sparse files still gets a file of the right size.
  DWORD returned = 0;
  ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(size);
  // The end of the file is set wherever the pointer stands, so the pointer moves first.
  const bool sized = ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
  // Read before CloseHandle, which may overwrite it.
  const DWORD error = ::GetLastError();
  ::CloseHandle(file);
  if (!sized) throw std::runtime_error("cannot size a file: " + system_message(static_cast<int>(error)));
}

std::string missing_file_words() { return system_message(ERROR_FILE_NOT_FOUND); }

std::optional<std::string> make_fifo(const std::filesystem::path&) {
  return "Windows' file systems have no FIFOs; its named pipes live apart from them";
}

bool fifos_exist() { return false; }

std::optional<std::string> make_special_files(const std::filesystem::path&, std::vector<std::filesystem::path>&) {
  return "Windows' file systems hold only files and folders; its pipes and devices live apart from them";
}

struct UnreadableFile::Held {
  std::filesystem::path path;
  HANDLE handle = INVALID_HANDLE_VALUE;
};

UnreadableFile::UnreadableFile(const std::filesystem::path& path) : _held(std::make_unique<Held>()) {
  _held->path = path;
  // The 0 for sharing makes later opens fail while this handle is open. If this open fails,
  // nothing is thrown and unreadable() tells by trying.
  _held->handle = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

UnreadableFile::~UnreadableFile() {
  if (_held->handle != INVALID_HANDLE_VALUE) ::CloseHandle(_held->handle);
}

bool UnreadableFile::unreadable() const {
  // The probe itself shares reading and writing, so a refusal comes from the other handle's terms.
  const HANDLE probe = ::CreateFileW(
      _held->path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return true;
  ::CloseHandle(probe);
  return false;
}

std::string UnreadableFile::words() const { return system_message(ERROR_SHARING_VIOLATION); }

struct FailingReadFile::Held {
  std::filesystem::path path;
};

FailingReadFile::FailingReadFile(const std::filesystem::path& folder) : _held(std::make_unique<Held>()) {
  _held->path = folder / "failing.bin";
  { std::ofstream(_held->path, std::ios::binary); }
  // The call passes an error code and no path; 0 ends the failing.
  ReadOnlyFile::fail_reads_for_tests(ERROR_IO_DEVICE);
}

FailingReadFile::~FailingReadFile() { ReadOnlyFile::fail_reads_for_tests(0); }

const std::filesystem::path& FailingReadFile::path() const { return _held->path; }

std::string FailingReadFile::words() const { return system_message(ERROR_IO_DEVICE); }

std::optional<std::string> sized_as_empty_with_bytes(std::filesystem::path&) {
  return "Windows' file systems size every file by its bytes";
}

}  // namespace qvg::testing
