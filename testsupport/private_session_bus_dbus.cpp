/*
 * Starts one dbus-daemon for the process and publishes where it listens. The first call to
 * private_session_bus() builds a static Daemon, whose constructor writes a config into a scratch
 * folder, forks, and blocks until the child has sent its address through a pipe. An empty address
 * stands for every kind of failed start, and it is what the calling test's expectation checks.
 */
#include "private_session_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "non_copyable.h"
#include "scratch_dir.h"

namespace qvg::testing {

namespace {

// Only what a session bus needs: anyone of this user may own any name and
// send anything; no service folders, so nothing is ever started on demand.
std::string config_for(const std::filesystem::path& dir) {
  // With unix:dir= the daemon picks the socket's name inside the folder itself, so the full
  // address is known only once it prints it.
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>unix:dir=" +
         dir.string() +
         "</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
}

class Daemon final : private NonCopyable {
 public:
  Daemon() {
    const std::filesystem::path config = _dir.path() / "bus.conf";
    std::ofstream(config) << config_for(_dir.path());
    int address_pipe[2];
    if (::pipe2(address_pipe, O_CLOEXEC) != 0) return;
    const std::string print_address = "--print-address=" + std::to_string(address_pipe[1]);
    const std::string config_file = "--config-file=" + config.string();
    const pid_t parent = ::getpid();
    _pid = ::fork();
    if (_pid == 0) {
      // The daemon goes when this process goes, however it ends.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      // The death signal covers only a parent that dies after prctl; one already gone shows as a
      // changed parent id.
      if (::getppid() != parent) ::_exit(1);
      ::fcntl(address_pipe[1], F_SETFD, 0);
      ::execlp("dbus-daemon",
               "dbus-daemon",
               "--nofork",
               "--nosyslog",
               config_file.c_str(),
               print_address.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(address_pipe[1]);
    if (_pid > 0) _address = read_line(address_pipe[0]);
    ::close(address_pipe[0]);
  }

  ~Daemon() {
    // After a failed fork _pid is -1, and kill with -1 would signal every process this user may
    // signal.
    if (_pid > 0) ::kill(_pid, SIGTERM);
  }

  const std::string& address() const { return _address; }

 private:
  // The daemon writes its address as one line once it listens.
  static std::string read_line(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char c = 0;
      // End of file comes at once when the child exits without an address, since the parent has
      // closed its own write end; no need to sit out the 20 seconds.
      if (::read(fd, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return {};
  }

  ScratchDir _dir;
  pid_t _pid = -1;
  std::string _address;
};

}  // namespace

std::string private_session_bus() {
  // A failed start is kept too: later calls don't retry, but each fails its own test.
  static const std::unique_ptr<Daemon> daemon = [] {
    auto started = std::make_unique<Daemon>();
    if (!started->address().empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", started->address().c_str(), 1);
    return started;
  }();
  EXPECT_FALSE(daemon->address().empty()) << "dbus-daemon did not start";
  return daemon->address();
}

}  // namespace qvg::testing
