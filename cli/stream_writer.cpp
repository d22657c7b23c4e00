/*
 * Queues a run's output and writes it from one worker thread, so that the caller need not wait for
 * each write. out and err both go through _add into one queue, which keeps their order, and
 * _write_loop takes pieces from its front. The queue, its byte count and the failure flags live in
 * Shared under its mutex, and changed is notified when a piece is added, written or dropped.
 * Without a worker, _add writes directly and drain has nothing to wait for.
 */
#include "stream_writer.h"

#include "start_worker.h"

namespace qvg::cli {

StreamWriter::StreamWriter()
    : _shared(std::make_shared<Shared>()),
      _err_terminal(is_terminal(StandardStream::err)),
      _err_columns(_err_terminal ? terminal_columns(StandardStream::err) : 80) {
  // Without a thread of its own, each line is written as it comes.
  _threaded = !start_worker([shared = _shared] { _write_loop(shared); });
}

void StreamWriter::out(std::string text) { _add(StandardStream::out, std::move(text)); }
void StreamWriter::err(std::string text) { _add(StandardStream::err, std::move(text)); }

void StreamWriter::_add(StandardStream stream, std::string text) {
  if (text.empty()) return;
  if (!_threaded) {
    const WriteOutcome wrote = write_all(stream, text);
    if (!wrote) {
      std::lock_guard lock(_shared->mutex);
      _failed(*_shared, stream, wrote);
    }
    return;
  }
  std::unique_lock lock(_shared->mutex);
  // Past the bound the run waits for the stream, as long as it takes
  // something now and then.
  while (_shared->queued > MAX_QUEUED && !_shared->failed[static_cast<int>(stream)]) {
    if (_shared->writing && std::chrono::steady_clock::now() - _shared->write_began >= STALL) {
      const StandardStream stuck = _shared->writing_to;
      _shared->failed[static_cast<int>(stuck)] = true;
      _drop(*_shared, stuck);
      continue;
    }
    _shared->changed.wait_for(lock, std::chrono::milliseconds(50));
  }
  if (_shared->failed[static_cast<int>(stream)]) return;
  _shared->queued += text.size();
  _shared->pieces.push_back({stream, std::move(text)});
  _shared->changed.notify_all();
}

void StreamWriter::_write_loop(const std::shared_ptr<Shared>& shared) {
  std::unique_lock lock(shared->mutex);
  for (;;) {
    shared->changed.wait(lock, [&] { return !shared->pieces.empty(); });
    Piece piece = std::move(shared->pieces.front());
    shared->pieces.pop_front();
    // The piece being written no longer counts as queued, nor is it in pieces; writing is what
    // tells drain that it is still under way.
    shared->queued -= piece.text.size();
    shared->writing = true;
    shared->writing_to = piece.stream;
    shared->write_began = std::chrono::steady_clock::now();
    lock.unlock();
    const WriteOutcome wrote = write_all(piece.stream, piece.text);
    lock.lock();
    shared->writing = false;
    if (!wrote) _failed(*shared, piece.stream, wrote);
    shared->changed.notify_all();
  }
}

void StreamWriter::_failed(Shared& shared, StandardStream stream, const WriteOutcome& outcome) {
  // A stream that failed once takes nothing more: drop its lines.
  shared.failed[static_cast<int>(stream)] = true;
  // Only the first real failure of standard output is kept; other outcomes close the stream but
  // leave out_error empty.
  if (stream == StandardStream::out && outcome.kind == WriteOutcome::Kind::failed && shared.out_error.empty()) {
    shared.out_error = outcome.error;
  }
  _drop(shared, stream);
}

void StreamWriter::_drop(Shared& shared, StandardStream stream) {
  std::erase_if(shared.pieces, [&](const Piece& piece) {
    if (piece.stream != stream) return false;
    shared.queued -= piece.text.size();
    return true;
  });
  shared.changed.notify_all();
}

std::string StreamWriter::out_error() const {
  std::lock_guard lock(_shared->mutex);
  return _shared->out_error;
}

void StreamWriter::drain(std::chrono::milliseconds stall) {
  if (!_threaded) return;
  std::unique_lock lock(_shared->mutex);
  for (;;) {
    if (_shared->pieces.empty() && !_shared->writing) return;
    // Timed from the start of the current piece, not of the drain: with a stall of 5 seconds,
    // three pieces of 4 seconds each are waited for, 12 seconds in all.
    if (_shared->writing && std::chrono::steady_clock::now() - _shared->write_began >= stall) return;
    // A blocked write notifies nobody, so the wait wakes every 50 ms to look at the time.
    _shared->changed.wait_for(lock, std::chrono::milliseconds(50));
  }
}

}  // namespace qvg::cli
