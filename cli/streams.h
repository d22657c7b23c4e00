#pragma once
// Where a command's lines go: standard output and standard error. Writing
// never waits for either, so a pipe that nobody reads cannot hold a run up.

#include <string>

namespace qvg::cli {

class Streams {
 public:
  virtual ~Streams() = default;
  virtual void out(std::string text) = 0;
  virtual void err(std::string text) = 0;
  // Whether standard error is a terminal, where a progress line is redrawn
  // in place; its width in columns.
  virtual bool err_is_terminal() const = 0;
  virtual int err_columns() const = 0;
};

}  // namespace qvg::cli
