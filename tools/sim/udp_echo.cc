#include "sim/udp_echo.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <queue>
#include <random>
#include <vector>

namespace vanto::sim {
namespace {

using Clock = std::chrono::steady_clock;

struct PendingEcho {
  Clock::time_point due;
  std::uint64_t order;  // arrival order breaks ties, so equal delays keep their order
  std::string payload;
  sockaddr_storage peer;
  socklen_t peer_size;
};

struct LaterFirst {
  bool operator()(const PendingEcho& a, const PendingEcho& b) const {
    return a.due != b.due ? a.due > b.due : a.order > b.order;
  }
};

bool MakeAddress(const std::string& text, std::uint16_t port, sockaddr_storage* address,
                 socklen_t* size) {
  std::memset(address, 0, sizeof *address);
  auto* v4 = reinterpret_cast<sockaddr_in*>(address);
  if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    *size = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(address);
  if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    *size = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

std::uint16_t BoundPort(int fd) {
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) != 0) return 0;
  if (bound.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  }
  return ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
}

}  // namespace

UdpEchoResponder::UdpEchoResponder(UdpEchoOptions options)
    : options_(std::move(options)), profile_(options_.profile) {}

UdpEchoResponder::~UdpEchoResponder() { Stop(); }

bool UdpEchoResponder::Start() {
  if (thread_.joinable()) return true;
  sockaddr_storage address;
  socklen_t size = 0;
  if (!MakeAddress(options_.address, options_.port, &address, &size)) {
    error_ = "not a numeric address: " + options_.address;
    return false;
  }
  socket_ = ::socket(address.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) {
    error_ = "cannot bind " + options_.address + ":" + std::to_string(options_.port) + ": " +
             std::strerror(errno);
    Stop();
    return false;
  }
  port_ = BoundPort(socket_);
  thread_ = std::thread(&UdpEchoResponder::Run, this);
  return true;
}

void UdpEchoResponder::Stop() {
  if (thread_.joinable()) {
    char byte = 1;
    while (::write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  for (int* fd : {&socket_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void UdpEchoResponder::SetProfile(const UdpEchoProfile& profile) {
  std::lock_guard<std::mutex> lock(profile_mutex_);
  profile_ = profile;
}

UdpEchoProfile UdpEchoResponder::Profile() const {
  std::lock_guard<std::mutex> lock(profile_mutex_);
  return profile_;
}

void UdpEchoResponder::Run() {
  std::mt19937_64 random(options_.seed);
  std::priority_queue<PendingEcho, std::vector<PendingEcho>, LaterFirst> pending;
  std::uint64_t arrivals = 0;
  std::vector<char> buffer(65536);
  for (;;) {
    int timeout_ms = -1;
    if (!pending.empty()) {
      auto wait = std::chrono::ceil<std::chrono::milliseconds>(pending.top().due - Clock::now());
      timeout_ms = static_cast<int>(std::max<long long>(0, wait.count()));
    }
    pollfd watched[2] = {{socket_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int ready = ::poll(watched, 2, timeout_ms);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && watched[1].revents != 0) break;
    if (ready > 0 && watched[0].revents != 0) {
      for (;;) {
        PendingEcho echo;
        echo.peer_size = sizeof echo.peer;
        ssize_t n = ::recvfrom(socket_, buffer.data(), buffer.size(), 0,
                               reinterpret_cast<sockaddr*>(&echo.peer), &echo.peer_size);
        if (n < 0) break;  // EAGAIN: drained
        ++received_;
        const UdpEchoProfile profile = Profile();
        // Both draws happen for every datagram, so the loss pattern of a seed does not
        // depend on the jitter setting.
        const bool lost = std::uniform_real_distribution<double>(0.0, 1.0)(random) < profile.loss;
        const auto jitter = std::chrono::milliseconds(std::uniform_int_distribution<long long>(
            0, std::max<long long>(0, profile.jitter.count()))(random));
        if (lost) {
          ++dropped_;
          continue;
        }
        echo.due = Clock::now() + profile.delay + jitter;
        echo.order = arrivals++;
        echo.payload.assign(buffer.data(), static_cast<std::size_t>(n));
        pending.push(std::move(echo));
      }
    }
    while (!pending.empty() && pending.top().due <= Clock::now()) {
      const PendingEcho& echo = pending.top();
      ssize_t sent = ::sendto(socket_, echo.payload.data(), echo.payload.size(), 0,
                              reinterpret_cast<const sockaddr*>(&echo.peer), echo.peer_size);
      if (sent >= 0) ++echoed_;
      pending.pop();
    }
  }
}

}  // namespace vanto::sim
