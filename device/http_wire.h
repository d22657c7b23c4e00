#pragma once
// The part of an HTTP exchange that goes over the network: connecting,
// sending, and reading the answer under the call's time-outs. It is built as
// a module of its own (http_module.h loads it) because the HTTP library it
// uses brings OpenSSL, whose set-up would otherwise run before main in every
// start of the program. Internal to this library; both sides of the module
// are built together, so they share these types as they are.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device_client.h"

namespace qvg::detail {

// A request body produced piece by piece while it is sent, so that it never
// has to be in memory whole.
class BodySource {
 public:
  virtual ~BodySource() = default;
  virtual std::uint64_t size() const = 0;
  // The bytes from `offset` on: at least one and at most `max` of them. An
  // empty view means the body cannot be produced, and `error` says why.
  virtual std::string_view read(std::uint64_t offset, std::size_t max, std::string& error) = 0;

  // Where the bytes from `offset` on are an open file's bytes as they are,
  // which can then go to the socket straight from the file: the file, where
  // in it, and how many (at least one, at most `max`). Nothing where they are
  // not; read() gives the same bytes either way.
  struct FilePart {
    std::intptr_t file = -1;  // the source's own file, as the system knows it (ReadOnlyFile::native)
    std::uint64_t offset = 0;
    std::size_t count = 0;
  };
  virtual std::optional<FilePart> file_part(std::uint64_t /*offset*/, std::size_t /*max*/) const {
    return std::nullopt;
  }
};

struct HttpRequest {
  std::string_view method;
  std::string_view path;
  std::string content_type;    // only with a body
  BodySource* body = nullptr;  // none: an empty body
};

// What came back, before the success rule is applied to it.
struct WireAnswer {
  bool answered = false;  // a whole status line and headers, and the body up to the cap
  int status = 0;
  std::string body;  // cut at MAX_ANSWER_BODY
  bool cut = false;
  std::optional<std::uint64_t> declared_length;  // the answer's Content-Length, when it had one
  std::string failure;                           // when not answered: what happened, naming the device
};

// Connects to `device` (an IPv4 address in text), sends `request` and reads
// the answer: the time-out bounds connecting, each single wait while sending
// and the whole answer. Never throws.
using WireExchange = void (*)(const Endpoint& device, const HttpRequest& request, double timeout, WireAnswer& answer);

// The one symbol the module exports, a WireExchange. The number changes with
// any change to the types above.
inline constexpr const char* WIRE_ENTRY = "qvg_wire_exchange_v4";

}  // namespace qvg::detail

// The entry itself, for a program that links the network part in.
#ifdef _WIN32
#define QVG_WIRE_EXPORT
#else
#define QVG_WIRE_EXPORT __attribute__((visibility("default")))
#endif
extern "C" QVG_WIRE_EXPORT void qvg_wire_exchange_v4(const qvg::Endpoint& device,
                                                     const qvg::detail::HttpRequest& request,
                                                     double timeout,
                                                     qvg::detail::WireAnswer& answer);
