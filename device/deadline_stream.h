#pragma once
// The socket stream the HTTP library sends a request and reads its answer
// through. Sending waits at most `wait` for room each time; from the first
// read on, when the request has been sent whole, the whole answer must come
// within `answer_time`, however the device paces its bytes. Internal.

#include <httplib.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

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
  Clock::time_point read_deadline() const;

  const socket_t _fd;
  const Clock::duration _wait;
  const Clock::duration _answer_time;
  StreamEvents& _events;
  std::optional<Clock::time_point> _deadline;  // set by the first read
  // Status line and headers are read a byte at a time; they come from here.
  std::array<char, CPPHTTPLIB_RECV_BUFSIZ> _buffer{};
  std::size_t _begin = 0;
  std::size_t _end = 0;
};

}  // namespace qvg::detail
