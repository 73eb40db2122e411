/*
 * Exercises UdpEchoResponder and UdpEchoFleet by sending datagrams from a loopback UdpClient and
 * comparing what returns with the counters, stats and records the responders keep. Profiles are
 * written as {delay, jitter, loss}, in one case with a fourth value giving a count of junk
 * datagrams, and seeds fix which datagrams are dropped and which delays are drawn. Counters move
 * on the responder's own thread, so tests poll them through AwaitCount before asserting. Each test
 * binds its own 127.x.y.z addresses.
 */
#include "sim/udp_echo.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace vanto::sim {
namespace {

using namespace std::chrono_literals;

// A client socket on 127.0.0.1 that talks to responders. Other test processes use
// loopback too: a late echo meant for a socket of theirs that had this port before is
// not ours, so only datagrams from a peer this client sent to are received.
class UdpClient {
 public:
  UdpClient() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&self), sizeof self), 0);
    // Room for thousands of echoes falling due at once.
    const int buffer = 4 << 20;
    // 4 << 20 is 4 MiB. SO_RCVBUFFORCE can exceed the system cap but needs privilege; when it
    // fails, SO_RCVBUF is tried, and the kernel may clamp that request.
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    }
  }
  ~UdpClient() { ::close(fd_); }

  void SendTo(const UdpEchoResponder& responder, const std::string& payload) {
    SendTo(responder.address(), responder.port(), payload);
  }
  // Remembers the peer, with address and port in network byte order, before sending, so Receive
  // accepts replies from it. An address inet_pton cannot parse fails the test here.
  void SendTo(const std::string& address, std::uint16_t port, const std::string& payload) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    ASSERT_EQ(inet_pton(AF_INET, address.c_str(), &peer.sin_addr), 1);
    peers_.emplace(peer.sin_addr.s_addr, peer.sin_port);
    ASSERT_EQ(::sendto(fd_, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&peer),
                       sizeof peer),
              static_cast<ssize_t>(payload.size()));
  }

  // The next datagram from a peer, or nothing within `wait`.
  std::optional<std::string> Receive(std::chrono::milliseconds wait, std::string* from = nullptr) {
    // The remaining time is recomputed on each pass, so skipped datagrams from strangers never
    // extend the overall wait. A negative remainder is clamped to 0, making poll return at once.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd watched{fd_, POLLIN, 0};
      // Any poll result other than one ready descriptor, whether a timeout or an error, ends the
      // wait empty-handed.
      if (::poll(&watched, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) != 1) {
        return std::nullopt;
      }
      // recvfrom cuts any datagram longer than 2048 bytes to this size.
      char buffer[2048];
      sockaddr_in peer{};
      socklen_t size = sizeof peer;
      ssize_t n =
          ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &size);
      if (n < 0) return std::nullopt;
      if (peers_.count({peer.sin_addr.s_addr, peer.sin_port}) == 0) continue;  // not ours
      if (from != nullptr) {
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        *from = text;
      }
      return std::string(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  // Every address and port pair this client has sent to; Receive discards datagrams from anywhere
  // else.
  std::set<std::pair<in_addr_t, in_port_t>> peers_;
};

// Counters move on the responder's thread; wait for them without a fixed sleep.
bool AwaitCount(const std::function<std::uint64_t()>& count, std::uint64_t target) {
  // Polls every 1 ms for up to 5000 tries, about 5 s plus sleep overshoot. It returns the final
  // comparison, so a target reached on the last try still counts.
  for (int i = 0; i < 5000 && count() < target; ++i) std::this_thread::sleep_for(1ms);
  return count() >= target;
}

// Options for a responder at address with the given profile and seed, leaving the port at its
// default.
UdpEchoOptions At(const std::string& address, UdpEchoProfile profile = {}, std::uint64_t seed = 1) {
  UdpEchoOptions options;
  options.address = address;
  options.profile = profile;
  options.seed = seed;
  return options;
}

TEST(UdpEcho, EchoesEveryDatagramInOrderFromAnyLoopbackAddress) {
  for (const std::string address : {"127.0.0.1", "127.1.2.3"}) {
    UdpEchoResponder responder(At(address));
    ASSERT_TRUE(responder.Start()) << responder.error();
    EXPECT_GT(responder.port(), 0);
    UdpClient client;
    for (int i = 0; i < 5; ++i) client.SendTo(responder, "ping-" + std::to_string(i));
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(client.Receive(5s), "ping-" + std::to_string(i)) << address;
    }
    EXPECT_TRUE(AwaitCount([&] { return responder.echoed(); }, 5));  // counted after sending
    EXPECT_EQ(responder.received(), 5u);
    EXPECT_EQ(responder.dropped(), 0u);
  }
}

