#include "sim/udp_echo.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace vanto::sim {
namespace {

using namespace std::chrono_literals;

// A client socket on 127.0.0.1 that talks to one responder.
class UdpClient {
 public:
  UdpClient() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&self), sizeof self), 0);
  }
  ~UdpClient() { ::close(fd_); }

  void SendTo(const UdpEchoResponder& responder, const std::string& payload) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(responder.port());
    ASSERT_EQ(inet_pton(AF_INET, responder.address().c_str(), &peer.sin_addr), 1);
    ASSERT_EQ(::sendto(fd_, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&peer),
                       sizeof peer),
              static_cast<ssize_t>(payload.size()));
  }

  // The next datagram, or nothing within `wait`.
  std::optional<std::string> Receive(std::chrono::milliseconds wait) {
    pollfd watched{fd_, POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(wait.count())) != 1) return std::nullopt;
    char buffer[2048];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
  }

 private:
  int fd_ = -1;
};

// Counters move on the responder's thread; wait for them without a fixed sleep.
bool AwaitCount(const std::function<std::uint64_t()>& count, std::uint64_t target) {
  for (int i = 0; i < 5000 && count() < target; ++i) std::this_thread::sleep_for(1ms);
  return count() >= target;
}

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
  EXPECT_TRUE(AwaitCount([&] { return responder.echoed() + responder.dropped(); }, 60));
  for (std::uint64_t n = 0; n < responder.echoed(); ++n) {
    std::optional<std::string> echo = client.Receive(5s);
    if (echo) survivors.insert(std::stoi(*echo));
  }
  EXPECT_EQ(survivors.size(), responder.echoed());
  return survivors;
}

TEST(UdpEcho, TheSeedFixesWhichDatagramsAreLost) {
  std::set<int> first = Survivors(7, "127.0.4.3");
  EXPECT_GT(first.size(), 10u);
  EXPECT_LT(first.size(), 50u);
  EXPECT_EQ(Survivors(7, "127.0.4.4"), first);
  EXPECT_NE(Survivors(8, "127.0.4.5"), first);
}

TEST(UdpEcho, StopIsPromptAndFreesThePort) {
  UdpEchoResponder responder(At("127.0.4.6", {10min, 0ms, 0.0}));
  ASSERT_TRUE(responder.Start()) << responder.error();
  UdpClient client;
  client.SendTo(responder, "never answered");
  ASSERT_TRUE(AwaitCount([&] { return responder.received(); }, 1));
  responder.Stop();  // an echo ten minutes away does not hold it
  responder.Stop();
  EXPECT_EQ(responder.echoed(), 0u);

  UdpEchoOptions same = At("127.0.4.6");
  same.port = responder.port();
  UdpEchoResponder again(same);
  ASSERT_TRUE(again.Start()) << again.error();
  EXPECT_EQ(again.port(), responder.port());
  client.SendTo(again, "second life");
  EXPECT_EQ(client.Receive(5s), "second life");
}

TEST(UdpEcho, RefusesAnAddressItCannotBind) {
  for (const std::string address : {"not-an-address", "192.0.2.1"}) {
    UdpEchoResponder responder(At(address));
    EXPECT_FALSE(responder.Start()) << address;
    EXPECT_FALSE(responder.error().empty()) << address;
  }
}

}  // namespace
}  // namespace vanto::sim
