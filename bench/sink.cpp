// qvg_bench_sink: a receiver for upload benchmarks built on the HTTP
// library's own server and its own form reader, beside the simulated device
// (whose streaming reader and connection handling are ours). It takes
// POST /upload as the device does, counts the form's parts and the file
// parts' bytes and drops them, and answers the device's success JSON; GET
// /ping answers the same. Runs until SIGINT or SIGTERM.
//
// It prints "listening on ADDR port N" once it listens, then one line per
// upload:
//   upload 200 parts 2 files 1 file_bytes 1073741824 body_bytes 1073742090 cpu 0.812 seconds 1.034
// (cpu: the process's CPU time, user + system, from the request's headers
// to its answer; seconds: the wall time between the same two points; both
// mean one upload only when uploads come one at a time, as in the
// benchmarks). A form the reader can't take, or one without a file part, is
// answered 400 with the device's error JSON and printed as "upload 400 …".

#include <pthread.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>

#include <httplib.h>

#include "interrupt_wait.h"
#include "joined_thread.h"
#include "protocol.h"

namespace {

constexpr std::string_view USAGE =
    "usage: qvg_bench_sink [--bind ADDR] [--port N]\n"
    "An upload receiver on the HTTP library's own server and form reader: takes\n"
    "POST /upload, counts and drops the file parts' bytes, answers the device's\n"
    "success JSON; GET /ping answers it too. Prints its port, then one line per\n"
    "upload. Runs until interrupted (Ctrl+C) or terminated.\n"
    "\n"
    "  --bind ADDR   IPv4 address to listen on (default 127.0.0.1)\n"
    "  --port N      port (default 0: a free one, printed)\n"
    "  --help        show this text\n";

constexpr const char* SUCCESS_BODY = R"({"status": "ok"})";

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int usage_error(const std::string& message) {
  std::cerr << "qvg_bench_sink: " << message << "\n" << USAGE;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string bind = "127.0.0.1";
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--help" || option == "-h") {
      std::cout << USAGE;
      return 0;
    }
    if (i + 1 >= argc) return usage_error("unknown option or missing value: " + std::string(option));
    const std::string value = argv[++i];
    if (option == "--bind") {
      bind = value;
    } else if (option == "--port") {
      char* end = nullptr;
      const long parsed = std::strtol(value.c_str(), &end, 10);
      if (end == value.c_str() || *end != '\0' || parsed < 0 || parsed > 65535) {
        return usage_error("not a port: " + value);
      }
      port = static_cast<int>(parsed);
    } else {
      return usage_error("unknown option: " + std::string(option));
    }
  }

  // Before any thread starts: every thread inherits the blocked signals.
  const qvg::sim::InterruptWait interrupt;

  std::mutex output;
  const auto print = [&output](const std::string& line) {
    std::lock_guard lock(output);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  };

  httplib::Server server;
  server.Get(std::string(qvg::PING_PATH), [](const httplib::Request&, httplib::Response& res) {
    res.set_content(SUCCESS_BODY, "application/json");
  });
  server.Post(std::string(qvg::UPLOAD_PATH),
              [&print](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& content) {
                const double cpu_start = cpu_seconds();
                const auto start = std::chrono::steady_clock::now();
                std::uint64_t parts = 0, files = 0, file_bytes = 0, body_bytes = 0;
                bool in_file = false;
                bool read = false;
                if (req.is_multipart_form_data()) {
                  read = content(
                      [&](const httplib::MultipartFormData& header) {
                        ++parts;
                        in_file = !header.filename.empty();
                        if (in_file) ++files;
                        return true;
                      },
                      [&](const char*, std::size_t size) {
                        body_bytes += size;
                        if (in_file) file_bytes += size;
                        return true;
                      });
                } else {
                  content([&](const char*, std::size_t size) {
                    body_bytes += size;
                    return true;
                  });
                }
                const bool ok = read && files > 0;
                res.status = ok ? 200 : 400;
                res.set_content(ok ? SUCCESS_BODY : R"({"status": "error", "message": "not a form with a file part"})",
                                "application/json");
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                char line[256];
                std::snprintf(line,
                              sizeof line,
                              "upload %d parts %llu files %llu file_bytes %llu body_bytes %llu cpu %.3f seconds %.3f",
                              res.status,
                              static_cast<unsigned long long>(parts),
                              static_cast<unsigned long long>(files),
                              static_cast<unsigned long long>(file_bytes),
                              static_cast<unsigned long long>(body_bytes),
                              cpu_seconds() - cpu_start,
                              took.count());
                print(line);
              });

  const int bound = port == 0 ? server.bind_to_any_port(bind) : (server.bind_to_port(bind, port) ? port : -1);
  if (bound <= 0) {
    std::cerr << "qvg_bench_sink: cannot listen on " << bind << " port " << port << "\n";
    return 1;
  }
  qvg::JoinedThread listener;
  if (const auto refused = listener.start([&server] { server.listen_after_bind(); })) {
    std::cerr << "qvg_bench_sink: no thread to listen on: " << *refused << "\n";
    return 1;
  }
  print("listening on " + bind + " port " + std::to_string(bound));
  interrupt.wait();
  // The loop ends once the server stops; only then can the join return.
  server.stop();
  listener.join();
  return 0;
}
