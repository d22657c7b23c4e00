#pragma once
// The socket stream the HTTP library sends a request and reads its answer
// through. Sending waits at most `wait` for room each time; from the first
// read on, when the request has been sent whole, the whole answer must come
// within `answer_time`, however the device paces its bytes. A body's file
// bytes can go straight from the file (send_file). Internal.

#include <httplib.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "file_sender.h"

namespace qvg::detail {

// What the stream saw, for the message of a call that failed.
struct StreamEvents {
  bool write_wait_ran_out = false;
  bool answer_begun = false;  // a byte of the answer arrived
  bool deadline_passed = false;
};

class DeadlineStream final : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;

  DeadlineStream(socket_t fd, Clock::duration wait, Clock::duration answer_time, StreamEvents& events);
  DeadlineStream(const DeadlineStream&) = delete;
  DeadlineStream& operator=(const DeadlineStream&) = delete;

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;

  // Sends up to `count` bytes of the open file `file` from `offset` on
  // straight from the file, waiting for room as write() does. Gives how many
  // went; 0 when they cannot go this way (the caller reads and writes them
  // instead, which then says why); -1 when a wait for room ran out or
  // failed. The HTTP library counts a body's bytes by what it is handed to
  // write, so the bytes sent here must then be handed to write(), which
  // takes them as written without sending or reading them.
  ssize_t send_file(std::intptr_t file, std::uint64_t offset, std::size_t count);
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return _fd; }

 private:
  enum class Wait {
    ready,
    ran_out,
    failed,
  };
  Wait wait_for(short events, Clock::time_point until) const;
  Wait wait_for_room();
  Clock::time_point read_deadline() const;

  const socket_t _fd;
  const Clock::duration _wait;
  const Clock::duration _answer_time;
  StreamEvents& _events;
  std::optional<Clock::time_point> _deadline;  // set by the first read
  std::optional<FileSender> _file_sender;      // made by the first send_file
  std::size_t _sent_ahead = 0;                 // sent by send_file, not yet handed to write
  // Status line and headers are read a byte at a time; they come from here.
  std::array<char, CPPHTTPLIB_RECV_BUFSIZ> _buffer{};
  std::size_t _begin = 0;
  std::size_t _end = 0;
};

}  // namespace qvg::detail
