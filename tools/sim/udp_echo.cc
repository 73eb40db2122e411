/*
 * Runs a fleet of UDP echo nodes, each a nonblocking socket that answers every datagram with the
 * same bytes after a seeded delay, loss draw and optional junk, and keeps a bounded per-node
 * record log. One receiver thread waits on epoll over all node sockets plus an eventfd, drains
 * each ready socket, and pushes echoes that survive the loss draw onto a shared heap ordered by
 * due time. One sender thread sleeps until the earliest due time, sends every due echo, and writes
 * back hold time and lateness. Start() must precede traffic and Stop() joins both threads before
 * closing any descriptor; UdpEchoResponder wraps a one-node fleet.
 */
#include "sim/udp_echo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace vanto::sim {
namespace {

using Clock = std::chrono::steady_clock;

// Epoll tag of the eventfd; node events carry their index, which stays below nodes_.size(), so it
// cannot collide with this all-ones value.
constexpr std::uint64_t kWakeTag = ~std::uint64_t{0};
// Only this many leading payload bytes are kept in a record; the echo itself carries the whole
// datagram.
constexpr std::size_t kRecordedBytes = 64;
// Datagrams read from one node per wake-up, so a flooded node cannot starve the others.
constexpr int kReadsPerWake = 256;

// Accepts only numeric IPv4 or IPv6 text, tried in that order, and fills the matching sockaddr and
// its length; host names return false.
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

// Reads back the port the kernel chose, so a node configured with port 0 reports its real port; 0
// when getsockname fails.
std::uint16_t BoundPort(int fd) {
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) != 0) return 0;
  if (bound.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  }
  return ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
}

std::uint64_t Mix(std::uint64_t x) {  // splitmix64's finaliser
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// The kernel's receive stamp (real-time clock) moved onto the steady clock; now when
// there is none or the real-time clock was stepped in between. The real-time read sits
// between two steady reads, the tightest of three tries, so a pause between the reads
// does not move the figure.
Clock::time_point ArrivalTime(msghdr& message) {
  // Taken first, so it is also the upper bound applied to the result and the fallback when no
  // stamp or an implausible one is found.
  const Clock::time_point now = Clock::now();
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    // Only the nanosecond stamp requested by SO_TIMESTAMPNS in Start() is used; other control
    // messages are skipped.
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
    timespec stamp;
    std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
    const std::int64_t stamp_ns =
        static_cast<std::int64_t>(stamp.tv_sec) * 1'000'000'000LL + stamp.tv_nsec;
    std::chrono::nanoseconds best_span = std::chrono::nanoseconds::max();
    Clock::time_point arrival = now;
    // Stops early once a pair of steady reads spans 2 us or less, since a tighter bracket could
    // not improve the estimate much.
    for (int attempt = 0; attempt < 3 && best_span > std::chrono::microseconds(2); ++attempt) {
      const Clock::time_point before = Clock::now();
      timespec real;
      clock_gettime(CLOCK_REALTIME, &real);
      const Clock::time_point after = Clock::now();
      if (after - before >= best_span) continue;
      best_span = after - before;
      const std::int64_t age_ns =
          static_cast<std::int64_t>(real.tv_sec) * 1'000'000'000LL + real.tv_nsec - stamp_ns;
      // Age is subtracted from the midpoint of the bracket: with steady reads at 1000 us and 1001
      // us and a stamp 300 us behind the real-time read, arrival lands at 700.5 us on the steady
      // clock.
      arrival = before + best_span / 2 - std::chrono::nanoseconds(age_ns);
    }
    const auto age = now - arrival;
    // An arrival more than 50 us in the future or more than 1 s in the past means the clocks
    // disagree, so the read time is used instead.
    if (age < -std::chrono::microseconds(50) || age > std::chrono::seconds(1)) return now;
    return std::min(arrival, now);
  }
  return now;
}

}  // namespace

// Per-node state; config and the two engines are set once in the constructor, fd and port by
// Start().
struct UdpEchoFleet::Node {
  UdpEchoNode config;
  int fd = -1;
  std::uint16_t port = 0;
  std::mt19937_64 random;       // loss and jitter: the ground truth of a seed
  std::mt19937_64 junk_random;  // kept apart, so junk does not move that truth
  // The receiver's alone: datagrams leave a socket in the order they came, so an arrival
  // is never put before the one read ahead of it (equal delays keep their order).
  Clock::time_point last_arrival{};

