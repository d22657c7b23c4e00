#pragma once
// The socket stream a call sends its request through and the HTTP library
// reads the answer from. Sending waits at most `wait` for room each time;
// from the first read on, when the request has been sent whole, the whole
// answer must come within `answer_time`, however the device paces its
// bytes. A body's file bytes can go straight from the file (send_file).
// Internal.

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
  // failed.
  ssize_t send_file(std::intptr_t file, std::uint64_t offset, std::size_t count);

  // The request has gone whole, written by the call itself: from now on
  // write() takes whatever it is handed as written and sends nothing. The
  // HTTP library writes a request of its own before it reads the answer;
  // that copy goes nowhere, however the library chooses to write it.
  void take_request_as_sent() { _request_sent = true; }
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
  bool _request_sent = false;
  // Status line and headers are read a byte at a time; they come from here.
  std::array<char, CPPHTTPLIB_RECV_BUFSIZ> _buffer{};
  std::size_t _begin = 0;
  std::size_t _end = 0;
};

}  // namespace qvg::detail
