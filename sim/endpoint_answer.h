#pragma once
// Answers one request the way its endpoint's behavior says, on the connection
// it came on: at once, late, never, or not at all. Internal to this library.

#include <httplib.h>

#include <string>

#include "sim_device.h"
#include "stop_signal.h"

namespace qvg::sim::detail {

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
  void answer(const EndpointBehavior& behavior, const httplib::Request& req, httplib::Response& res,
              AnswerRecord& record) const;

 private:
  StopSignal& _stop;
};

}  // namespace qvg::sim::detail
