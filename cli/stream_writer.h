#pragma once
// The real standard streams behind Streams: the lines are written, in the
// order given, by a thread of their own, so that a run goes on while a
// pipe is full; at the end the run waits a bounded time for them.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "console.h"
#include "streams.h"

namespace qvg::cli {

class StreamWriter final : public Streams {
 public:
  StreamWriter();
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;

  void out(std::string text) override;
  void err(std::string text) override;
  bool err_is_terminal() const override { return _err_terminal; }
  int err_columns() const override { return _err_columns; }

  // Waits until everything given has been written, or until one write has
  // waited `stall` without the stream taking anything (a pipe nobody
  // reads): then what is left is dropped. Call once, at the end.
  void drain(std::chrono::milliseconds stall);

  // Why standard output took no more of the run's lines, in the system's
  // words; empty while every line went, or went to a reader that has gone.
  std::string out_error() const;

  // What drain waits for a stream that takes nothing; a stream whose one
  // write has waited that long while this much is queued for it is given
  // up at once, so memory stays bounded however long the run.
  static constexpr std::chrono::milliseconds STALL{5000};
  static constexpr std::size_t MAX_QUEUED = 4 << 20;

 private:
  struct Piece {
    StandardStream stream;
    std::string text;
  };
  // Shared with the writing thread, which may outlive this object when a
  // stream never takes its text.
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Piece> pieces;
    bool writing = false;
    bool failed[2] = {false, false};  // the stream took nothing more
    std::string out_error;            // standard output's failure, once
    std::size_t queued = 0;           // bytes in `pieces`
    StandardStream writing_to = StandardStream::out;
    std::chrono::steady_clock::time_point write_began;
  };

  void _add(StandardStream stream, std::string text);
  // Under the lock: a write that failed.
  static void _failed(Shared& shared, StandardStream stream, const WriteOutcome& outcome);
  static void _write_loop(const std::shared_ptr<Shared>& shared);
  // Under the lock: what is queued for `stream` is given up.
  static void _drop(Shared& shared, StandardStream stream);

  std::shared_ptr<Shared> _shared;
  bool _threaded = false;
  bool _err_terminal;
  int _err_columns;
};

}  // namespace qvg::cli
