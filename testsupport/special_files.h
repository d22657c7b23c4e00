#pragma once
// Files that uploads must refuse or fail on, made the way each system makes
// them (special_files_linux.cpp, special_files_win.cpp).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "non_copyable.h"

namespace qvg::testing {

// Whether this system's file systems can hold a file of this name (UTF-8):
// Windows' take no \ : * ? " < > | and no control character, nor a name
// that ends in a dot or a space; Linux's take all but / and NUL.
bool name_storable(std::string_view name);

// A symbolic link at `link` to `target`; on Windows none (the C++ library
// there makes none, and the system only for those with the privilege):
// then why not.
std::optional<std::string> make_symlink(const std::filesystem::path& target, const std::filesystem::path& link);

// A file of `size` bytes at `path` that takes no room for them: on Linux
// by truncate; on Windows marked sparse first, where the file system lets it
// (NTFS), as it would otherwise write every zero.
void make_sparse_file(const std::filesystem::path& path, std::uint64_t size);

// The system's words for opening a file that isn't there.
std::string missing_file_words();

// A FIFO at `path`. Windows' file systems have none: then why not, for the
// test to skip with; Linux's failure to make one throws.
std::optional<std::string> make_fifo(const std::filesystem::path& path);
bool fifos_exist();

// Entries of `folder` and of the system that are neither files nor folders:
// on Linux a FIFO, a socket's name, /dev/null and /dev/zero, put in `made`.
// Windows' file systems have none: then why not.
std::optional<std::string> make_special_files(const std::filesystem::path& folder,
                                              std::vector<std::filesystem::path>& made);

// While it lives, the file at `path` can be sized but not read: on Linux its
// mode is 000 and the calling thread, and those it starts meanwhile, lose
// root's right to read it anyway; on Windows this holds it open without
// sharing, as another program that keeps it to itself does.
class UnreadableFile final : private NonCopyable {
 public:
  explicit UnreadableFile(const std::filesystem::path& path);
  ~UnreadableFile();

  // Whether this process can read the file now; nothing else can be tested
  // where it still can.
  bool unreadable() const;
  // The system's words for a read refused this way.
  std::string words() const;

 private:
  struct Held;
  std::unique_ptr<Held> _held;
};

// While it lives, `path()` names a file that opens as a regular one but
// whose reading fails: on Linux /proc/self/mem, where nothing is mapped at
// address 0 (its size, 0, is the system's guess); on Windows, where no
// disk can be made to fail (and Wine enforces no other program's lock on a
// part of a file), an empty file in `folder` whose every read fails as a
// failing disk's does (ReadOnlyFile::fail_reads_for_tests).
class FailingReadFile final : private NonCopyable {
 public:
  explicit FailingReadFile(const std::filesystem::path& folder);
  ~FailingReadFile();

  const std::filesystem::path& path() const;
  // The system's words for the failed read.
  std::string words() const;

 private:
  struct Held;
  std::unique_ptr<Held> _held;
};

// A file that the system sizes as empty though it has bytes, made as it is
// read: on Linux /proc/cpuinfo. Windows' file systems have none: then why
// not.
std::optional<std::string> sized_as_empty_with_bytes(std::filesystem::path& path);

}  // namespace qvg::testing
