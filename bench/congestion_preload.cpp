// libqvg_bench_congestion.so: preloaded (LD_PRELOAD) into every process of
// an upload benchmark run with --congestion NAME, so that each TCP socket
// they open uses the congestion control named by QVG_BENCH_CONGESTION,
// whatever the machine's default is: ours, curl and the receivers alike. A
// socket that cannot take it is not made (socket() fails with the reason),
// so a run never measures a mixture.

#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" __attribute__((visibility("default"))) int socket(int domain, int type, int protocol) {
  using Socket = int (*)(int, int, int);
  static const auto system_socket = reinterpret_cast<Socket>(::dlsym(RTLD_NEXT, "socket"));
  if (system_socket == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  const int fd = system_socket(domain, type, protocol);
  const char* name = std::getenv("QVG_BENCH_CONGESTION");
  const bool tcp = (domain == AF_INET || domain == AF_INET6) && (type & 0xf) == SOCK_STREAM &&
                   (protocol == 0 || protocol == IPPROTO_TCP);
  if (fd < 0 || name == nullptr || *name == '\0' || !tcp) return fd;
  // Before connect or listen: the congestion control a connection starts
  // with decides whether it paces at all, and a later change keeps that.
  if (::setsockopt(fd, IPPROTO_TCP, TCP_CONGESTION, name, static_cast<socklen_t>(std::strlen(name))) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}