  mutable std::mutex mutex;  // guards profile and records
  UdpEchoProfile profile;
  std::deque<UdpEchoRecord> records;
  // With records.size() this gives each datagram an absolute record number that stays valid while
  // the front of the deque is trimmed or cleared.
  std::uint64_t records_dropped = 0;  // records pushed out at the front so far

  // Counters are atomics because the receiver, the sender and Stats() callers touch them without
  // the node mutex.
  std::atomic<std::uint64_t> received{0};
  std::atomic<std::uint64_t> echoed{0};
  std::atomic<std::uint64_t> dropped{0};
  std::atomic<std::uint64_t> junk_sent{0};
  std::atomic<std::int64_t> late_max_us{0};
  std::atomic<std::int64_t> late_total_us{0};
};

// An echo waiting in the heap; it points at its node, which lives as long as the fleet because
// nodes_ holds unique_ptrs.
struct UdpEchoFleet::PendingEcho {
  Clock::time_point arrival;
  Clock::time_point due;
  std::uint64_t record;  // the node's record number (counting dropped ones)
  std::uint64_t order;   // arrival order breaks ties, so equal delays keep their order
  Node* node;
  std::string payload;
  sockaddr_storage peer;
  socklen_t peer_size;
};

// Used with push_heap and pop_heap, this makes the front of queue_ the earliest due echo, and
// among equal due times the earliest arrival.
bool UdpEchoFleet::LaterFirst::operator()(const PendingEcho& a, const PendingEcho& b) const {
  return a.due != b.due ? a.due > b.due : a.order > b.order;
}

UdpEchoFleet::UdpEchoFleet(UdpEchoFleetOptions options) : options_(std::move(options)) {
  for (std::size_t i = 0; i < options_.nodes.size(); ++i) {
    auto node = std::make_unique<Node>();
    node->config = options_.nodes[i];
    node->profile = node->config.profile;
    // Each node gets a distinct stream derived from the fleet seed and its index, so the same seed
    // and node list reproduce the same loss and jitter.
    node->random.seed(Mix(options_.seed ^ Mix(i)));
    node->junk_random.seed(Mix(options_.seed ^ Mix(i) ^ 0x6a756e6bULL));
    nodes_.push_back(std::move(node));
  }
}

UdpEchoFleet::~UdpEchoFleet() { Stop(); }

bool UdpEchoFleet::Start() {
  // A running fleet is left as is and reports success.
  if (receiver_.joinable()) return true;
  error_.clear();
  for (auto& node : nodes_) {
    sockaddr_storage address;
    socklen_t size = 0;
    if (!MakeAddress(node->config.address, node->config.port, &address, &size)) {
      error_ = "not a numeric address: " + node->config.address;
      break;
    }
    node->fd = ::socket(address.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (node->fd < 0 || ::bind(node->fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::setsockopt(node->fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
      error_ = "cannot bind " + node->config.address + ":" + std::to_string(node->config.port) +
               ": " + std::strerror(errno);
      break;
    }
    // Recorded after bind so that port 0 resolves to the ephemeral port the kernel assigned.
    node->port = BoundPort(node->fd);
  }
  if (error_.empty()) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epoll_ < 0 || wake_ < 0) error_ = std::string("epoll: ") + std::strerror(errno);
  }
  // Runs one past the last node: that final slot registers the wake eventfd under kWakeTag instead
  // of a socket.
  for (std::size_t i = 0; error_.empty() && i <= nodes_.size(); ++i) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = i < nodes_.size() ? i : kWakeTag;
    const int fd = i < nodes_.size() ? nodes_[i]->fd : wake_;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
      error_ = std::string("epoll: ") + std::strerror(errno);
    }
  }
  if (!error_.empty()) {
    // Stop() closes whatever sockets and descriptors were opened before the failure; the threads
    // were not started, so it only cleans up.
    Stop();
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    // Cleared under the queue lock before the sender starts, so a fleet stopped earlier can be
    // started again.
    stopping_ = false;
  }
  receiver_ = std::thread(&UdpEchoFleet::Receive, this);
  sender_ = std::thread(&UdpEchoFleet::Send, this);
  return true;
}

