/*
 * Makes a randomly named folder under the system's temporary one and removes it in the destructor.
 * Files made in it get bytes computed from their names, so a test can work out the expected
 * content again with pattern().
 */
#include "scratch_dir.h"

#include <functional>
#include <random>
#include <stdexcept>

#include "files.h"
#include "utf8_path.h"

namespace qvg::testing {

ScratchDir::ScratchDir() {
  // A random name nobody holds: creating the folder fails where it exists,
  // so tests running at once never share one.
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device source;
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "qvg-test-";
    // `sizeof letters` counts the closing NUL; less 1 it is 36, so the index runs from 0 to 35.
    for (int i = 0; i < 10; ++i) name += letters[source() % (sizeof letters - 1)];
    std::error_code failed;
    if (std::filesystem::create_directory(temp / name, failed)) {
      _path = temp / name;
      return;
    }
    // A name already taken gives false without an error and is worth another try; a real error
    // would only repeat.
    if (failed) break;
  }
  throw std::runtime_error("cannot create a temporary folder");
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(_path, ignored);
}

std::string ScratchDir::pattern(const std::string& name, std::int64_t size) const {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // The name seeds the sequence, so within one run the same name gives the same bytes, and a
  // shorter size is a prefix of a longer one.
  std::uint32_t state = static_cast<std::uint32_t>(std::hash<std::string>{}(name));
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a sequence repeat quickly: the lowest
    // just alternates.
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::filesystem::path ScratchDir::make_file(const std::string& name, std::int64_t size) {
  const std::filesystem::path file = _path / utf8_to_path(name);
  write_file(file, pattern(name, size));
  return file;
}

}  // namespace qvg::testing