// With 80 ms delay and 20 ms jitter, only one probe is in flight at a time, so each receive
// belongs to its own send and must take at least 80 ms.
TEST(UdpEcho, AnEchoNeverComesBeforeItsDelay) {
  UdpEchoResponder responder(At("127.0.4.1", {80ms, 20ms, 0.0}));
  ASSERT_TRUE(responder.Start()) << responder.error();
  UdpClient client;
  std::set<std::string> echoed;
  for (int i = 0; i < 3; ++i) {
    const std::string payload = "probe-" + std::to_string(i);
    auto sent = std::chrono::steady_clock::now();
    client.SendTo(responder, payload);
    std::optional<std::string> echo = client.Receive(10s);
    ASSERT_TRUE(echo.has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 80ms);
    echoed.insert(*echo);
  }
  EXPECT_EQ(echoed, (std::set<std::string>{"probe-0", "probe-1", "probe-2"}));
}

// Loss 1.0 drops all ten datagrams: received and dropped reach 10, echoed stays 0, and a 100 ms
// listen hears nothing. A default profile set afterwards echoes the next datagram.
TEST(UdpEcho, FullLossEchoesNothing) {
  UdpEchoResponder responder(At("127.0.4.2", {0ms, 0ms, 1.0}));
  ASSERT_TRUE(responder.Start()) << responder.error();
  UdpClient client;
  for (int i = 0; i < 10; ++i) client.SendTo(responder, "lost");
  ASSERT_TRUE(AwaitCount([&] { return responder.received(); }, 10));
  EXPECT_FALSE(client.Receive(100ms).has_value());
  EXPECT_EQ(responder.dropped(), 10u);
  EXPECT_EQ(responder.echoed(), 0u);

  // A new profile applies to what comes next.
  responder.SetProfile({});
  client.SendTo(responder, "back");
  EXPECT_EQ(client.Receive(5s), "back");
}

// Which of 60 numbered datagrams a responder with this seed and 50% loss echoes.
std::set<int> Survivors(std::uint64_t seed, const std::string& address) {
  UdpEchoResponder responder(At(address, {0ms, 5ms, 0.5}, seed));
  EXPECT_TRUE(responder.Start()) << responder.error();
  UdpClient client;
  std::set<int> survivors;
  for (int i = 0; i < 60; ++i) {
    client.SendTo(responder, std::to_string(i));
    EXPECT_TRUE(AwaitCount([&] { return responder.received(); }, i + 1u));
  }
  // Waiting until echoed plus dropped reaches 60 ensures no echo is still pending, so echoed() is
  // final before the replies are read.
  EXPECT_TRUE(AwaitCount([&] { return responder.echoed() + responder.dropped(); }, 60));
  for (std::uint64_t n = 0; n < responder.echoed(); ++n) {
    std::optional<std::string> echo = client.Receive(5s);
    if (echo) survivors.insert(std::stoi(*echo));
  }
  // Every counted echo must have arrived as a distinct number.
  EXPECT_EQ(survivors.size(), responder.echoed());
  return survivors;
}

// With 60 datagrams at 50% loss, the survivors must number between 11 and 49. Seed 7 on another
// address gives the same set and seed 8 a different one, so the outcome follows the seed, not the
// address.
TEST(UdpEcho, TheSeedFixesWhichDatagramsAreLost) {
  std::set<int> first = Survivors(7, "127.0.4.3");
  EXPECT_GT(first.size(), 10u);
  EXPECT_LT(first.size(), 50u);
  EXPECT_EQ(Survivors(7, "127.0.4.4"), first);
  EXPECT_NE(Survivors(8, "127.0.4.5"), first);
}

// A 10-minute delay leaves one echo pending. Stop must return promptly, tolerate a second call and
// send nothing, and a new responder must bind the same address and port at once and echo normally.
TEST(UdpEcho, StopIsPromptAndFreesThePort) {
  UdpEchoResponder responder(At("127.0.4.6", {10min, 0ms, 0.0}));
  ASSERT_TRUE(responder.Start()) << responder.error();
  UdpClient client;
  client.SendTo(responder, "never answered");
  ASSERT_TRUE(AwaitCount([&] { return responder.received(); }, 1));
  responder.Stop();  // an echo ten minutes away does not hold it
  responder.Stop();
  EXPECT_EQ(responder.echoed(), 0u);

  // Asking for the old port explicitly shows that Stop released the socket.
  UdpEchoOptions same = At("127.0.4.6");
  same.port = responder.port();
  UdpEchoResponder again(same);
  ASSERT_TRUE(again.Start()) << again.error();
  EXPECT_EQ(again.port(), responder.port());
  client.SendTo(again, "second life");
  EXPECT_EQ(client.Receive(5s), "second life");
}

