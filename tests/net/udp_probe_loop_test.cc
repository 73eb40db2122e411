// The event-loop run against echo nodes on loopback whose every draw is known.
#include <gtest/gtest.h>

#include <cmath>

#include "net/udp_probe.h"
#include "net/udp_probe_fixture.h"

namespace vanto::net {
namespace {

using namespace std::chrono_literals;
using sim::UdpEchoProfile;
using testing::EchoNodes;
using testing::ExpectMatchesTruth;

TEST(UdpProbeLoop, MeasuresWhatEachNodeDid) {
  const std::vector<UdpEchoProfile> profiles = {
      {2ms, 0ms, 0.0},    {5ms, 2ms, 0.0},   {10ms, 0ms, 0.0},
      {20ms, 5ms, 0.0},   {40ms, 10ms, 0.0}, {1ms, 0ms, 1.0},  // 5: never answers
      {3ms, 0ms, 0.5},                                         // 6: loses about half
      {350ms, 0ms, 0.0},                                       // 7: answers after the final wait
      {4ms, 0ms, 0.0, 3},                                      // 8: sends junk with every echo
  };
  EchoNodes nodes("127.0.21.1", profiles);
  std::vector<ProbeAddress> addresses = nodes.Addresses();
  addresses.push_back({"127.0.21.250", {9}});  // nobody there

  const SpeedTestResult result = RunSpeedTest(addresses);
  ASSERT_EQ(result.code, kResultOk);
  ASSERT_EQ(result.stats.size(), addresses.size());

  for (std::size_t i = 0; i < profiles.size(); ++i) {
    SCOPED_TRACE("node " + std::to_string(i));
    const SpeedStat& stat = result.stats[i];
    EXPECT_EQ(stat.ip, nodes.fleet().address(i));
    EXPECT_EQ(stat.port, nodes.fleet().port(i));
    EXPECT_EQ(stat.sent, 10);  // 10 addresses: floor(1700 / 10) is held at 10 rounds
    ASSERT_EQ(stat.samples.size(), 10u);
    const double truth_us = ExpectMatchesTruth(stat, nodes, i);
    const sim::UdpEchoStats echo = nodes.fleet().Stats(i);
    EXPECT_EQ(echo.received, 10u);
    if (i <= 4 || i == 8) {
      EXPECT_EQ(stat.answered, 10);
      EXPECT_EQ(stat.loss, 0);
      // The mean is no lower than the truth (less one millisecond of rounding) and not
      // much higher.
      EXPECT_GE(stat.avg_ms, std::floor(truth_us / 1000) - 1);
      EXPECT_LE(stat.avg_ms, (truth_us + testing::kRoundTripMargin.count()) / 1000);
      EXPECT_GE(static_cast<double>(stat.avg_us), std::floor(truth_us));
      EXPECT_LE(stat.min_ms, stat.avg_ms);
      EXPECT_GE(stat.max_ms, stat.avg_ms);
    }
  }
  EXPECT_EQ(result.stats[5].answered, 0);
  EXPECT_EQ(result.stats[5].loss, 100);
  EXPECT_EQ(result.stats[5].avg_ms, kNoAnswerMs);
  // Loss is the share of this node's drops, rounded up to a whole percent.
  const std::uint64_t dropped = nodes.fleet().Stats(6).dropped;
  EXPECT_GT(dropped, 0u);
  EXPECT_LT(dropped, 10u);
  EXPECT_EQ(result.stats[6].loss, static_cast<std::int32_t>(dropped * 10));
  EXPECT_EQ(result.stats[6].answered, static_cast<std::int32_t>(10 - dropped));
  EXPECT_EQ(result.stats[7].answered, 0);
  EXPECT_EQ(result.stats[7].loss, 100);
  // Junk from a node of the run is read and ignored, and nothing else is.
  EXPECT_EQ(result.ignored, nodes.fleet().Stats(8).junk_sent);
  EXPECT_EQ(result.ignored, 30u);

  const SpeedStat& silent = result.stats.back();
  EXPECT_EQ(silent.sent, 10);
  EXPECT_EQ(silent.answered, 0);
  EXPECT_EQ(silent.loss, 100);
  EXPECT_EQ(silent.jitter, 9000);  // every d is 999 - 9999
}

TEST(UdpProbeLoop, FastModeSendsOneProbeEach) {
  const std::vector<UdpEchoProfile> profiles(40, UdpEchoProfile{3ms, 1ms, 0.0});
  EchoNodes nodes("127.0.23.1", profiles);
  ProbeOptions options;
  options.fast = true;
  const SpeedTestResult result = RunSpeedTest(nodes.Addresses(), options);
  ASSERT_EQ(result.code, kResultOk);
  ASSERT_EQ(result.stats.size(), 40u);
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    EXPECT_EQ(result.stats[i].sent, 1);
    EXPECT_EQ(result.stats[i].answered, 1);
    ExpectMatchesTruth(result.stats[i], nodes, i);
  }
}

TEST(UdpProbeLoop, OneRunPerAddressEvenWhenListedTwice) {
  EchoNodes nodes("127.0.24.1", {UdpEchoProfile{1ms, 0ms, 0.0}});
  std::vector<ProbeAddress> addresses = nodes.Addresses();
  addresses.push_back(addresses.front());
  addresses.push_back({"bad address", {1}});
  const SpeedTestResult result = RunSpeedTest(addresses);
  ASSERT_EQ(result.code, kResultOk);
  ASSERT_EQ(result.stats.size(), 1u);
  EXPECT_EQ(result.stats[0].answered, 10);
  EXPECT_EQ(nodes.fleet().Stats(0).received, 10u);
}

}  // namespace
}  // namespace vanto::net
