/*
 * Two strings gather standard output and the error stream apart under one mutex, so threads may
 * write while a test reads copies, and the terminal flag and width stay as constructed.
 */
#pragma once
// Streams that keep what a command writes, for its tests.

#include <mutex>
#include <string>
#include <vector>

#include "streams.h"

namespace qvg::testing {

class RecordingStreams final : public cli::Streams {
 public:
  explicit RecordingStreams(bool terminal = false, int columns = 80) : _terminal(terminal), _columns(columns) {}
  void out(std::string text) override {
    std::lock_guard lock(_mutex);
    _out += text;
  }
  void err(std::string text) override {
    std::lock_guard lock(_mutex);
    _err += text;
  }
  bool err_is_terminal() const override { return _terminal; }
  int err_columns() const override { return _columns; }

  std::string out_text() const {
    std::lock_guard lock(_mutex);
    return _out;
  }
  std::string err_text() const {
    std::lock_guard lock(_mutex);
    return _err;
  }
  // Standard output's lines, without their line breaks.
  std::vector<std::string> out_lines() const {
    std::vector<std::string> lines;
    // out_text() takes the lock, and std::mutex is not recursive, so this method must not hold it
    // here.
    std::string text = out_text();
    std::size_t at = 0;
    // Only text closed by a line break counts: "a\nb" gives just "a".
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(text.substr(at, end - at));
    }
    return lines;
  }

 private:
  const bool _terminal;
  const int _columns;
  mutable std::mutex _mutex;
  std::string _out;
  std::string _err;
};

}  // namespace qvg::testing
