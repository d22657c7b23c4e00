#include "running_copy.h"

#include <cstdlib>
#include <thread>

#include <QLocalSocket>

#include "hand_over_message.h"

namespace qvg {

namespace {

using Clock = std::chrono::steady_clock;

// Between two tries to reach the running copy.
constexpr std::chrono::milliseconds RETRY_PAUSE{20};

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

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

// One try: connects at once or not at all (a local socket that nobody
// listens on refuses at once), writes the whole message and waits for the
// answer.
Delivery deliver(const QString& socket_path, const std::string& message, std::chrono::milliseconds answer_time) {
  QLocalSocket socket;
  socket.connectToServer(socket_path);
  if (!socket.waitForConnected(static_cast<int>(RETRY_PAUSE.count()))) return Delivery::no_connection;
  const Clock::time_point deadline = Clock::now() + answer_time;
  socket.write(message.data(), static_cast<qint64>(message.size()));
  std::string answer;
  for (;;) {
    const QByteArray bytes = socket.read(static_cast<qint64>(HAND_OVER_ANSWER.size() - answer.size()));
    answer.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (answer.size() == HAND_OVER_ANSWER.size()) {
      return answer == HAND_OVER_ANSWER ? Delivery::answered : Delivery::closed_unanswered;
    }
    if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0) {
      return Delivery::closed_unanswered;
    }
    const int left = remaining_ms(deadline);
    if (left == 0) {
      socket.abort();
      return Delivery::silent;
    }
    if (socket.bytesToWrite() > 0) {
      socket.waitForBytesWritten(left);
    } else {
      socket.waitForReadyRead(left);
    }
  }
}

}  // namespace

StartRole choose_role(std::optional<RunningCopyPlace> place,
                      const std::vector<std::string>& files,
                      const std::string& activation_token,
                      HandOverTimes times) {
  StartRole start;
  start.place = std::move(place);
  if (!start.place) return start;
  const std::optional<std::string> message = encode_hand_over(files, activation_token);
  const QString socket_path = QString::fromStdString(start.place->socket_path);
  const Clock::time_point deadline = Clock::now() + times.patience;
  bool unanswered = false;
  for (;;) {
    // Tried again each time: a copy that is ending lets the lock go a
    // moment after it stops listening, and then this start takes its place.
    start.lock = RunningCopyLock::try_take(start.place->lock_path);
    if (start.lock) {
      start.role = StartRole::Role::running_copy;
      return start;
    }
    if (!message) {
      start.role = StartRole::Role::too_many_files;
      return start;
    }
    switch (deliver(socket_path, *message, times.answer_time)) {
      case Delivery::answered:
        start.role = StartRole::Role::handed_over;
        return start;
      case Delivery::silent:
        // The copy may still read it; another try could hand the files
        // over twice.
        start.role = StartRole::Role::not_taken;
        return start;
      case Delivery::closed_unanswered:
        unanswered = true;
        break;
      case Delivery::no_connection:
        break;
    }
    if (Clock::now() >= deadline) {
      // A copy that takes connections but never the files is no copy to
      // open a second window beside.
      start.role = unanswered ? StartRole::Role::not_taken : StartRole::Role::alone;
      return start;
    }
    std::this_thread::sleep_for(RETRY_PAUSE);
  }
}

std::string launcher_activation_token() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* token = std::getenv(name);
    if (token != nullptr && token[0] != '\0') return token;
  }
  return {};
}

std::optional<int> later_start_status(const StartRole& start, std::FILE* err) {
  switch (start.role) {
    case StartRole::Role::running_copy:
      return std::nullopt;
    case StartRole::Role::handed_over:
      return 0;
    case StartRole::Role::alone:
      if (start.place) {
        std::fputs("qel_vardek_gate: the copy already running does not answer; this one opens a window of its own\n",
                   err);
      } else {
        std::fputs("qel_vardek_gate: no private folder for the lock and socket that find the copy already running; "
                   "each start opens a window of its own\n",
                   err);
      }
      return std::nullopt;
    case StartRole::Role::too_many_files:
      std::fprintf(err,
                   "qel_vardek_gate: the files are too many for the copy already running (at most %zu, of %zu MiB "
                   "in all, each name at most %zu bytes)\n",
                   HAND_OVER_MAX_FILES, HAND_OVER_MAX_BYTES / (1024 * 1024), HAND_OVER_MAX_PATH);
      return 1;
    case StartRole::Role::not_taken:
      std::fputs("qel_vardek_gate: the copy already running did not take the files\n", err);
      return 1;
  }
  return 1;
}

void report_not_listening(StartRole& start, const std::string& why, std::FILE* err) {
  start.lock.reset();
  std::fprintf(err, "qel_vardek_gate: cannot take files from later starts (%s); the next start opens a window of its own\n",
               why.c_str());
}

}  // namespace qvg
