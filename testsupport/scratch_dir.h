#pragma once
// A fresh folder of a test's own under the system's temporary folder, its
// owner's alone (0700), removed with its contents.

#include <cstdint>
#include <filesystem>
#include <string>

#include "non_copyable.h"

namespace qvg::testing {

class ScratchDir final : private NonCopyable {
 public:
  ScratchDir();
  ~ScratchDir();

  const std::filesystem::path& path() const { return _path; }
  // A file of `size` bytes holding pattern(name, size); `name` is UTF-8.
  std::filesystem::path make_file(const std::string& name, std::int64_t size);
  // Bytes that differ from file name to file name.
  std::string pattern(const std::string& name, std::int64_t size) const;

 private:
  std::filesystem::path _path;
};

}  // namespace qvg::testing
