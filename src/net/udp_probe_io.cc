#include "net/udp_probe_io.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace vanto::net::probe_io {
namespace {

std::int64_t ClockNs(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// How far the real-time clock is ahead of the monotonic one. The real-time read sits
// between two monotonic reads and is taken as their middle; a thread preempted between
// them would shift the figure by the pause, so the tightest of three tries counts.
std::int64_t RealTimeLeadNs() {
  std::int64_t best_span = INT64_MAX;
  std::int64_t lead = 0;
  for (int attempt = 0; attempt < 3 && best_span > 2'000; ++attempt) {
    const std::int64_t before = ClockNs(CLOCK_MONOTONIC);
    const std::int64_t real = ClockNs(CLOCK_REALTIME);
    const std::int64_t after = ClockNs(CLOCK_MONOTONIC);
    if (after - before < best_span) {
      best_span = after - before;
      lead = real - (before + best_span / 2);
    }
  }
  return lead;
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
  // The stamp is on the real-time clock: moved onto the monotonic clock, it must lie
  // within the last second (a few microseconds ahead of the read is reading noise).
  // Otherwise the real-time clock was stepped in between, and the read time is the best
  // left.
  const std::int64_t now = MonotonicNs();
  *recv_ns = now;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
    timespec stamp;
    std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
    const std::int64_t stamped = static_cast<std::int64_t>(stamp.tv_sec) * 1'000'000'000LL +
                                 stamp.tv_nsec - RealTimeLeadNs();
    const std::int64_t age = now - stamped;
    if (age > -50'000 && age < 1'000'000'000LL) *recv_ns = std::min(stamped, now);
  }
  return size;
}

}  // namespace vanto::net::probe_io
