#include "net/udp_probe_io.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vanto::net::probe_io {
namespace {

std::int64_t ClockNs(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

}  // namespace

std::int64_t MonotonicNs() { return ClockNs(CLOCK_MONOTONIC); }

std::int64_t ThreadCpuNs() { return ClockNs(CLOCK_THREAD_CPUTIME_ID); }

int OpenProbeSocket(bool reuse_address, std::uint16_t* port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return -1;
  const int on = 1;
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_ANY);
  self.sin_port = 0;
  socklen_t size = sizeof self;
  if ((reuse_address && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) ||
      ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &size) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  if (port != nullptr) *port = ntohs(self.sin_port);
  return fd;
}

bool SendProbe(int fd, std::uint32_t address, std::uint16_t port, const ProbeBytes& bytes) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = address;
  peer.sin_port = htons(port);
  for (;;) {
    const ssize_t sent = ::sendto(fd, bytes.data(), bytes.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    if (sent == static_cast<ssize_t>(bytes.size())) return true;
    if (sent < 0 && errno == EINTR) continue;
    return false;
  }
}

ssize_t ReceiveDatagram(int fd, void* buffer, std::size_t capacity, std::uint32_t* sender,
                        std::int64_t* recv_ns) {
  sockaddr_storage peer{};
  iovec part{buffer, capacity};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec)) + 64];
  msghdr message{};
  message.msg_name = &peer;
  message.msg_namelen = sizeof peer;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t size = ::recvmsg(fd, &message, MSG_DONTWAIT | MSG_TRUNC);
  if (size < 0) return -1;

  *sender = peer.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&peer)->sin_addr.s_addr : 0;
  // The stamp is on the real-time clock: its age, read on that clock now, is taken off
  // the monotonic clock. A stamp from the future or older than a second means the
  // real-time clock was stepped in between; the read time is the best left then.
  const std::int64_t now = MonotonicNs();
  *recv_ns = now;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
    timespec stamp;
    std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
    const std::int64_t age =
        ClockNs(CLOCK_REALTIME) -
        (static_cast<std::int64_t>(stamp.tv_sec) * 1'000'000'000LL + stamp.tv_nsec);
    if (age >= 0 && age < 1'000'000'000LL) *recv_ns = now - age;
  }
  return size;
}

}  // namespace vanto::net::probe_io