void UdpEchoFleet::Stop() {
  if (receiver_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      // Set under the lock and followed by notify_all, so the sender cannot miss it between its
      // stopping_ check and its wait.
      stopping_ = true;
    }
    queue_changed_.notify_all();
    const std::uint64_t one = 1;
    // The eventfd write is what ends the receiver's blocking epoll_wait; it is retried only when
    // interrupted.
    while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    receiver_.join();
    sender_.join();
  }
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    // Echoes still pending are discarded rather than sent, and descriptors close only after both
    // threads are joined.
    queue_.clear();
  }
  for (auto& node : nodes_) {
    if (node->fd >= 0) ::close(node->fd);
    node->fd = -1;
  }
  for (int* fd : {&epoll_, &wake_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

const std::string& UdpEchoFleet::address(std::size_t node) const {
  return nodes_.at(node)->config.address;
}

std::uint16_t UdpEchoFleet::port(std::size_t node) const { return nodes_.at(node)->port; }

void UdpEchoFleet::SetProfile(std::size_t node, const UdpEchoProfile& profile) {
  Node& n = *nodes_.at(node);
  std::lock_guard<std::mutex> lock(n.mutex);
  n.profile = profile;
}

UdpEchoProfile UdpEchoFleet::Profile(std::size_t node) const {
  const Node& n = *nodes_.at(node);
  std::lock_guard<std::mutex> lock(n.mutex);
  return n.profile;
}

UdpEchoStats UdpEchoFleet::Stats(std::size_t node) const {
  const Node& n = *nodes_.at(node);
  UdpEchoStats stats;
  // Each counter is loaded on its own, so the figures may come from slightly different moments
  // while traffic flows.
  stats.received = n.received;
  stats.echoed = n.echoed;
  stats.dropped = n.dropped;
  stats.junk_sent = n.junk_sent;
  stats.late_max = std::chrono::microseconds(n.late_max_us.load());
  stats.late_total = std::chrono::microseconds(n.late_total_us.load());
  return stats;
}

std::vector<UdpEchoRecord> UdpEchoFleet::Records(std::size_t node) const {
  const Node& n = *nodes_.at(node);
  std::lock_guard<std::mutex> lock(n.mutex);
  return {n.records.begin(), n.records.end()};
}

void UdpEchoFleet::ClearRecords(std::size_t node) {
  Node& n = *nodes_.at(node);
  std::lock_guard<std::mutex> lock(n.mutex);
  // Clearing counts as dropping at the front, so record numbers of echoes still queued keep
  // pointing past the cleared range and the sender skips them.
  n.records_dropped += n.records.size();
  n.records.clear();
}

std::vector<std::string> UdpEchoFleet::AddressRange(const std::string& first, std::size_t count) {
  in_addr start{};
  if (inet_pton(AF_INET, first.c_str(), &start) != 1) return {};
  std::vector<std::string> addresses;
  std::uint64_t value = ntohl(start.s_addr);
  for (; addresses.size() < count && value <= 0xffffffffULL; ++value) {
    const std::uint32_t low = value & 0xff;
    if (low == 0 || low == 255) continue;
    in_addr address{};
    address.s_addr = htonl(static_cast<std::uint32_t>(value));
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address, text, sizeof text);
    addresses.emplace_back(text);
  }
  return addresses;
}

void UdpEchoFleet::Receive() {
  epoll_event events[64];
  for (;;) {
    // Blocks with no timeout; only the wake eventfd or a non-interrupt error ends the thread.
    const int ready = ::epoll_wait(epoll_, events, 64, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < ready; ++i) {
      if (events[i].data.u64 == kWakeTag) return;
      Drain(*nodes_[events[i].data.u64]);
    }
  }
}

void UdpEchoFleet::Drain(Node& node) {
  char buffer[65536];
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec)) + 64];
  for (int read = 0; read < kReadsPerWake; ++read) {
    PendingEcho echo;
    iovec part{buffer, sizeof buffer};
    msghdr message{};
    message.msg_name = &echo.peer;
    message.msg_namelen = sizeof echo.peer;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(node.fd, &message, MSG_DONTWAIT);
    if (n < 0) return;  // EAGAIN: drained
    echo.peer_size = message.msg_namelen;
    // Clamped to the previous arrival, so a later datagram is never treated as arriving before an
    // earlier one from the same socket.
    const Clock::time_point arrival = std::max(ArrivalTime(message), node.last_arrival);
    node.last_arrival = arrival;
    ++node.received;

    UdpEchoRecord record;
    record.payload.assign(buffer,
                          std::min<std::size_t>(static_cast<std::size_t>(n), kRecordedBytes));
    std::uint32_t junk = 0;
    std::uint64_t record_number = 0;
    {
      std::lock_guard<std::mutex> lock(node.mutex);
      const UdpEchoProfile& profile = node.profile;
      // Both draws happen for every datagram, so the loss pattern of a seed does not
      // depend on the jitter setting.
      record.dropped = std::uniform_real_distribution<double>(0.0, 1.0)(node.random) < profile.loss;
      // The jitter count is scaled by 1000 and the draw is uniform in microseconds: a jitter of 5
      // adds 0 to 5000 us on top of the fixed delay; negative values count as 0.
      const long long jitter_us = std::max<long long>(0, profile.jitter.count()) * 1000;
      record.delay =
          profile.delay + std::chrono::microseconds(
                              std::uniform_int_distribution<long long>(0, jitter_us)(node.random));
      junk = profile.junk;
      // Numbered before the push: with 5 records dropped and 3 kept, this datagram is number 8;
      // after the trim to a limit of 3 it sits at index 8 - 6 = 2.
      record_number = node.records_dropped + node.records.size();
      node.records.push_back(record);
      while (node.records.size() > options_.record_limit) {
        node.records.pop_front();
        ++node.records_dropped;
      }
    }

    // Junk goes to the sender right away, whether or not the real echo is later dropped, and uses
    // its own engine so the loss and jitter draws stay the same.
    for (std::uint32_t j = 0; j < junk; ++j) {
      std::string bad(buffer, static_cast<std::size_t>(n));
      std::mt19937_64& random = node.junk_random;
      // Picks one of four mutations of a copy of the datagram: random bytes of length 0 to 40, the
      // last byte removed or 1 to 8 copies of one byte appended, the top bit set on byte 3, or 1
      // to 2^40 added to the 8 bytes at offset 4 (a NUL appended when shorter than 12).
      switch (random() % 4) {
        case 0:
          bad.resize(random() % 41);
          for (char& c : bad) c = static_cast<char>(random());
          break;
        case 1:
          if (!bad.empty() && random() % 2 == 0) {
            bad.pop_back();
          } else {
            bad.append(1 + random() % 8, static_cast<char>(random()));
          }
          break;
        case 2:
          if (bad.size() >= 4) bad[3] = static_cast<char>(bad[3] | 0x80);
          break;
        default:
          if (bad.size() >= 12) {
            std::uint64_t word;
            std::memcpy(&word, bad.data() + 4, sizeof word);
            word += 1 + random() % (1ULL << 40);
            std::memcpy(bad.data() + 4, &word, sizeof word);
          } else {
            bad.push_back('\0');
          }
          break;
      }
      if (::sendto(node.fd, bad.data(), bad.size(), 0,
                   reinterpret_cast<const sockaddr*>(&echo.peer), echo.peer_size) >= 0) {
        ++node.junk_sent;
      }
    }

    if (record.dropped) {
      ++node.dropped;
      continue;
    }
    echo.arrival = arrival;
    echo.due = arrival + record.delay;
    echo.record = record_number;
    echo.node = &node;
    echo.payload.assign(buffer, static_cast<std::size_t>(n));
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      echo.order = arrivals_++;
      queue_.push_back(std::move(echo));
      // Notified after the lock is released; the sender re-reads the front, since this echo may
      // now be due earlier than the one it was waiting on.
      std::push_heap(queue_.begin(), queue_.end(), LaterFirst());
    }
    queue_changed_.notify_one();
  }
}

