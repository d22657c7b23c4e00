#pragma once
// The device's HTTP interface: /ping, /upload, /update_interface and
// /restart, each answering as its endpoint's behavior says, and a record of
// every request that reached it. Internal to this library.

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "connection_server.h"
#include "endpoint_answer.h"
#include "sim_device.h"
#include "stop_signal.h"
#include "upload_store.h"

namespace qvg::sim::detail {

class HttpRoutes final {
 public:
  // `stop` ends every held answer and throttled upload.
  HttpRoutes(const SimConfig& config, StopSignal& stop);
  HttpRoutes(const HttpRoutes&) = delete;
  HttpRoutes& operator=(const HttpRoutes&) = delete;

  // Serves the routes and the answer to every other request on `server`.
  void install(httplib::Server& server);
  // Sees each request line before the headers are read; false: the
  // connection is to close at once.
  bool request_line(std::string_view line, Connection& connection);
  // Sees each request before it is routed.
  void prepare(httplib::Request& req) const;

  void set_behavior(std::string_view path, EndpointBehavior behavior);
  void set_upload_rate(std::uint64_t bytes_per_second) { _uploads.set_rate(bytes_per_second); }
  std::vector<ReceivedRequest> requests() const;
  std::uint64_t upload_bytes_received() const { return _uploads.bytes_received(); }

 private:
  class Recorded;

  void serve_simple(const httplib::Request& req, httplib::Response& res);
  void serve_upload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& content);
  void serve_unknown(const httplib::Request& req, httplib::Response& res);
  // Reads an upload's body only until its first piece, then resets.
  void reset_in_body(const httplib::Request& req, const httplib::ContentReader& content);
  // Answers as the endpoint's behavior says; the request is already stored
  // at `index`. `note` ends the request's log line.
  void answer(std::size_t index, const httplib::Request& req, httplib::Response& res, const std::string& note = {});
  ReceivedRequest record_of(const httplib::Request& req) const;
  std::size_t store(ReceivedRequest record);
  EndpointBehavior behavior_of(const std::string& path) const;
  void log(const std::string& line) const;

  const SimConfig::FormReader _form_reader;
  const std::function<void(const std::string&)> _log;
  const EndpointAnswer _answers;
  UploadStore _uploads;
  mutable std::mutex _mutex;
  std::map<std::string, EndpointBehavior> _behaviors;
  std::vector<ReceivedRequest> _requests;
};

}  // namespace qvg::sim::detail
