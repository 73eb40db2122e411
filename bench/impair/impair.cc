// A small network impairer on NFQUEUE for bench/netns_probe.sh, where the kernel has no
// netem: every IPv4 packet queued to it whose destination has a profile is held for
// delay + uniform [0, jitter] or dropped with the profile's loss share; the rest pass at
// once. The verdicts are issued from a queue ordered by due time, so thousands of
// addresses keep their delays.
//
//   impair --queue N --profiles FILE [--seed S]
//
// FILE lines: "ip port delay_ms jitter_ms loss_pct" (the port is ignored here). Prints
// its counts since the last report on SIGUSR1, and in all when it gets SIGTERM or SIGINT.
// "late" is how far past its due time a held packet was let go: it adds to what every
// tool measures, so it is reported beside their errors.
#include <arpa/inet.h>
#include <libnetfilter_queue/libnetfilter_queue.h>
#include <libnfnetlink/libnfnetlink.h>
#include <linux/netfilter.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <queue>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct Profile {
  std::int64_t delay_ns = 0;
  std::int64_t jitter_ns = 0;
  double loss = 0;
};

struct Held {
  std::int64_t due_ns;
  std::uint32_t id;
  bool operator>(const Held& other) const { return due_ns > other.due_ns; }
};

struct Counts {
  std::uint64_t delayed = 0, dropped = 0;
  std::int64_t late_max_ns = 0;
  double late_sum_ns = 0;
};

void Report(const char* what, const Counts& counts) {
  std::printf(
      "impair %s: %llu delayed, late by %.3f ms on average (%.3f ms at most), "
      "%llu dropped\n",
      what, static_cast<unsigned long long>(counts.delayed),
      counts.delayed ? counts.late_sum_ns / counts.delayed / 1e6 : 0.0, counts.late_max_ns / 1e6,
      static_cast<unsigned long long>(counts.dropped));
  std::fflush(stdout);
}

struct State {
  std::unordered_map<std::uint32_t, Profile> profiles;  // by IPv4 address, network order
  std::priority_queue<Held, std::vector<Held>, std::greater<Held>> held;
  std::mt19937_64 random{1};
  std::uint64_t seen = 0, passed = 0;
  Counts total, phase;
};

volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_report = 0;

std::int64_t NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// When the packet reached this host: its kernel stamp (real-time clock, microseconds)
// moved onto the monotonic clock, so the hold counts from the arrival and not from when
// this program got round to reading it; now when there is no usable stamp.
std::int64_t ArrivalNs(nfq_data* packet) {
  const std::int64_t now = NowNs();
  timeval stamp{};
  if (nfq_get_timestamp(packet, &stamp) != 0) return now;
  timespec real;
  clock_gettime(CLOCK_REALTIME, &real);
  const std::int64_t age =
      (static_cast<std::int64_t>(real.tv_sec) - stamp.tv_sec) * 1'000'000'000LL + real.tv_nsec -
      static_cast<std::int64_t>(stamp.tv_usec) * 1000;
  return age >= 0 && age < 1'000'000'000LL ? now - age : now;
}

