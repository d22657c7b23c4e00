#pragma once
// The hand-over's use of Qt's local socket (QtNetwork), kept out of the
// program's start. On Linux it is a module of its own beside the executable
// (libqvg_hand_over.so), loaded by a later start as it hands over and by the
// running copy when the first connection comes; so QtNetwork, and Kerberos
// and libproxy through it, are loaded then, not at every start
// (hand_over_socket_linux.cpp). On Windows it is linked in
// (hand_over_socket_win.cpp). Internal to this folder: hand_over_server.h
// and running_copy.h are what the program uses.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qvg {

// One try of a later start's.
enum class Delivery {
  // Nobody listens yet, or the copy's listen queue is full.
  no_connection,
  // The copy answered that it took the message.
  answered,
  // The copy closed the connection without the answer: it is ending, or
  // refused the message; it took nothing.
  closed_unanswered,
  // No answer in time on a connection still open.
  silent,
};

struct HandOverLimits {
  // From the start of a connection's reading to its message's last byte.
  std::chrono::milliseconds read_time{2000};
  // Connections read at the same time. More wait their turn, unread:
  // `waiting` of them taken from the system and as many again in its listen
  // queue; beyond those a later start's connection waits in the system
  // until it times out, and tries again.
  int clients = 8;
  int waiting = 16;
};

// Gets each message's paths, in order (none for a start without files),
// and its activation token (empty for none).
using HandOverReceiver = std::function<void(std::vector<std::string> paths, std::string token)>;

// The connections being served; ending it closes them, unanswered.
class HandOverConnections {
 public:
  virtual ~HandOverConnections() = default;
  virtual int clients() const = 0;
};

// The module's entry: plain function pointers, the same on both sides.
struct HandOverSocket {
  // Connects at once or not at all, writes the whole message and waits for
  // the answer for at most `answer_time` from the connection on.
  Delivery (*deliver)(const std::string& socket_name,
                      const std::string& message,
                      std::chrono::milliseconds answer_time);
  // Serves the connections of `listener`, a listening socket's descriptor
  // that it takes over (Unix), or listens at `socket_name` itself when it is
  // -1 (Windows). Null on failure, with the system's words in `why`.
  HandOverConnections* (*serve)(std::intptr_t listener,
                                const std::string& socket_name,
                                HandOverReceiver receive,
                                HandOverLimits limits,
                                std::string* why);
};

struct LoadedHandOverSocket {
  const HandOverSocket* socket = nullptr;  // null when it could not be loaded
  std::string error;                       // then: why, naming the file
};

// Loaded once for the whole process, on the first use, on the GUI thread or
// before the application object exists; a failure is kept, not retried.
const LoadedHandOverSocket& hand_over_socket();

}  // namespace qvg

extern "C" const qvg::HandOverSocket* qvg_hand_over_socket_v1();