void UdpEchoFleet::Send() {
  // A timed wait may end this much after its deadline; the default 50 us would show in
  // the figures the tests compare.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  std::vector<PendingEcho> due_now;
  std::unique_lock<std::mutex> lock(queue_mutex_);
  while (!stopping_) {
    if (queue_.empty()) {
      queue_changed_.wait(lock);
      continue;
    }
    const Clock::time_point due = queue_.front().due;
    if (due > Clock::now()) {
      // Waking early from a new push or a spurious wakeup simply loops and rechecks the front.
      queue_changed_.wait_until(lock, due);
      continue;
    }
    const Clock::time_point now = Clock::now();
    // Collects every echo due by one clock reading, so a burst is sent in one pass without
    // retaking the lock.
    while (!queue_.empty() && queue_.front().due <= now) {
      std::pop_heap(queue_.begin(), queue_.end(), LaterFirst());
      due_now.push_back(std::move(queue_.back()));
      queue_.pop_back();
    }
    // sendto and the node-mutex updates run with the queue unlocked, so the receiver can keep
    // pushing meanwhile.
    lock.unlock();
    for (PendingEcho& echo : due_now) {
      const ssize_t sent = ::sendto(echo.node->fd, echo.payload.data(), echo.payload.size(), 0,
                                    reinterpret_cast<const sockaddr*>(&echo.peer), echo.peer_size);
      // A failed send leaves echoed, lateness and the record's held time untouched.
      if (sent < 0) continue;
      const Clock::time_point written = Clock::now();
      Node& node = *echo.node;
      {
        std::lock_guard<std::mutex> node_lock(node.mutex);
        // Only writes held when the record is still in the deque; a record trimmed by the limit or
        // by ClearRecords() is skipped.
        if (echo.record >= node.records_dropped &&
            echo.record - node.records_dropped < node.records.size()) {
          node.records[echo.record - node.records_dropped].held =
              std::chrono::duration_cast<std::chrono::microseconds>(written - echo.arrival);
        }
      }
      ++node.echoed;
      const std::int64_t late_us =
          std::chrono::duration_cast<std::chrono::microseconds>(written - echo.due).count();
      node.late_total_us += late_us;
      std::int64_t seen = node.late_max_us.load();
      // Raises the maximum without a lock; on a failed exchange seen is refreshed and the loop
      // stops once the stored value is already at least late_us.
      while (late_us > seen && !node.late_max_us.compare_exchange_weak(seen, late_us)) {
      }
    }
    due_now.clear();
    lock.lock();
  }
}

