#pragma once
// Whole files in and out, and reproducible bytes to fill them with.

#include <cstddef>
#include <filesystem>
#include <string>

namespace qvg::testing {

// The file's bytes; empty when it can't be read.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
// The same `size` bytes every time for the same size.
std::string random_bytes(std::size_t size);

}  // namespace qvg::testing
