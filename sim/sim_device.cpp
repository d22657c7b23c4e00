#include "sim_device.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "form_reader.h"
#include "protocol.h"
#include "unique_fd.h"

namespace qvg::sim {
namespace {

using Clock = std::chrono::steady_clock;

// A form field's value is kept in memory; a file part never is.
constexpr std::size_t MAX_FIELD = 64 * 1024;
constexpr std::size_t WRITE_BUFFER = 1024 * 1024;

// The connection the current server thread is answering on.
thread_local int t_connection = -1;
// Whether one of the routes took the current request; the error handler
// then leaves the answer alone.
thread_local bool t_routed = false;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Where the streaming reader finds the form's own content type: the HTTP
// library hands a body typed multipart/form-data only to its own reader, so
// for the streaming one the form arrives typed as plain bytes.
constexpr const char* FORM_TYPE_HEADER = "X-Qvg-Form-Content-Type";

bool is_form_type(std::string_view content_type) {
  constexpr std::string_view form = "multipart/form-data";
  return content_type.size() >= form.size() && lower(std::string(content_type.substr(0, form.size()))) == form;
}

// A name that stays inside the folder it is joined to.
bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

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

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<sockaddr_in> ipv4_address(const std::string& ip, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (::inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1) return std::nullopt;
  return address;
}

std::string address_text(const sockaddr_in& address) {
  std::array<char, INET_ADDRSTRLEN> text{};
  ::inet_ntop(AF_INET, &address.sin_addr, text.data(), text.size());
  return std::string(text.data()) + ":" + std::to_string(ntohs(address.sin_port));
}

}  // namespace

class SimDevice::Impl final {
 public:
  explicit Impl(SimConfig config) : _config(std::move(config)) {
    for (const std::string_view path : {PING_PATH, UPLOAD_PATH, UPDATE_PATH, RESTART_PATH}) {
      _behaviors[std::string(path)] = EndpointBehavior{};
    }
    _answers.push_back({.payload = std::string(DISCOVERY_REPLY), .after_probe = {}, .from_ip = {}});
  }

  ~Impl() { stop(); }

  bool start(std::string& error);
  void stop();

  // Serving threads.
  void prepare(httplib::Request& req) const;
  bool connection_opened(int connection);
  void connection_closed(int connection);

  // Waits until `deadline` or until the device stops; true when the deadline came.
  bool sleep_until(Clock::time_point deadline) {
    std::unique_lock lock(_mutex);
    return !_changed.wait_until(lock, deadline, [this] { return _stopping; });
  }

  void wait_for_stop() {
    std::unique_lock lock(_mutex);
    _changed.wait(lock, [this] { return _stopping; });
  }

  void log(const std::string& line) const {
    if (_config.log) _config.log(line);
  }

  SimConfig _config;
  mutable std::mutex _mutex;
  std::condition_variable _changed;
  bool _running = false;
  bool _stopping = false;
  std::map<std::string, EndpointBehavior> _behaviors;
  std::vector<DiscoveryDatagram> _answers;
  std::atomic<std::uint64_t> _upload_rate{0};
  std::vector<ReceivedRequest> _requests;
  std::vector<DiscoveryProbe> _probes;
  std::set<int> _connections;
  std::atomic<std::uint64_t> _upload_bytes{0};
  std::atomic<std::uint64_t> _next_incoming{0};

  std::uint16_t _http_port = 0;
  std::uint16_t _discovery_port = 0;

 private:
  class Server;
  class Upload;

  void serve_simple(const httplib::Request& req, httplib::Response& res);
  void serve_upload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& content);
  void serve_unknown(const httplib::Request& req, httplib::Response& res);
  // Answers as the endpoint's behavior says; `record` is already stored at `index`.
  // `note` ends the request's log line.
  void answer(std::size_t index, const EndpointBehavior& behavior, httplib::Response& res,
              const std::string& note = {});
  std::size_t store(ReceivedRequest record);
  void set_status(std::size_t index, int status);
  ReceivedRequest record_of(const httplib::Request& req) const;
  EndpointBehavior behavior_of(const std::string& path) const;

  void discovery_loop();
  void answer_probe(const sockaddr_in& source);
  void send_datagram(const DiscoveryDatagram& datagram, const sockaddr_in& target);