UdpEchoResponder::UdpEchoResponder(UdpEchoOptions options) : options_(std::move(options)) {}

UdpEchoResponder::~UdpEchoResponder() { Stop(); }

bool UdpEchoResponder::Start() {
  // Each Start on a stopped responder builds a fresh fleet, so counters and records start over and
  // the seed replays from the beginning.
  if (fleet_ != nullptr && fleet_->running()) return true;
  UdpEchoFleetOptions fleet;
  fleet.nodes.push_back({options_.address, options_.port, options_.profile});
  fleet.seed = options_.seed;
  fleet_ = std::make_unique<UdpEchoFleet>(std::move(fleet));
  if (!fleet_->Start()) {
    error_ = fleet_->error();
    return false;
  }
  error_.clear();
  port_ = fleet_->port(0);
  return true;
}

void UdpEchoResponder::Stop() {
  if (fleet_ != nullptr) fleet_->Stop();
}

void UdpEchoResponder::SetProfile(const UdpEchoProfile& profile) {
  // Kept in options_ as well, so a later Start() begins with this profile.
  options_.profile = profile;
  if (fleet_ != nullptr) fleet_->SetProfile(0, profile);
}

std::uint64_t UdpEchoResponder::received() const {
  // Before the first Start() the counters and records read as zero and empty.
  return fleet_ != nullptr ? fleet_->Stats(0).received : 0;
}

std::uint64_t UdpEchoResponder::echoed() const {
  return fleet_ != nullptr ? fleet_->Stats(0).echoed : 0;
}

std::uint64_t UdpEchoResponder::dropped() const {
  return fleet_ != nullptr ? fleet_->Stats(0).dropped : 0;
}

std::vector<UdpEchoRecord> UdpEchoResponder::Records() const {
  return fleet_ != nullptr ? fleet_->Records(0) : std::vector<UdpEchoRecord>{};
}

}  // namespace vanto::sim
