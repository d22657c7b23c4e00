#pragma once
// One window per user: the first start becomes the running copy and
// listens on a local socket of the user's own; a later start hands its
// files to it there and ends, without a window and without a probe.

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "launch_platform.h"

class QLocalServer;
class QLocalSocket;

namespace qvg {

// Taken before the application object exists, so that a later start
// touches neither the display nor the network.
struct InstanceClaim {
  enum class Role {
    // This start holds the lock: it opens the window and listens.
    running_copy,
    // Its files went to the running copy; it ends now.
    handed_over,
    // The running copy took no connection in time, or there is no private
    // place for the lock: this start opens a window of its own.
    alone,
    // More files, or a longer name, than one message carries; nothing was
    // handed over.
    too_many_files,
    // The running copy took the connection but not the whole message.
    not_taken,
  };
  Role role = Role::alone;
  std::optional<InstancePlace> place;
  std::optional<InstanceLock> lock;  // the running copy's, for its whole life
};

struct ClaimTimes {
  // How long a later start tries to reach the copy that holds the lock: it
  // listens only a moment after taking it, and lets it go a moment after
  // it stops listening, as it ends.
  std::chrono::milliseconds patience{5000};
  // How long it waits for the running copy to take the whole message.
  std::chrono::milliseconds write_time{5000};
};

// Takes the lock at `place`, or hands `files` (absolute paths) over to the
// copy that holds it, with `activation_token`, the desktop's token for
// bringing a window forward, if this start was given one. Without a place,
// the role is alone.
InstanceClaim claim_instance(std::optional<InstancePlace> place,
                             const std::vector<std::string>& files,
                             const std::string& activation_token = {},
                             ClaimTimes times = {});

// The token the desktop gave this start for its window: Wayland's
// $XDG_ACTIVATION_TOKEN, else X11's $DESKTOP_STARTUP_ID; empty for none.
std::string launcher_activation_token();

// How a start that is not the running copy ends: 0 once its files were
// handed over, 1 when they could not be (with a line on `err`); none when it
// opens a window of its own (with a line on `err` when the running copy
// took no connection).
std::optional<int> later_start_status(const InstanceClaim& claim, std::FILE* err);

// The running copy's side, on the GUI thread. Whatever connects is outside
// input: a message is read only within a time limit and within the bounds
// of hand_over_message.h; anything else is dropped without a word, and the
// window goes on.
class HandOverServer final : public QObject {
 public:
  struct Limits {
    // From a connection to its message's last byte.
    std::chrono::milliseconds read_time{2000};
    // Connections read at the same time; more are closed at once.
    int clients = 8;
  };
  // Gets each message's paths, in order (none for a start without files),
  // and its activation token (empty for none).
  using Receiver = std::function<void(std::vector<std::string> paths, std::string token)>;

  explicit HandOverServer(Receiver receive, Limits limits, QObject* parent = nullptr);
  explicit HandOverServer(Receiver receive, QObject* parent = nullptr);
  ~HandOverServer() override;
  HandOverServer(const HandOverServer&) = delete;
  HandOverServer& operator=(const HandOverServer&) = delete;

  // Listens at `socket_path` for this user only. Whatever lies there is a
  // crashed copy's: the caller holds the lock.
  bool listen(const QString& socket_path);
  // Connections being read now.
  int clients() const { return _clients; }

 private:
  void _take_connections();
  void _serve(QLocalSocket* client);

  Receiver _receive;
  Limits _limits;
  QLocalServer* _server;
  int _clients = 0;
};

}  // namespace qvg
