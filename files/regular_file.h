#pragma once
// What a path names, for every part that takes files: plain C++, below the
// send core and the way in, which both ask it.

#include <filesystem>

namespace qvg {

// Whether `path` names a regular file now, links followed: what the upload
// queue takes, and what waits for it elsewhere.
bool names_regular_file(const std::filesystem::path& path);

}  // namespace qvg
