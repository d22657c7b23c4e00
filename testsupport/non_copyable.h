#pragma once
// A base for what a test sets up and takes down again (a folder, a process, a
// peer's thread, a setting put back): a copy would take it down twice, so no
// such class can be copied, nor moved.

namespace qvg::testing {

class NonCopyable {
 public:
  NonCopyable(const NonCopyable&) = delete;
  NonCopyable& operator=(const NonCopyable&) = delete;

 protected:
  NonCopyable() = default;
  ~NonCopyable() = default;
};

}  // namespace qvg::testing
