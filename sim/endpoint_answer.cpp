#include "endpoint_answer.h"

#include "connection_server.h"

namespace qvg::sim::detail {

void EndpointAnswer::answer(const EndpointBehavior& behavior, const httplib::Request&, httplib::Response& res,
                            AnswerRecord& record) const {
  Connection& connection = Connection::current();
  switch (behavior.mode) {
    case EndpointBehavior::Mode::answer:
      if (behavior.delay.count() > 0 && !_stop.sleep_until(StopSignal::Clock::now() + behavior.delay)) {
        connection.close();
        return;
      }
      record.answered(behavior.status);
      record.log(std::to_string(behavior.status));
      res.status = behavior.status;
      res.set_content(behavior.body, "application/json");
      return;
    case EndpointBehavior::Mode::never_answer:
      record.log("held without an answer");
      _stop.wait();
      connection.close();
      return;
    case EndpointBehavior::Mode::close_connection:
      record.log("closed without an answer");
      connection.close();
      return;
  }
}

}  // namespace qvg::sim::detail
