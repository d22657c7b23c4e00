#include "scratch_dir.h"

#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "files.h"

namespace qvg::testing {

ScratchDir::ScratchDir() {
  // mkdtemp picks a name nobody holds, so tests running at once never share one.
  std::string pattern = (std::filesystem::temp_directory_path() / "qvg-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
  _path = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(_path, ignored);
}

std::string ScratchDir::pattern(const std::string& name, std::int64_t size) const {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::uint32_t state = static_cast<std::uint32_t>(std::hash<std::string>{}(name));
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::filesystem::path ScratchDir::make_file(const std::string& name, std::int64_t size) {
  const std::filesystem::path file = _path / name;
  write_file(file, pattern(name, size));
  return file;
}

}  // namespace qvg::testing
