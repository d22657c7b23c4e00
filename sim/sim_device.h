#pragma once
// A stand-in for the device, answering over real UDP and HTTP: the discovery
// probe, /ping, /upload, /update_interface and /restart. Tests change how it
// answers and read back what it received; the qvg_sim_device program runs one
// for people.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qvg::sim {

// How one HTTP endpoint answers. The modes from trickle on but redirect
// write their bytes on the socket themselves: the status line "HTTP/1.1
// `status` REASON", then "Content-Type: application/json", the length header
// the mode says and "Connection: close". Whatever holds or never ends ends
// when the device stops. An upload's behavior is taken once its form has
// arrived and passed, but for close_after_request_line and reset.
struct EndpointBehavior {
  enum class Mode {
    answer,                    // answer `status` and `body` after `delay`
    never_answer,              // accept, then stay silent until the device stops
    close_connection,          // close the connection without an answer
    trickle,                   // the answer, one byte per `trickle_interval`, then close (`endless`: below)
    headers_never_end,         // the status line, then "X-Qvg-Padding: 1" once per `trickle_interval`, forever
    garbage,                   // GARBAGE, which is not HTTP, then close
    close_after_request_line,  // close once the request line arrived, before reading the headers
    reset,                     // a TCP reset once the request arrived; an upload's once its body began
    wrong_length_short,        // Content-Length one less than `body`, then all of `body`, then close
    wrong_length_long,         // Content-Length one more than `body`, then all of `body`, then close
    chunked_never_ends,        // chunked, one chunk of one byte of `body` per `trickle_interval`, never the last
    redirect,                  // 301 to the same path here ("Location: http://IP:PORT/PATH"), with `body`
  };
  Mode mode = Mode::answer;
  int status = 200;  // redirect always sends 301
  std::string body = R"({"status": "ok"})";
  std::chrono::milliseconds delay{0};  // answer only
  std::chrono::milliseconds trickle_interval{1000};
  // trickle: no Content-Length, and after the headers `body` over and over
  // (a space if it is empty), one byte per interval, without end.
  bool endless = false;

  static constexpr std::string_view GARBAGE = "\xff\xfe\x16\x03 not an HTTP answer\r\n";
};

// One datagram sent in answer to a discovery probe.
struct DiscoveryDatagram {
  std::string payload;
  std::chrono::milliseconds after_probe{0};
  // Empty: from the device's discovery socket. Otherwise a local address to
  // send from, so that the answer seems to come from a second device.
  std::string from_ip;
};

struct SimConfig {
  std::filesystem::path data_dir;
  std::string bind_ip = "127.0.0.1";
  std::uint16_t http_port = 0;       // 0: any free port
  std::uint16_t discovery_port = 0;  // 0: any free port
  // The HTTP socket's receive buffer in bytes (0: the system's). A small one
  // keeps a slowly reading device from hiding megabytes in the kernel.
  int receive_buffer = 0;
  // Which reader takes an upload's form apart: the HTTP library's, an
  // independent check of the program's form, or the device's own streaming
  // one, which keeps up with loopback where the library's copies and scans
  // byte by byte.
  enum class FormReader {
    library,
    streaming,
  };
  FormReader form_reader = FormReader::library;
  // False: an upload's file bytes are counted, checked and dropped, for a
  // device that costs as little as possible per byte.
  bool keep_uploads = true;
  // One line per request or probe; called from the device's threads.
  std::function<void(const std::string&)> log;
};

struct ReceivedFile {
  std::string field;         // the part's name
  std::string file_name;     // as the form gave it
  std::string content_type;  // the part's content type
  std::uint64_t bytes = 0;
  std::filesystem::path stored;  // empty unless the upload was kept
};

struct ReceivedRequest {
  std::string method;
  std::string path;
  std::string remote_addr;
  std::string local_addr;
  std::map<std::string, std::string> headers;  // names in lower case
  int status = 0;  // of the whole answer the device sent; 0 while it holds, or when it sent none
  // Uploads only.
  std::size_t part_count = 0;
  std::string dest;
  std::vector<ReceivedFile> files;
  bool complete = false;  // the whole form arrived
};

struct DiscoveryProbe {
  std::string source;  // ip:port
};

class SimDevice final {
 public:
  explicit SimDevice(SimConfig config);
  ~SimDevice();
  SimDevice(const SimDevice&) = delete;
  SimDevice& operator=(const SimDevice&) = delete;

  // Binds both sockets and starts serving; on failure says why in `error`.
  bool start(std::string& error);
  // Wakes every held answer, closes every connection and joins all threads.
  void stop();

  std::uint16_t http_port() const;
  std::uint16_t discovery_port() const;

  // `path` is one of the four endpoint paths.
  void set_behavior(std::string_view path, EndpointBehavior behavior);
  // What each probe gets, each datagram at its time; empty: no answer. By
  // default the reply, at once.
  void set_discovery_answers(std::vector<DiscoveryDatagram> answers);
  // Reads uploads at this many bytes per second at most (0: at full speed).
  void set_upload_rate(std::uint64_t bytes_per_second);

  std::vector<ReceivedRequest> requests() const;
  std::vector<DiscoveryProbe> probes() const;
  // File bytes received by uploads still in progress or done.
  std::uint64_t upload_bytes_received() const;

  class Impl;

 private:
  std::unique_ptr<Impl> _impl;
};

}  // namespace qvg::sim