// Start fails with a non-empty error both for text that is not an IPv4 address and for an address
// that cannot be bound.
TEST(UdpEcho, RefusesAnAddressItCannotBind) {
  for (const std::string address : {"not-an-address", "192.0.2.1"}) {
    UdpEchoResponder responder(At(address));
    EXPECT_FALSE(responder.Start()) << address;
    EXPECT_FALSE(responder.error().empty()) << address;
  }
}

TEST(UdpEchoFleet, AddressRangeSkipsNetworkAndBroadcastBytes) {
  EXPECT_EQ(UdpEchoFleet::AddressRange("127.0.1.253", 4),
            (std::vector<std::string>{"127.0.1.253", "127.0.1.254", "127.0.2.1", "127.0.2.2"}));
  EXPECT_EQ(UdpEchoFleet::AddressRange("127.0.3.0", 1), (std::vector<std::string>{"127.0.3.1"}));
  EXPECT_EQ(UdpEchoFleet::AddressRange("255.255.255.254", 5).size(), 1u);  // the end
  EXPECT_TRUE(UdpEchoFleet::AddressRange("not-an-address", 3).empty());
}

// The fleet's nodes with these profiles at consecutive addresses from |first|.
UdpEchoFleetOptions Fleet(const std::string& first, const std::vector<UdpEchoProfile>& profiles,
                          std::uint64_t seed = 3) {
  // Pairs profile i with the i-th address from AddressRange, so node i's address is predictable
  // from first.
  UdpEchoFleetOptions options;
  options.seed = seed;
  const std::vector<std::string> addresses = UdpEchoFleet::AddressRange(first, profiles.size());
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    options.nodes.push_back({addresses[i], 0, profiles[i]});
  }
  return options;
}

// Sends "<i>" to every node once and collects the echoes: payload -> (source address,
// round trip).
std::map<std::string, std::pair<std::string, std::chrono::microseconds>> PingAll(
    UdpEchoFleet& fleet, std::size_t expected, std::chrono::milliseconds quiet) {
  // Records each payload's send time, then receives until expected distinct echoes arrive or 10 s
  // pass without one. Keying by payload measures each round trip against its own send.
  UdpClient client;
  std::map<std::string, std::chrono::steady_clock::time_point> sent;
  for (std::size_t i = 0; i < fleet.size(); ++i) {
    const std::string payload = std::to_string(i);
    sent[payload] = std::chrono::steady_clock::now();
    client.SendTo(fleet.address(i), fleet.port(i), payload);
  }
  std::map<std::string, std::pair<std::string, std::chrono::microseconds>> echoes;
  std::string from;
  while (echoes.size() < expected) {
    std::optional<std::string> echo = client.Receive(10s, &from);
    if (!echo) break;
    const auto rtt = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - sent[*echo]);
    echoes[*echo] = {from, rtt};
  }
  EXPECT_FALSE(client.Receive(quiet).has_value());  // nothing more: no duplicates
  return echoes;
}

// 300 nodes cycle delays of 0, 5, 10 and 15 ms with jitter of 0 to 2 ms, and every node with i %
// 10 == 9 loses everything, so 30 drop and 270 echo. For example, node 9 has 5 ms delay, 0 jitter
// and full loss. Each node records exactly its own payload. Answering nodes reply from their own
// address after a drawn delay within [delay, delay + jitter], and the measured round trip is never
// shorter than that delay.
TEST(UdpEchoFleet, EveryAddressAnswersFromItselfWithItsOwnProfile) {
  std::vector<UdpEchoProfile> profiles;
  for (int i = 0; i < 300; ++i) {
    UdpEchoProfile profile;
    profile.delay = std::chrono::milliseconds(5 * (i % 4));
    profile.jitter = std::chrono::milliseconds(i % 3);
    profile.loss = i % 10 == 9 ? 1.0 : 0.0;
    profiles.push_back(profile);
  }
  UdpEchoFleet fleet(Fleet("127.0.30.1", profiles));
  ASSERT_TRUE(fleet.Start()) << fleet.error();
  const auto echoes = PingAll(fleet, 270, 100ms);
  EXPECT_EQ(echoes.size(), 270u);
  for (std::size_t i = 0; i < fleet.size(); ++i) {
    const UdpEchoStats stats = fleet.Stats(i);
    EXPECT_EQ(stats.received, 1u);
    const std::vector<UdpEchoRecord> records = fleet.Records(i);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].payload, std::to_string(i));
    const auto found = echoes.find(std::to_string(i));
    if (profiles[i].loss == 1.0) {
      EXPECT_TRUE(records[0].dropped);
      EXPECT_EQ(stats.dropped, 1u);
      EXPECT_EQ(found, echoes.end()) << i;
      continue;
    }
    ASSERT_NE(found, echoes.end()) << i;
    EXPECT_EQ(found->second.first, fleet.address(i));
    // The drawn wait lies within the profile, and the echo never comes before it.
    EXPECT_GE(records[0].delay, profiles[i].delay);
    EXPECT_LE(records[0].delay, profiles[i].delay + profiles[i].jitter);
    EXPECT_GE(found->second.second, records[0].delay) << i;
  }
}

