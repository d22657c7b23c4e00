#pragma once
// What a path names, for every part that takes files: plain C++, below the
// send core and the way in, which both ask it.

#include <filesystem>

namespace qvg {

// Whether `path` names a regular file now, links followed: what the upload
// queue takes, and what waits for it elsewhere. Never one that holds a NUL.
bool names_regular_file(const std::filesystem::path& path);

// Whether `path` holds a NUL character, where the system would take it to
// end: it names no file of its own (a list of NUL-ended paths read as one),
// and is never opened, so that one file's bytes can't go under another's
// name.
bool holds_nul(const std::filesystem::path& path);

}  // namespace qvg