  std::unique_ptr<Server> _server;
  std::thread _http_thread;
  UniqueFd _udp;
  UniqueFd _wake;
  std::thread _udp_thread;
};

// One connection as the HTTP library reads and writes it. Reads go through
// a buffer, since the library reads request headers byte by byte.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int fd, int timeout_ms) : _fd(fd), _timeout_ms(timeout_ms), _buffer(256 * 1024) {}

  bool is_readable() const override { return _begin < _end || wait(POLLIN); }
  bool is_writable() const override { return wait(POLLOUT); }

  ssize_t read(char* data, std::size_t size) override {
    if (_begin == _end) {
      if (!wait(POLLIN)) return -1;
      const ssize_t got = receive(_buffer.data(), _buffer.size());
      if (got <= 0) return got;
      _begin = 0;
      _end = static_cast<std::size_t>(got);
    }
    const std::size_t taken = std::min(size, _end - _begin);
    std::memcpy(data, _buffer.data() + _begin, taken);
    _begin += taken;
    return static_cast<ssize_t>(taken);
  }

  ssize_t write(const char* data, std::size_t size) override {
    if (!wait(POLLOUT)) return -1;
    for (;;) {
      // MSG_NOSIGNAL: a client that went away gives an error, not SIGPIPE.
      const ssize_t sent = ::send(_fd, data, size, MSG_NOSIGNAL);
      if (sent >= 0 || errno != EINTR) return sent;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { name_of(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { name_of(::getsockname, ip, port); }
  socket_t socket() const override { return _fd; }

 private:
  bool wait(short events) const {
    pollfd watched{_fd, events, 0};
    for (;;) {
      const int ready = ::poll(&watched, 1, _timeout_ms);
      if (ready >= 0 || errno != EINTR) return ready > 0;
    }
  }

  ssize_t receive(char* data, std::size_t size) const {
    for (;;) {
      const ssize_t got = ::recv(_fd, data, size, 0);
      if (got >= 0 || errno != EINTR) return got;
    }
  }

  template <typename Query>
  void name_of(Query query, std::string& ip, int& port) const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (query(_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 || address.sin_family != AF_INET) return;
    std::array<char, INET_ADDRSTRLEN> text{};
    ::inet_ntop(AF_INET, &address.sin_addr, text.data(), text.size());
    ip = text.data();
    port = ntohs(address.sin_port);
  }

  const int _fd;
  const int _timeout_ms;
  std::vector<char> _buffer;
  std::size_t _begin = 0;
  std::size_t _end = 0;
};

// The HTTP server, serving each connection itself so that stopping can
// close every open connection and a handler can close its own without
// answering. One request per connection: the program and curl send no more.
class SimDevice::Impl::Server final : public httplib::Server {
 public:
  explicit Server(Impl& owner) : _owner(owner) {}

 private:
  // Each wait for the client; stopping cuts it short.
  static constexpr int WAIT_MS = 5000;

  bool process_and_close_socket(socket_t sock) override {
    UniqueFd connection(sock);
    if (!_owner.connection_opened(sock)) return false;
    t_connection = sock;
    ConnectionStream stream(sock, WAIT_MS);
    bool closed = false;
    const bool served =
        process_request(stream, true, closed, [this](httplib::Request& req) { _owner.prepare(req); });
    t_connection = -1;
    _owner.connection_closed(sock);
    ::shutdown(sock, SHUT_RDWR);
    return served;
  }

  Impl& _owner;
};

// One upload form as it arrives: file parts go straight to temporary files
// in the data folder, fields are kept.
class SimDevice::Impl::Upload final {
 public:
  struct Part {
    std::string name;
    std::string file_name;
    std::string content_type;
    bool is_file = false;
    std::string value;
    std::uint64_t bytes = 0;
    std::filesystem::path incoming;
  };

  explicit Upload(Impl& owner) : _owner(owner) {
    _buffer.reserve(WRITE_BUFFER);
  }

  ~Upload() {
    finish_part();
    std::error_code ignored;
    for (const Part& part : _parts) {
      if (!part.incoming.empty()) std::filesystem::remove(part.incoming, ignored);
    }
  }

  Upload(const Upload&) = delete;
  Upload& operator=(const Upload&) = delete;

  bool begin_part(const std::string& name, const std::string& file_name, const std::string& content_type) {
    if (!finish_part()) return false;
    Part part;
    part.name = name;
    part.file_name = file_name;
    part.content_type = content_type;
    part.is_file = !file_name.empty();
    if (part.is_file && _owner._config.keep_uploads) {
      part.incoming = _owner._config.data_dir / (".incoming-" + std::to_string(::getpid()) + "-" +
                                                 std::to_string(_owner._next_incoming.fetch_add(1)));
      _file = UniqueFd(::open(part.incoming.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
      if (!_file) {
        _error = "cannot store the file: " + std::generic_category().message(errno);
        return false;
      }
    }
    _parts.push_back(std::move(part));
    return true;
  }

  bool append(const char* data, std::size_t size) {
    if (_parts.empty()) return false;
    Part& part = _parts.back();
    if (part.is_file) {
      if (_file) {
        if (_buffer.size() + size > WRITE_BUFFER && !flush()) return false;
        _buffer.insert(_buffer.end(), data, data + size);
      }
      part.bytes += size;
      _owner._upload_bytes.fetch_add(size);
    } else {
      if (part.value.size() + size > MAX_FIELD) {
        _error = "the field " + in_quotes(part.name) + " is too long";
        return false;
      }
      part.value.append(data, size);
    }
    throttle(size);
    return true;
  }

  bool finish_part() {
    if (!_file) return true;
    const bool flushed = flush();
    const bool closed = _file.close();
    if (flushed && !closed) _error = "cannot store the file";
    return flushed && closed;
  }

  const std::vector<Part>& parts() const { return _parts; }
  std::vector<Part>& parts() { return _parts; }
  const std::string& error() const { return _error; }

 private:
  bool flush() {
    if (_buffer.empty()) return true;
    if (!write_all(_file.get(), _buffer.data(), _buffer.size())) {
      _error = "cannot store the file: " + std::generic_category().message(errno);
      return false;
    }
    _buffer.clear();
    return true;
  }

  // Keeps the reading at the upload rate, which tests may change while an
  // upload is arriving; each change starts a new measure.
  void throttle(std::size_t size) {
    const std::uint64_t rate = _owner._upload_rate.load();
    if (rate != _rate) {
      _rate = rate;
      _measured_from = Clock::now();
      _measured_bytes = 0;
    }
    _measured_bytes += size;
    if (_rate == 0) return;
    const std::chrono::duration<double> due(static_cast<double>(_measured_bytes) / static_cast<double>(_rate));
    _owner.sleep_until(_measured_from + std::chrono::duration_cast<Clock::duration>(due));
  }

  Impl& _owner;
  std::uint64_t _rate = 0;
  Clock::time_point _measured_from = Clock::now();
  std::uint64_t _measured_bytes = 0;
  std::vector<Part> _parts;
  UniqueFd _file;
  std::vector<char> _buffer;
  std::string _error;
};

bool SimDevice::Impl::start(std::string& error) {
  if (_config.data_dir.empty()) {
    error = "no data directory given";
    return false;
  }
  std::error_code made;
  std::filesystem::create_directories(_config.data_dir, made);
  if (made) {
    error = "cannot create " + _config.data_dir.string() + ": " + made.message();
    return false;
  }
  const auto udp_address = ipv4_address(_config.bind_ip, _config.discovery_port);
  if (!udp_address) {
    error = in_quotes(_config.bind_ip) + " is not an IPv4 address";
    return false;
  }

  _udp = UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  if (!_udp || ::setsockopt(_udp.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
      ::bind(_udp.get(), reinterpret_cast<const sockaddr*>(&*udp_address), sizeof *udp_address) != 0) {
    error = "cannot open the discovery port " + address_text(*udp_address) + ": " +
            std::generic_category().message(errno);
    return false;
  }
  sockaddr_in bound{};
  socklen_t bound_size = sizeof bound;
  ::getsockname(_udp.get(), reinterpret_cast<sockaddr*>(&bound), &bound_size);
  _discovery_port = ntohs(bound.sin_port);
  _wake = UniqueFd(::eventfd(0, EFD_CLOEXEC));
  if (!_wake) {
    error = "cannot create an event: " + std::generic_category().message(errno);
    return false;
  }

  _server = std::make_unique<Server>(*this);
  const int receive_buffer = _config.receive_buffer;
  // Without SO_REUSEPORT, which the library would set: two devices must
  // never share a port by accident.
  _server->set_socket_options([receive_buffer](socket_t sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (receive_buffer > 0) ::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  });
  _server->Get(std::string(PING_PATH), [this](const auto& req, auto& res) { serve_simple(req, res); });
  _server->Post(std::string(UPDATE_PATH), [this](const auto& req, auto& res) { serve_simple(req, res); });
  _server->Post(std::string(RESTART_PATH), [this](const auto& req, auto& res) { serve_simple(req, res); });
  _server->Post(std::string(UPLOAD_PATH),
                [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& content) {
                  serve_upload(req, res, content);
                });
  _server->set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    t_routed = false;
    return httplib::Server::HandlerResponse::Unhandled;
  });
  _server->set_error_handler([this](const httplib::Request& req, httplib::Response& res) { serve_unknown(req, res); });

  int port = _config.http_port;
  if (port == 0) {
    port = _server->bind_to_any_port(_config.bind_ip);
  } else if (!_server->bind_to_port(_config.bind_ip, port)) {
    port = -1;
  }
  if (port <= 0) {
    error = "cannot open the HTTP port " + _config.bind_ip + ":" + std::to_string(_config.http_port) + ": " +
            std::generic_category().message(errno);
    return false;
  }
  _http_port = static_cast<std::uint16_t>(port);

  {
    std::lock_guard lock(_mutex);
    _running = true;
  }
  _http_thread = std::thread([this] { _server->listen_after_bind(); });
  // The library ignores a stop that comes before its loop runs.
  while (!_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  _udp_thread = std::thread([this] { discovery_loop(); });
  return true;
}

void SimDevice::Impl::stop() {
  {
    std::lock_guard lock(_mutex);
    if (!_running) return;
    _running = false;
    _stopping = true;
  }
  // First no new connections, then wake what is held and cut every open
  // connection short, so that every serving thread returns; only then join.
  _server->stop();
  _changed.notify_all();
  {
    // Under the lock: a connection leaves the set before it is closed, so
    // no descriptor here can have been reused for something else.
    std::lock_guard lock(_mutex);
    for (const int connection : _connections) ::shutdown(connection, SHUT_RDWR);
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t woke = ::write(_wake.get(), &one, sizeof one);
  if (_http_thread.joinable()) _http_thread.join();
  if (_udp_thread.joinable()) _udp_thread.join();
  _server.reset();
}

bool SimDevice::Impl::connection_opened(int connection) {
  std::lock_guard lock(_mutex);
  if (_stopping) return false;
  _connections.insert(connection);
  return true;
}

void SimDevice::Impl::connection_closed(int connection) {
  std::lock_guard lock(_mutex);
  _connections.erase(connection);
}

ReceivedRequest SimDevice::Impl::record_of(const httplib::Request& req) const {
  ReceivedRequest record;
  record.method = req.method;
  record.path = req.path;
  record.remote_addr = req.remote_addr + ":" + std::to_string(req.remote_port);
  record.local_addr = req.local_addr;
  for (const auto& [name, value] : req.headers) record.headers.emplace(lower(name), value);
  const auto form_type = record.headers.find(lower(FORM_TYPE_HEADER));
  if (form_type != record.headers.end()) {
    record.headers["content-type"] = form_type->second;
    record.headers.erase(form_type);
  }
  return record;
}

EndpointBehavior SimDevice::Impl::behavior_of(const std::string& path) const {
  std::lock_guard lock(_mutex);
  const auto found = _behaviors.find(path);
  return found == _behaviors.end() ? EndpointBehavior{} : found->second;
}

std::size_t SimDevice::Impl::store(ReceivedRequest record) {
  std::lock_guard lock(_mutex);
  _requests.push_back(std::move(record));
  return _requests.size() - 1;
}

void SimDevice::Impl::set_status(std::size_t index, int status) {
  std::lock_guard lock(_mutex);
  _requests[index].status = status;
}

void SimDevice::Impl::prepare(httplib::Request& req) const {
  if (_config.form_reader != SimConfig::FormReader::streaming || req.path != UPLOAD_PATH) return;
  const std::string type = req.get_header_value("Content-Type");
  if (!is_form_type(type)) return;
  req.headers.erase("Content-Type");
  req.set_header("Content-Type", "application/octet-stream");
  req.set_header(FORM_TYPE_HEADER, type);
}

void SimDevice::Impl::serve_simple(const httplib::Request& req, httplib::Response& res) {
  t_routed = true;
  const std::size_t index = store(record_of(req));
  answer(index, behavior_of(req.path), res);
}

void SimDevice::Impl::serve_unknown(const httplib::Request& req, httplib::Response& res) {
  if (t_routed) return;
  ReceivedRequest record = record_of(req);
  record.status = res.status;
  store(record);
  log(record.method + " " + record.path + " from " + record.remote_addr + ": " + std::to_string(res.status));
  res.set_content(error_body("no such endpoint"), "application/json");
}

void SimDevice::Impl::answer(std::size_t index, const EndpointBehavior& behavior, httplib::Response& res,
                             const std::string& note) {
  ReceivedRequest record;
  {
    std::lock_guard lock(_mutex);
    record = _requests[index];
  }
  const std::string line = record.method + " " + record.path + " from " + record.remote_addr + ": ";
  switch (behavior.mode) {
    case EndpointBehavior::Mode::answer:
      if (behavior.delay.count() > 0 && !sleep_until(Clock::now() + behavior.delay)) {
        ::shutdown(t_connection, SHUT_RDWR);
        return;
      }
      set_status(index, behavior.status);
      log(line + std::to_string(behavior.status) + note);
      res.status = behavior.status;
      res.set_content(behavior.body, "application/json");
      return;
    case EndpointBehavior::Mode::never_answer:
      log(line + "held without an answer" + note);
      wait_for_stop();
      ::shutdown(t_connection, SHUT_RDWR);
      return;
    case EndpointBehavior::Mode::close_connection:
      log(line + "closed without an answer" + note);
      ::shutdown(t_connection, SHUT_RDWR);
      return;
  }
}

void SimDevice::Impl::serve_upload(const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& content) {
  t_routed = true;
  ReceivedRequest record = record_of(req);
  const auto refuse = [&](std::string_view why) {
    record.status = 400;
    log(record.method + " " + record.path + " from " + record.remote_addr + ": 400, " + std::string(why));
    store(record);
    res.status = 400;
    res.set_content(error_body(why), "application/json");
  };
  const bool streaming = _config.form_reader == SimConfig::FormReader::streaming;
  const std::string form_type = req.get_header_value(streaming ? FORM_TYPE_HEADER : "Content-Type");
  if (!is_form_type(form_type)) {
    content([](const char*, std::size_t) { return true; });
    refuse("not a multipart form");
    return;
  }

  Upload upload(*this);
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
    read = content([&](const char* data, std::size_t size) { return form.feed(data, size); }) && form.finished();
  }
  const bool stored = upload.finish_part();

  record.part_count = upload.parts().size();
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
  if (!is_plain_name(record.dest)) {
    refuse("refused dest " + in_quotes(record.dest));
    return;
  }
  if (record.files.empty()) {
    refuse("no file in the form");
    return;
  }
  for (const ReceivedFile& file : record.files) {
    if (!is_plain_name(file.file_name)) {
      refuse("refused file name " + in_quotes(file.file_name));
      return;
    }
  }

  const std::filesystem::path folder = _config.data_dir / record.dest;
  std::error_code failed;
  if (_config.keep_uploads) std::filesystem::create_directories(folder, failed);
  std::size_t next_file = 0;
  for (auto& part : upload.parts()) {
    if (!part.is_file) continue;
    ReceivedFile& file = record.files[next_file++];
    if (part.incoming.empty() || failed) continue;
    std::filesystem::rename(part.incoming, folder / file.file_name, failed);
    if (!failed) {
      file.stored = folder / file.file_name;
      part.incoming.clear();
    }
  }
  if (failed) {
    refuse("cannot store the file: " + failed.message());
    return;
  }

  std::string note = _config.keep_uploads ? ", stored" : ", received without keeping";
  for (const ReceivedFile& file : record.files) {
    note += " " + record.dest + "/" + file.file_name + " (" + std::to_string(file.bytes) + " bytes)";
  }
  const std::size_t index = store(std::move(record));
  answer(index, behavior_of(req.path), res, note);
}

void SimDevice::Impl::discovery_loop() {
  std::array<char, 2048> buffer{};
  for (;;) {
    std::array<pollfd, 2> watched{{{_udp.get(), POLLIN, 0}, {_wake.get(), POLLIN, 0}}};
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) return;
    if ((watched[0].revents & POLLIN) == 0) continue;
    sockaddr_in source{};
    socklen_t source_size = sizeof source;
    const ssize_t size = ::recvfrom(_udp.get(), buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                                    reinterpret_cast<sockaddr*>(&source), &source_size);
    if (size < 0) continue;
    if (static_cast<std::size_t>(size) == DISCOVERY_TOKEN.size() &&
        std::memcmp(buffer.data(), DISCOVERY_TOKEN.data(), DISCOVERY_TOKEN.size()) == 0) {
      answer_probe(source);
    } else {
      log("ignored a datagram of " + std::to_string(size) + " bytes from " + address_text(source));
    }
  }
}

void SimDevice::Impl::answer_probe(const sockaddr_in& source) {
  std::vector<DiscoveryDatagram> answers;
  {
    std::lock_guard lock(_mutex);
    _probes.push_back({.source = address_text(source)});
    answers = _answers;
  }
  std::stable_sort(answers.begin(), answers.end(),
                   [](const auto& a, const auto& b) { return a.after_probe < b.after_probe; });
  log("discovery probe from " + address_text(source) + ": " + std::to_string(answers.size()) + " datagram(s)");
  const auto probed = Clock::now();
  for (const DiscoveryDatagram& datagram : answers) {
    if (!sleep_until(probed + datagram.after_probe)) return;
    send_datagram(datagram, source);
  }
}

void SimDevice::Impl::send_datagram(const DiscoveryDatagram& datagram, const sockaddr_in& target) {
  int socket = _udp.get();
  UniqueFd other;
  if (!datagram.from_ip.empty()) {
    const auto from = ipv4_address(datagram.from_ip, 0);
    other = UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!from || !other || ::bind(other.get(), reinterpret_cast<const sockaddr*>(&*from), sizeof *from) != 0) {
      log("cannot send from " + datagram.from_ip + ": " + std::generic_category().message(errno));
      return;
    }
    socket = other.get();
  }
  ::sendto(socket, datagram.payload.data(), datagram.payload.size(), 0, reinterpret_cast<const sockaddr*>(&target),
           sizeof target);
}

SimDevice::SimDevice(SimConfig config) : _impl(std::make_unique<Impl>(std::move(config))) {}

SimDevice::~SimDevice() = default;

bool SimDevice::start(std::string& error) { return _impl->start(error); }

void SimDevice::stop() { _impl->stop(); }

std::uint16_t SimDevice::http_port() const { return _impl->_http_port; }

std::uint16_t SimDevice::discovery_port() const { return _impl->_discovery_port; }

void SimDevice::set_behavior(std::string_view path, EndpointBehavior behavior) {
  std::lock_guard lock(_impl->_mutex);
  _impl->_behaviors[std::string(path)] = std::move(behavior);
}

void SimDevice::set_discovery_answers(std::vector<DiscoveryDatagram> answers) {
  std::lock_guard lock(_impl->_mutex);
  _impl->_answers = std::move(answers);
}

void SimDevice::set_upload_rate(std::uint64_t bytes_per_second) { _impl->_upload_rate.store(bytes_per_second); }

std::vector<ReceivedRequest> SimDevice::requests() const {
  std::lock_guard lock(_impl->_mutex);
  return _impl->_requests;
}

std::vector<DiscoveryProbe> SimDevice::probes() const {
  std::lock_guard lock(_impl->_mutex);
  return _impl->_probes;
}

std::uint64_t SimDevice::upload_bytes_received() const { return _impl->_upload_bytes.load(); }

}  // namespace qvg::sim