int OnPacket(nfq_q_handle* queue, nfgenmsg*, nfq_data* packet, void* data) {
  auto* state = static_cast<State*>(data);
  nfqnl_msg_packet_hdr* header = nfq_get_msg_packet_hdr(packet);
  if (header == nullptr) return 0;
  const std::uint32_t id = ntohl(header->packet_id);
  ++state->seen;
  unsigned char* payload = nullptr;
  const int size = nfq_get_payload(packet, &payload);
  std::uint32_t destination = 0;
  if (size >= 20 && (payload[0] >> 4) == 4) std::memcpy(&destination, payload + 16, 4);
  const auto found = state->profiles.find(destination);
  if (found == state->profiles.end()) {
    ++state->passed;
    return nfq_set_verdict(queue, id, NF_ACCEPT, 0, nullptr);
  }
  const Profile& profile = found->second;
  if (std::uniform_real_distribution<double>(0, 1)(state->random) < profile.loss) {
    ++state->total.dropped;
    ++state->phase.dropped;
    return nfq_set_verdict(queue, id, NF_DROP, 0, nullptr);
  }
  const std::int64_t jitter =
      std::uniform_int_distribution<std::int64_t>(0, profile.jitter_ns)(state->random);
  state->held.push({ArrivalNs(packet) + profile.delay_ns + jitter, id});
  ++state->total.delayed;
  ++state->phase.delayed;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int queue_number = 0;
  std::string profiles_path;
  std::uint64_t seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--queue")
      queue_number = std::atoi(argv[i + 1]);
    else if (arg == "--profiles")
      profiles_path = argv[i + 1];
    else if (arg == "--seed")
      seed = std::strtoull(argv[i + 1], nullptr, 10);
  }
  State state;
  state.random.seed(seed);
  std::ifstream in(profiles_path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string ip;
    int port = 0;
    double delay_ms = 0, jitter_ms = 0, loss_pct = 0;
    if (!(fields >> ip >> port >> delay_ms >> jitter_ms >> loss_pct)) continue;
    in_addr address{};
    if (inet_pton(AF_INET, ip.c_str(), &address) != 1) continue;
    state.profiles[address.s_addr] = {static_cast<std::int64_t>(delay_ms * 1e6),
                                      static_cast<std::int64_t>(jitter_ms * 1e6), loss_pct / 100};
  }
  if (state.profiles.empty()) {
    std::fprintf(stderr, "impair: no profiles in %s\n", profiles_path.c_str());
    return 1;
  }

  nfq_handle* handle = nfq_open();
  if (handle == nullptr) {
    std::perror("impair: nfq_open");
    return 1;
  }
  nfq_q_handle* queue =
      nfq_create_queue(handle, static_cast<std::uint16_t>(queue_number), &OnPacket, &state);
  if (queue == nullptr || nfq_set_mode(queue, NFQNL_COPY_PACKET, 64) < 0) {
    std::perror("impair: nfq_create_queue");
    return 1;
  }
  nfq_set_queue_maxlen(queue, 65536);
  nfnl_rcvbufsiz(nfq_nfnlh(handle), 16 << 20);
  const int fd = nfq_fd(handle);
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  signal(SIGTERM, [](int) { g_stop = 1; });
  signal(SIGINT, [](int) { g_stop = 1; });
  signal(SIGUSR1, [](int) { g_report = 1; });
  std::printf("impair: queue %d, %zu addresses\n", queue_number, state.profiles.size());
  std::fflush(stdout);

  std::vector<char> buffer(1 << 16);
  while (!g_stop) {
    if (g_report) {
      g_report = 0;
      Report("since the last report", state.phase);
      state.phase = Counts();
    }
    timespec wait{};
    const timespec* timeout = nullptr;
    if (!state.held.empty()) {
      const std::int64_t left = std::max<std::int64_t>(0, state.held.top().due_ns - NowNs());
      wait.tv_sec = left / 1'000'000'000;
      wait.tv_nsec = left % 1'000'000'000;
      timeout = &wait;
    }
    pollfd watched{fd, POLLIN, 0};
    const int ready = ::ppoll(&watched, 1, timeout, nullptr);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0) break;  // EAGAIN, or ENOBUFS when the kernel dropped some
        nfq_handle_packet(handle, buffer.data(), static_cast<int>(n));
      }
    }
    const std::int64_t now = NowNs();
    while (!state.held.empty() && state.held.top().due_ns <= now) {
      const Held due = state.held.top();
      state.held.pop();
      nfq_set_verdict(queue, due.id, NF_ACCEPT, 0, nullptr);
      const std::int64_t late = NowNs() - due.due_ns;
      for (Counts* counts : {&state.total, &state.phase}) {
        counts->late_max_ns = std::max(counts->late_max_ns, late);
        counts->late_sum_ns += static_cast<double>(late);
      }
    }
  }
  std::printf("impair: %llu packets, %llu passed unheld\n",
              static_cast<unsigned long long>(state.seen),
              static_cast<unsigned long long>(state.passed));
  Report("in all", state.total);
  nfq_destroy_queue(queue);
  nfq_close(handle);
  return 0;
}
