#pragma once
// A regular file opened for reading, as the upload reads it: its size, reads
// at any 64-bit offset, and a failure in the system's words. Opening never
// waits, so a FIFO put in the file's place can't hold anything up; it is
// refused like everything that is not a regular file. One file per system
// (read_only_file_unix.cpp: open and pread; _win.cpp: CreateFileW on the
// wide path and ReadFile at an offset).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qvg {

class ReadOnlyFile final {
 public:
  struct Failure {
    enum class Kind {
      cannot_open,
      cannot_read,  // opened, but not even its kind and size could be read
      not_regular,
    };
    Kind kind = Kind::cannot_open;
    std::string words;  // the system's, for cannot_open and cannot_read
  };

  // Opens `path` and reads its size; says why not in `failure`.
  static std::optional<ReadOnlyFile> open(const std::filesystem::path& path, Failure& failure);

  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  // What the system tells of the file: its size, and when it was last
  // written, in the system's own units (only ever compared with another).
  struct State {
    std::uint64_t size = 0;
    std::int64_t written = 0;
  };

  // The size when it was opened.
  std::uint64_t size() const { return _opened.size; }
  // As it was when it was opened.
  const State& opened() const { return _opened; }
  // As it is now; none when it can't be read, with the system's words.
  std::optional<State> current(std::string& words) const;
  // Up to `size` bytes from `offset` on: how many came, 0 at the end, -1 on
  // failure with the system's words.
  std::ptrdiff_t read_at(char* data, std::size_t size, std::uint64_t offset, std::string& words) const;

  // The system's own handle (a descriptor on Linux), for what sends the
  // file's bytes straight from it.
  std::intptr_t native() const { return _handle; }

  // Tests only: from now on every read of a file fails with the system's
  // `error` (an errno value on Linux, a GetLastError code on Windows), as a
  // failing disk's or a lost share's would, where a test can't make one
  // fail; 0 ends it.
  static void fail_reads_for_tests(int error);

 private:
  // No file: -1, which is INVALID_HANDLE_VALUE on Windows too.
  static constexpr std::intptr_t NO_FILE = -1;

  explicit ReadOnlyFile(std::intptr_t handle) : _handle(handle) {}
  void close();                        // the system's part
  static int injected_read_failure();  // 0 for none

  std::intptr_t _handle;
  State _opened;
};

}  // namespace qvg
