#pragma once
// The device's side of discovery: a UDP socket that answers each exact probe
// with the datagrams it is told to send, each at its time. Internal to this
// library.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "joined_thread.h"
#include "sim_device.h"
#include "sockets.h"
#include "stop_signal.h"
#include "wakeup.h"

namespace qvg::sim::detail {

class DiscoveryResponder final {
 public:
  using Log = std::function<void(const std::string&)>;

  // `stop` cuts short the waits between an answer's datagrams.
  DiscoveryResponder(StopSignal& stop, Log log);
  ~DiscoveryResponder();
  DiscoveryResponder(const DiscoveryResponder&) = delete;
  DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

  // Binds the socket; on failure says why in `error`.
  bool open(const std::string& ip, std::uint16_t port, std::string& error);
  // Starts answering on the socket that open() bound; when the system gives
  // no thread for it, says why in `error`.
  bool start(std::string& error);
  // Ends the answering thread and waits for it.
  void stop();
  // Closes what open() opened, if it is not answering.
  void close();

  std::uint16_t port() const { return _port; }
  void set_answers(std::vector<DiscoveryDatagram> answers);
  std::vector<DiscoveryProbe> probes() const;

 private:
  void loop();
  void answer_probe(const sockaddr_in& source);
  void send_datagram(const DiscoveryDatagram& datagram, const sockaddr_in& target);

  StopSignal& _stop;
  const Log _log;
  mutable std::mutex _mutex;
  std::vector<DiscoveryDatagram> _answers;
  std::vector<DiscoveryProbe> _probes;
  net::UniqueSocket _socket;
  Wakeup _wake;
  std::uint16_t _port = 0;
  JoinedThread _thread;
};

}  // namespace qvg::sim::detail
