/*
 * Serves the device's endpoints over httplib, records the requests that reach it and answers each
 * according to the behavior set for its path. A request passes request_line() before its headers
 * are read, then prepare(), then the pre-routing handler, and ends in one of the serve functions
 * or the error handler. The serve functions store a ReceivedRequest first and then let answer()
 * hand over to EndpointAnswer, which reports back through Recorded. Handlers run on several
 * threads, so _mutex guards both _behaviors and _requests. Records are only ever appended, which
 * keeps an index from store() valid.
 */
#include "http_routes.h"

#include <algorithm>
#include <cctype>

#include "form_reader.h"
#include "protocol.h"

namespace qvg::sim::detail {
namespace {

// Whether one of the routes took the current request; the error handler
// then leaves the answer alone.
thread_local bool t_routed = false;

std::string lower(std::string text) {
  std::transform(
      text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Where the streaming reader finds the form's own content type: the HTTP
// library hands a body typed multipart/form-data only to its own reader, so
// for the streaming one the form arrives typed as plain bytes.
constexpr const char* FORM_TYPE_HEADER = "X-Qvg-Form-Content-Type";

// Compares only the start of the value, ignoring case, so parameters may follow:
// "Multipart/Form-Data; boundary=x" passes.
bool is_form_type(std::string_view content_type) {
  constexpr std::string_view form = "multipart/form-data";
  return content_type.size() >= form.size() && lower(std::string(content_type.substr(0, form.size()))) == form;
}

// A name that stays inside the folder it is joined to.
bool is_plain_name(std::string_view name) {
  // A NUL is refused as well as a slash, because a path handed to the system as a C string would
  // end there.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string in_quotes(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '"').append(text).append(1, '"');
  return quoted;
}

// Keeps the JSON valid whatever a client put in a name: quotes and backslashes get a backslash,
// control characters become spaces. The cast to unsigned matters where char is signed, as bytes
// from 0x80 up, such as those of UTF-8, would be negative and count as control characters.
std::string error_body(std::string_view message) {
  std::string escaped;
  for (const char c : message) {
    if (c == '"' || c == '\\') {
      escaped += '\\';
      escaped += c;
    } else if (static_cast<unsigned char>(c) < 0x20U) {
      escaped += ' ';
    } else {
      escaped += c;
    }
  }
  return R"({"status": "error", "message": ")" + escaped + "\"}";
}

std::string line_of(const ReceivedRequest& record) {
  return record.method + " " + record.path + " from " + record.remote_addr + ": ";
}

}  // namespace

// A stored request as its answer reports to it.
class HttpRoutes::Recorded final : public AnswerRecord {
 public:
  // Keeps the index rather than a reference to the stored request, because another thread's
  // store() may make the vector move its elements.
  Recorded(HttpRoutes& routes, std::size_t index, std::string line, const std::string& note)
      : _routes(routes), _index(index), _line(std::move(line)), _note(note) {}

  void log(const std::string& how) override { _routes.log(_line + how + _note); }

  void answered(int status) override {
    std::lock_guard lock(_routes._mutex);
    _routes._requests[_index].status = status;
  }

