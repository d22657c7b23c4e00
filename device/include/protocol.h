#pragma once
// What the program and the device agree on: discovery datagrams, the HTTP
// interface and the time-outs of its calls.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qvg {

inline constexpr std::uint16_t DISCOVERY_PORT = 50050;
inline constexpr std::string_view DISCOVERY_TOKEN = "QEL_VARDEK_DISCOVER";
inline constexpr std::string_view DISCOVERY_REPLY = "QEL_VARDEK_HERE";
inline constexpr std::string_view DISCOVERY_BROADCAST = "255.255.255.255";

inline constexpr std::uint16_t HTTP_PORT = 5050;
inline constexpr std::string_view PING_PATH = "/ping";
inline constexpr std::string_view UPLOAD_PATH = "/upload";
inline constexpr std::string_view UPDATE_PATH = "/update_interface";
inline constexpr std::string_view RESTART_PATH = "/restart";
inline constexpr std::string_view DEST_FOLDER_NAME = "hdd_tracks";

// Seconds. Each bounds the connection set-up, every single wait while the
// request is sent, and, from the moment it is sent whole, the whole answer:
// a device that sends a byte now and then cannot hold a call longer.
inline constexpr double DISCOVERY_TIMEOUT = 1.2;
inline constexpr double PING_TIMEOUT = 1.5;
inline constexpr double UPLOAD_TIMEOUT = 60.0;
inline constexpr double UPDATE_TIMEOUT = 300.0;
inline constexpr double RESTART_TIMEOUT = 20.0;

// An answer's body is kept up to this many bytes and cut there.
inline constexpr std::size_t MAX_ANSWER_BODY = std::size_t{1} << 20;

}  // namespace qvg
