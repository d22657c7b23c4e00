#pragma once
// Answers one request the way its endpoint's behavior says, on the connection
// it came on: at once, late, never, not at all, or wrong in one of the ways
// a device can be. Internal to this library.

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "sim_device.h"
#include "stop_signal.h"

namespace qvg::sim::detail {

class Connection;

// The device's record of the request being answered.
class AnswerRecord {
 public:
  virtual ~AnswerRecord() = default;
  // Logs the request's line, ending with how it is answered.
  virtual void log(const std::string& how) = 0;
  // Notes the status of the answer the device gave.
  virtual void answered(int status) = 0;
};

class EndpointAnswer final {
 public:
  // `stop` ends every wait and every held answer.
  explicit EndpointAnswer(StopSignal& stop) : _stop(stop) {}

  // Answers on the calling thread's connection; returns when the device has
  // done with the request.
  void answer(const EndpointBehavior& behavior,
              const httplib::Request& req,
              httplib::Response& res,
              AnswerRecord& record) const;

 private:
  // Sends `piece(0)`, `piece(1)`, … one per `interval`, the first at once,
  // until a piece is none; false when the device stopped or the client went
  // away first.
  bool send_paced(Connection& connection,
                  std::chrono::milliseconds interval,
                  const std::function<std::optional<std::string>(std::size_t)>& piece) const;

  StopSignal& _stop;
};

}  // namespace qvg::sim::detail