 private:
  HttpRoutes& _routes;
  const std::size_t _index;
  const std::string _line;
  const std::string _note;
};

HttpRoutes::HttpRoutes(const SimConfig& config, StopSignal& stop)
    : _form_reader(config.form_reader),
      _log(config.log),
      _answers(stop),
      _uploads(config.data_dir, config.keep_uploads, stop) {
  for (const std::string_view path : {PING_PATH, UPLOAD_PATH, UPDATE_PATH, RESTART_PATH}) {
    _behaviors[std::string(path)] = EndpointBehavior{};
  }
}

void HttpRoutes::install(httplib::Server& server) {
  server.Get(std::string(PING_PATH), [this](const auto& req, auto& res) { serve_simple(req, res); });
  server.Post(std::string(UPDATE_PATH), [this](const auto& req, auto& res) { serve_simple(req, res); });
  server.Post(std::string(RESTART_PATH), [this](const auto& req, auto& res) { serve_simple(req, res); });
  // Registered with a content reader, so the body has not been read when serve_upload() starts,
  // and that function has to take it itself.
  server.Post(std::string(UPLOAD_PATH),
              [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& content) {
                serve_upload(req, res, content);
              });
  // A thread serves many requests, so the flag left by the previous one must be cleared before
  // routing; otherwise an unknown path could pass for a routed one and get neither a record nor a
  // body.
  server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    t_routed = false;
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_error_handler([this](const httplib::Request& req, httplib::Response& res) { serve_unknown(req, res); });
}

bool HttpRoutes::request_line(std::string_view line, Connection& connection) {
  // METHOD SP TARGET SP VERSION; anything else is the library's to refuse.
  const std::size_t method_end = line.find(' ');
  if (method_end == std::string_view::npos) return true;
  const std::size_t target_end = line.find(' ', method_end + 1);
  if (target_end == std::string_view::npos) return true;
  const std::string_view target = line.substr(method_end + 1, target_end - method_end - 1);
  ReceivedRequest record;
  record.method = std::string(line.substr(0, method_end));
  // The query is cut off, so "/ping?x=1" looks up the behavior of "/ping".
  record.path = std::string(target.substr(0, target.find('?')));
  if (behavior_of(record.path).mode != EndpointBehavior::Mode::close_after_request_line) return true;
  int port = 0;
  connection.get_remote_ip_and_port(record.remote_addr, port);
  // The port has to be appended now, since the next call reuses the same variable for the local
  // port.
  record.remote_addr.append(":").append(std::to_string(port));
  connection.get_local_ip_and_port(record.local_addr, port);
  // Logged before store(), which takes the record by move. Its status stays 0, as no answer is
  // sent.
  log(line_of(record) + "closed after the request line");
  store(std::move(record));
  connection.close();
  return false;
}

void HttpRoutes::prepare(httplib::Request& req) const {
  if (_form_reader != SimConfig::FormReader::streaming || req.path != UPLOAD_PATH) return;
  const std::string type = req.get_header_value("Content-Type");
  if (!is_form_type(type)) return;
  // Headers form a multimap and set_header adds an entry, so without the erase the old type would
  // remain beside the new one.
  req.headers.erase("Content-Type");
  req.set_header("Content-Type", "application/octet-stream");
  req.set_header(FORM_TYPE_HEADER, type);
}

void HttpRoutes::set_behavior(std::string_view path, EndpointBehavior behavior) {
  std::lock_guard lock(_mutex);
  _behaviors[std::string(path)] = std::move(behavior);
}

std::vector<ReceivedRequest> HttpRoutes::requests() const {
  std::lock_guard lock(_mutex);
  return _requests;
}

void HttpRoutes::log(const std::string& line) const {
  if (_log) _log(line);
}

ReceivedRequest HttpRoutes::record_of(const httplib::Request& req) const {
  ReceivedRequest record;
  record.method = req.method;
  record.path = req.path;
  record.remote_addr = req.remote_addr + ":" + std::to_string(req.remote_port);
  record.local_addr = req.local_addr;
  // emplace keeps the first value when a header name comes more than once.
  for (const auto& [name, value] : req.headers) record.headers.emplace(lower(name), value);
  const auto form_type = record.headers.find(lower(FORM_TYPE_HEADER));
  if (form_type != record.headers.end()) {
    record.headers["content-type"] = form_type->second;
    record.headers.erase(form_type);
  }
  return record;
}

// Returns a copy, so a set_behavior() made meanwhile does not alter an answer already under way. A
// path without an entry gets the default behavior.
EndpointBehavior HttpRoutes::behavior_of(const std::string& path) const {
  std::lock_guard lock(_mutex);
  const auto found = _behaviors.find(path);
  return found == _behaviors.end() ? EndpointBehavior{} : found->second;
}

std::size_t HttpRoutes::store(ReceivedRequest record) {
  std::lock_guard lock(_mutex);
  _requests.push_back(std::move(record));
  return _requests.size() - 1;
}

void HttpRoutes::serve_simple(const httplib::Request& req, httplib::Response& res) {
  t_routed = true;
  const std::size_t index = store(record_of(req));
  answer(index, req, res);
}

void HttpRoutes::serve_unknown(const httplib::Request& req, httplib::Response& res) {
  // The library also calls the error handler for error statuses a route set itself, such as the
  // 400 of a refused upload; those are already recorded and have their body.
  if (t_routed) return;
  ReceivedRequest record = record_of(req);
  record.status = res.status;
  store(record);
  log(line_of(record) + std::to_string(res.status));
  res.set_content(error_body("no such endpoint"), "application/json");
}

void HttpRoutes::answer(std::size_t index,
                        const httplib::Request& req,
                        httplib::Response& res,
                        const std::string& note) {
  std::string line;
  {
    // The lock covers only the making of the line, as the reference into _requests could dangle if
    // another thread stored a request. It must be released before the answer: behavior_of() and
    // Recorded::answered() lock the same mutex, which is not recursive.
    std::lock_guard lock(_mutex);
    line = line_of(_requests[index]);
  }
  Recorded record(*this, index, std::move(line), note);
  _answers.answer(behavior_of(req.path), req, res, record);
}

void HttpRoutes::reset_in_body(const httplib::Request& req, const httplib::ContentReader& content) {
  // Whichever reader the library picks hands on the first piece of the body
  // it has read: a form part's header or plain bytes.
  if (req.is_multipart_form_data()) {
    // Returning false from the first callback stops the reading there. With the streaming reader
    // the form has been retyped by prepare(), so the other branch takes it.
    content([](const httplib::MultipartFormData&) { return false; }, [](const char*, std::size_t) { return false; });
  } else {
    content([](const char*, std::size_t) { return false; });
  }
  ReceivedRequest record = record_of(req);
  log(line_of(record) + "reset once the body began");
  store(std::move(record));
  // Comes last, so a client that notices the reset can already find the request in requests().
  Connection::current().reset();
}

void HttpRoutes::serve_upload(const httplib::Request& req,
                              httplib::Response& res,
                              const httplib::ContentReader& content) {
  t_routed = true;
  // Looked up before the body is read, because this mode must act in the middle of it; the other
  // modes wait for answer() at the end.
  if (behavior_of(req.path).mode == EndpointBehavior::Mode::reset) {
    reset_in_body(req, content);
    return;
  }
  ReceivedRequest record = record_of(req);
  // Ends an upload with 400 whatever the path's behavior is, as it bypasses answer(). The status
  // goes into the record before it is stored, since no Recorded will report it later.
  const auto refuse = [&](std::string_view why) {
    record.status = 400;
    log(line_of(record) + "400, " + std::string(why));
    store(record);
    res.status = 400;
    res.set_content(error_body(why), "application/json");
  };
  const bool streaming = _form_reader == SimConfig::FormReader::streaming;
  const std::string form_type = req.get_header_value(streaming ? FORM_TYPE_HEADER : "Content-Type");
  if (!is_form_type(form_type)) {
    // Takes the rest of the body and drops it, so the refusal follows a fully read request.
    content([](const char*, std::size_t) { return true; });
    refuse("not a multipart form");
    return;
  }

  IncomingUpload upload(_uploads);
  bool read = false;
  if (!streaming) {
    read = content(
        [&](const httplib::MultipartFormData& header) {
          return upload.begin_part(header.name, header.filename, header.content_type);
        },
        [&](const char* data, std::size_t size) { return upload.append(data, size); });
  } else {
    const auto boundary = FormReader::boundary_of(form_type);
    if (!boundary) {
      content([](const char*, std::size_t) { return true; });
      refuse("no boundary in the form's content type");
      return;
    }
    FormReader form(
        *boundary,
        [&](const FormPartHeader& header) {
          return upload.begin_part(header.name, header.file_name, header.content_type);
        },
        [&](const char* data, std::size_t size) { return upload.append(data, size); });
    // The content reader's success only says that the body was read, so the form must also have
    // reached its closing delimiter to count as whole.
    read = content([&](const char* data, std::size_t size) { return form.feed(data, size); }) && form.finished();
  }
  // Neither reader signals the end of the last part, so it is finished here, after a failed read
  // too.
  const bool stored = upload.finish_part();

  record.part_count = upload.parts().size();
  // Only file parts and the first non-empty "dest" are kept: values "", "a" and "b" in turn give
  // "a". Other fields show only in part_count.
  for (const auto& part : upload.parts()) {
    if (part.is_file) {
      record.files.push_back({.field = part.name,
                              .file_name = part.file_name,
                              .content_type = part.content_type,
                              .bytes = part.bytes,
                              .stored = {}});
    } else if (part.name == "dest" && record.dest.empty()) {
      record.dest = part.value;
    }
  }
  record.complete = read && stored;
  if (!record.complete) {
    refuse(upload.error().empty() ? "the form broke off" : upload.error());
    return;
  }
  // A form without a "dest" part ends here too, as the empty name is not plain.
  if (!is_plain_name(record.dest)) {
    refuse("refused dest " + in_quotes(record.dest));
    return;
  }
  if (record.files.empty()) {
    refuse("no file in the form");
    return;
  }
  // Every name is checked before place() runs, so one bad name keeps all the files of the form
  // from being placed.
  for (const ReceivedFile& file : record.files) {
    if (!is_plain_name(file.file_name)) {
      refuse("refused file name " + in_quotes(file.file_name));
      return;
    }
  }
  std::string failed;
  if (!upload.place(record.dest, record.files, failed)) {
    refuse(failed);
    return;
  }

  std::string note = _uploads.keeps() ? ", stored" : ", received without keeping";
  for (const ReceivedFile& file : record.files) {
    // Adds, for example, " games/a.bin (1024 bytes)" for each file. The note has to be complete
    // before the record is moved into store().
    note += " " + record.dest + "/" + file.file_name + " (" + std::to_string(file.bytes) + " bytes)";
  }
  const std::size_t index = store(std::move(record));
  answer(index, req, res, note);
}

}  // namespace qvg::sim::detail
