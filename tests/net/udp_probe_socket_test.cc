// The socket variant (sender and receiver threads) against echo nodes on loopback, with
// junk from inside and outside the run.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>

#include "net/udp_probe.h"
#include "net/udp_probe_fixture.h"

namespace vanto::net {
namespace {

using namespace std::chrono_literals;
using sim::UdpEchoProfile;
using testing::EchoNodes;
using testing::ExpectMatchesTruth;

// Sends junk to 127.0.0.1:|port| from |source| until stopped: random bytes, and probes
// that look right but carry numbers and times the run never sent.
class JunkSender {
 public:
  JunkSender(const std::string& source, std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &self.sin_addr);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&self), sizeof self), 0);
    thread_ = std::thread([this, port] {
      sockaddr_in peer{};
      peer.sin_family = AF_INET;
      peer.sin_port = htons(port);
      peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      std::mt19937_64 random(99);
      while (!stop_) {
        std::string junk(random() % 2 == 0 ? 12 : random() % 30, '\0');
        for (char& c : junk) c = static_cast<char>(random());
        if (junk.size() == 12 && random() % 2 == 0) {
          const ProbeBytes probe =
              EncodeProbe({kProbeMagic, static_cast<std::uint16_t>(random() % 64), random()});
          junk.assign(reinterpret_cast<const char*>(probe.data()), probe.size());
        }
        if (::sendto(fd_, junk.data(), junk.size(), 0, reinterpret_cast<sockaddr*>(&peer),
                     sizeof peer) > 0) {
          ++sent_;
        }
        std::this_thread::sleep_for(100us);
      }
    });
  }
  ~JunkSender() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::uint64_t sent() const { return sent_; }

 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sent_{0};
  std::thread thread_;
};

TEST(UdpProbeSocket, MeasuresWhatEachNodeDidDespiteJunk) {
  const std::vector<UdpEchoProfile> profiles = {
      {2ms, 0ms, 0.0}, {8ms, 3ms, 0.0}, {25ms, 5ms, 0.0}, {4ms, 0ms, 0.5}, {3ms, 0ms, 0.0, 2}};
  EchoNodes nodes("127.0.25.1", profiles);
  ProbeSocket socket;
  ASSERT_TRUE(socket.Open());
  EXPECT_GT(socket.local_port(), 0);
  // From outside the run, and from the address of a node of the run.
  JunkSender outsider("127.0.25.200", socket.local_port());
  JunkSender insider(nodes.fleet().address(0), socket.local_port());

  ASSERT_EQ(socket.Start(nodes.Addresses()), kResultOk);
  EXPECT_EQ(socket.Start(nodes.Addresses()), kResultStartTaskFailed);  // one run at a time
  ASSERT_TRUE(socket.Wait(60s));
  const SpeedTestResult result = socket.Results();
  ASSERT_EQ(result.code, kResultOk);
  ASSERT_EQ(result.stats.size(), profiles.size());
  EXPECT_GT(result.ignored, 0u);
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    SCOPED_TRACE("node " + std::to_string(i));
    const SpeedStat& stat = result.stats[i];
    EXPECT_EQ(stat.sent, 10);
    const double truth_us = ExpectMatchesTruth(stat, nodes, i);
    if (i != 3) {
      EXPECT_EQ(stat.answered, 10);
      EXPECT_GE(static_cast<double>(stat.avg_us), std::floor(truth_us));
    }
  }
  const std::uint64_t dropped = nodes.fleet().Stats(3).dropped;
  EXPECT_EQ(result.stats[3].loss, static_cast<std::int32_t>(dropped * 10));
}

TEST(UdpProbeSocket, NumbersRunOnAcrossRunsOfOneSocket) {
  EchoNodes nodes("127.0.26.1", {UdpEchoProfile{1ms, 0ms, 0.0}, UdpEchoProfile{1ms, 0ms, 0.0}});
  ProbeSocket socket;
  ASSERT_TRUE(socket.Open());
  std::vector<std::uint16_t> seqs;
  for (int run = 0; run < 2; ++run) {
    nodes.ClearRecords();
    ASSERT_EQ(socket.Start(nodes.Addresses()), kResultOk);
    ASSERT_TRUE(socket.Wait(60s));
    const SpeedTestResult result = socket.Results();
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(result.stats[i].answered, 10);
      ExpectMatchesTruth(result.stats[i], nodes, i);
      for (const ProbeSample& sample : result.stats[i].samples) seqs.push_back(sample.seq);
    }
  }
  std::sort(seqs.begin(), seqs.end());
  std::vector<std::uint16_t> expected(40);
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<std::uint16_t>(i + 1);
  EXPECT_EQ(seqs, expected);  // 1 .. 20, then 21 .. 40
}

TEST(UdpProbeSocket, StopEndsARunAtOnce) {
  EchoNodes nodes("127.0.27.1", std::vector<UdpEchoProfile>(300, UdpEchoProfile{1ms, 0ms, 0.0}));
  ProbeSocket socket;
  ASSERT_TRUE(socket.Open());
  ASSERT_EQ(socket.Start(nodes.Addresses()), kResultOk);
  socket.Stop();
  EXPECT_TRUE(socket.Wait(0ms));
  const SpeedTestResult result = socket.Results();
  ASSERT_EQ(result.stats.size(), 300u);
  int sent = 0;
  for (const SpeedStat& stat : result.stats) sent += stat.sent;
  EXPECT_LT(sent, 300 * 5);  // 5 rounds were planned; the run ended before
  // The socket takes the next run.
  ASSERT_EQ(socket.Start({nodes.Addresses().front()}), kResultOk);
  ASSERT_TRUE(socket.Wait(60s));
  EXPECT_EQ(socket.Results().stats.front().answered, 10);
}

TEST(UdpProbeSocket, RefusesWithoutASocketOrAnything) {
  ProbeSocket socket;
  EXPECT_EQ(socket.Start({{"127.0.0.1", {9}}}), kResultStartTaskFailed);
  ASSERT_TRUE(socket.Open());
  EXPECT_EQ(socket.Start({}), kResultNoNodeData);
  EXPECT_EQ(socket.Start({{"x", {9}}}), kResultNoNodeData);
}

}  // namespace
}  // namespace vanto::net