// Four nodes with 50% loss and 3 ms jitter each receive 20 datagrams, each awaited before the
// next, so every node draws in a fixed order. The per-node (dropped, delay) lists must repeat for
// seed 11 on another address range, change for seed 12, and differ between nodes 0 and 1 of one
// fleet.
TEST(UdpEchoFleet, TheSeedFixesEachNodesDraws) {
  const std::vector<UdpEchoProfile> profiles(4, UdpEchoProfile{0ms, 3ms, 0.5});
  auto draws = [&](std::uint64_t seed, const std::string& first) {
    UdpEchoFleet fleet(Fleet(first, profiles, seed));
    EXPECT_TRUE(fleet.Start()) << fleet.error();
    UdpClient client;
    for (int round = 0; round < 20; ++round) {
      for (std::size_t i = 0; i < fleet.size(); ++i) {
        client.SendTo(fleet.address(i), fleet.port(i), "x");
        EXPECT_TRUE(AwaitCount([&] { return fleet.Stats(i).received; }, round + 1u));
      }
    }
    std::vector<std::vector<std::pair<bool, long long>>> all;
    for (std::size_t i = 0; i < fleet.size(); ++i) {
      all.emplace_back();
      for (const UdpEchoRecord& r : fleet.Records(i))
        all.back().push_back({r.dropped, r.delay.count()});
    }
    return all;
  };
  const auto first = draws(11, "127.0.31.1");
  EXPECT_EQ(draws(11, "127.0.32.1"), first);
  EXPECT_NE(draws(12, "127.0.33.1"), first);
  EXPECT_NE(first[0], first[1]);  // nodes draw apart
}

// 2000 nodes with a fixed 20 ms delay: each echo must take at least 20 ms, and the largest
// late_max across all nodes must stay under 500 ms.
TEST(UdpEchoFleet, TwoThousandAddressesEchoOnTime) {
  const std::vector<UdpEchoProfile> profiles(2000, UdpEchoProfile{20ms, 0ms, 0.0});
  UdpEchoFleet fleet(Fleet("127.0.40.1", profiles));
  ASSERT_TRUE(fleet.Start()) << fleet.error();
  const auto echoes = PingAll(fleet, 2000, 50ms);
  EXPECT_EQ(echoes.size(), 2000u);
  std::chrono::microseconds late_max{0};
  for (std::size_t i = 0; i < fleet.size(); ++i) {
    late_max = std::max(late_max, fleet.Stats(i).late_max);
    const auto found = echoes.find(std::to_string(i));
    if (found != echoes.end()) {
      EXPECT_GE(found->second.second, 20ms);
    }
  }
  // One sleep per datagram would leave the last 40 s late; a due-time queue keeps all of
  // them within scheduling noise (the bound is loose for slow sanitizer builds).
  EXPECT_LT(late_max, 500ms);
}

// With a junk count of 4, the node sends four datagrams unlike the probe before the intact echo.
// The loop stops at the probe, so five datagrams are collected with the probe last, and junk_sent
// reports 4.
TEST(UdpEchoFleet, JunkComesAheadOfAnIntactEcho) {
  UdpEchoFleet fleet(Fleet("127.0.34.1", {UdpEchoProfile{5ms, 0ms, 0.0, 4}}));
  ASSERT_TRUE(fleet.Start()) << fleet.error();
  UdpClient client;
  const std::string probe = "0123456789ab";
  client.SendTo(fleet.address(0), fleet.port(0), probe);
  std::vector<std::string> received;
  while (std::optional<std::string> datagram = client.Receive(1s)) {
    received.push_back(*datagram);
    if (*datagram == probe) break;
  }
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back(), probe);
  EXPECT_EQ(received.size(), 5u);
  EXPECT_EQ(fleet.Stats(0).junk_sent, 4u);
  for (std::size_t i = 0; i + 1 < received.size(); ++i) EXPECT_NE(received[i], probe);
}

}  // namespace
}  // namespace vanto::sim
