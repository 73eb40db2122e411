// The orders nodes are offered in (batch order with its bad nodes, the order before a
// test) and the rolling window of a node's own probe results.
#include "data/node_records.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vanto::DataCenter {
namespace {

const ServerKey kServer{7, 70, u"s1"};

// A node described by the figures the orders read, named as the orders name them.
struct Candidate {
  uint32_t id = 0;
  uint32_t group = 0;
  int32_t num = 0;
  uint32_t loss = 0;
  uint32_t delay = 0;  // client-measured
  uint32_t jitter = 0;
  std::u16string ip = u"10.0.0.1";
  int64_t service_delay = -1;  // -1: the service measured nothing for kServer

  Candidate& Group(uint32_t v) {
    group = v;
    return *this;
  }
  Candidate& Num(int32_t v) {
    num = v;
    return *this;
  }
  Candidate& Loss(uint32_t v) {
    loss = v;
    return *this;
  }
  Candidate& Delay(uint32_t v) {
    delay = v;
    return *this;
  }
  Candidate& Jitter(uint32_t v) {
    jitter = v;
    return *this;
  }
  Candidate& Ip(std::u16string v) {
    ip = std::move(v);
    return *this;
  }
  Candidate& Service(int64_t v) {
    service_delay = v;
    return *this;
  }
};

Candidate N(uint32_t id) {
  Candidate candidate;
  candidate.id = id;
  return candidate;
}

NodeInfo Make(const Candidate& candidate) {
  NodeInfo node;
  node.id = candidate.id;
  node.group = candidate.group;
  node.num = static_cast<uint32_t>(candidate.num);
  node.loss = candidate.loss;
  node.delay = candidate.delay;
  node.jitter = candidate.jitter;
  node.ip = candidate.ip;
  if (candidate.service_delay >= 0) {
    node.SetService(kServer, {static_cast<uint32_t>(candidate.service_delay), 0});
  }
  return node;
}

std::vector<uint32_t> BatchOrder(const std::vector<Candidate>& candidates) {
  std::vector<NodeInfo> nodes;
  for (const Candidate& candidate : candidates) nodes.push_back(Make(candidate));
  SortForBatch(nodes, kServer);
  std::vector<uint32_t> ids;
  for (const NodeInfo& node : nodes) ids.push_back(node.id);
  return ids;
}

std::vector<uint32_t> TestOrder(const std::vector<Candidate>& candidates) {
  std::vector<NodeInfo> nodes;
  for (const Candidate& candidate : candidates) nodes.push_back(Make(candidate));
  SortForTest(nodes);
  std::vector<uint32_t> ids;
  for (const NodeInfo& node : nodes) ids.push_back(node.id);
  return ids;
}

TEST(NodeOrder, ADelayOf1010SortsAfterEveryNodeBelow1000WhateverItsGroup) {
  // Node 1: service 980 + client 30 = 1010, in the best group with the lowest load.
  const std::vector<Candidate> candidates = {
      N(1).Group(0).Num(0).Delay(30).Service(980),
      N(2).Group(2).Num(900).Delay(400).Service(590),  // D = 990
      N(3).Group(1).Num(50),                           // D = 500
      N(4).Group(0).Num(10).Delay(20).Service(960),    // D = 980
  };
  EXPECT_EQ(BatchOrder(candidates), (std::vector<uint32_t>{4, 3, 2, 1}));
}

TEST(NodeOrder, TheFirstDifferenceDecidesInItsOrder) {
  struct Case {
    const char* what;
    Candidate first;  // wins on the named test although it loses every later one
    Candidate second;
  };
  const Case cases[] = {
      {"group", N(1).Group(0).Num(9).Loss(9).Delay(90).Jitter(9).Ip(u"9"), N(2).Group(1).Ip(u"1")},
      {"load", N(1).Num(1).Loss(9).Delay(90).Jitter(9).Ip(u"9"), N(2).Num(2).Ip(u"1")},
      {"loss", N(1).Loss(1).Delay(90).Jitter(9).Ip(u"9"), N(2).Loss(2).Ip(u"1")},
      {"delay", N(1).Delay(10).Jitter(9).Ip(u"9"), N(2).Delay(11).Ip(u"1")},
      {"jitter", N(1).Jitter(1).Ip(u"9"), N(2).Jitter(2).Ip(u"1")},
      {"address prefix", N(1).Ip(u"1.2.3.4"), N(2).Ip(u"1.2.3.40")},
      {"address text", N(1).Ip(u"1.2.3.40"), N(2).Ip(u"1.2.3.5")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BatchOrder({c.second, c.first}), (std::vector<uint32_t>{1, 2})) << c.what;
    EXPECT_EQ(BatchOrder({c.first, c.second}), (std::vector<uint32_t>{1, 2})) << c.what;
  }
}

TEST(NodeOrder, BadNodesComeLastInTheOrderTheyCame) {
  const std::vector<Candidate> candidates = {
      N(1).Loss(100),                   // L >= 100
      N(2).Num(1000),                   // N >= 1000
      N(3).Group(2).Num(999).Loss(99),  // not bad
      N(4).Num(-5),                     // a negative load counts as 1000
      N(5).Delay(500),                  // 500 (no service value) + 500
  };
  EXPECT_EQ(BatchOrder(candidates), (std::vector<uint32_t>{3, 1, 2, 4, 5}));
}

TEST(NodeOrder, OnlyTheServersOwnServiceValueCounts) {
  NodeInfo measured = Make(N(1).Ip(u"2"));
  measured.SetService(kServer, {400, 0});
  NodeInfo elsewhere = Make(N(2).Ip(u"1"));
  elsewhere.SetService(ServerKey{7, 70, u"s2"}, {10, 0});  // another server of the area
  EXPECT_EQ(elsewhere.ServiceFor(kServer).delay, 500u);
  std::vector<NodeInfo> nodes = {elsewhere, measured};
  SortForBatch(nodes, kServer);
  EXPECT_EQ(nodes[0].id, 1u);
}

TEST(NodeOrder, ThePreTestOrderLooksAtNoMeasurement) {
  const std::vector<Candidate> candidates = {
      N(1).Group(1).Num(0).Loss(100).Ip(u"1"),  // bad only by measurement
      N(2).Group(0).Num(1000),                  // N >= 1000: last
      N(3).Group(0).Num(7).Ip(u"1.2.3.40"),
      N(4).Group(0).Num(7).Ip(u"1.2.3.4").Service(999),
      N(5).Group(0).Num(3).Delay(900),
  };
  EXPECT_EQ(TestOrder(candidates), (std::vector<uint32_t>{5, 4, 3, 1, 2}));
}

TEST(NodeSamples, TheWindowKeepsTheLast300AndDerivesDelayLossAndJitter) {
  NodeInfo node;
  node.AddProbeResult(10);
  node.AddProbeResult(30);
  EXPECT_EQ(node.delay, 20u);
  EXPECT_EQ(node.loss, 0u);
  EXPECT_EQ(node.jitter, 10u);  // sqrt((100 + 100) / 2)

  node.AddProbeResult(NodeSamples::kLost);
  EXPECT_EQ(node.delay, 20u);  // the mean of the answered samples
  EXPECT_EQ(node.loss, 33u);   // 1 of 3 lost, in percent, truncated
  // (10-20)^2 + (30-20)^2 + (999-20)^2 over 3: sqrt(319547) = 565.3
  EXPECT_EQ(node.jitter, 566u);

  for (int i = 0; i < 300; ++i) node.AddProbeResult(40);
  EXPECT_EQ(node.samples.size(), NodeSamples::kCapacity);
  EXPECT_EQ(node.samples.lost(), 0u);  // the lost one was among the oldest
  EXPECT_EQ(node.delay, 40u);
  EXPECT_EQ(node.jitter, 0u);
}

TEST(NodeSamples, EveryProbeLostKeepsTheDelayAndReportsLoss) {
  NodeInfo node;
  node.AddRunStatistics(25, 0, 3);
  node.AddProbeResult(NodeSamples::kLost);
  node.AddProbeResult(9999);  // a run's "nothing answered" average counts as lost
  ASSERT_EQ(node.samples.size(), 3u);
  EXPECT_EQ(node.samples.lost(), 2u);
  EXPECT_EQ(node.samples.Values()[2], NodeSamples::kLost);
  EXPECT_EQ(node.delay, 25u);
  EXPECT_EQ(node.loss, 66u);

  NodeInfo dark;
  dark.AddProbeResult(NodeSamples::kLost);
  EXPECT_EQ(dark.delay, 0u);
  EXPECT_EQ(dark.loss, 100u);
  EXPECT_EQ(dark.jitter, 999u);
}

// Loss is a percentage of the samples, and the deviation weighs every sample: a node
// whose answers swing widely shows jitter without losing anything.
TEST(NodeSamples, FiguresOfKnownPatterns) {
  constexpr uint32_t kLost = NodeSamples::kLost;
  struct Case {
    const char* what;
    std::vector<uint32_t> samples;
    uint32_t delay, loss, deviation;
  };
  const Case cases[] = {
      {"empty", {}, 0, 0, 0},
      {"answered only", {10, 20, 30}, 20, 0, 9},  // ceil(sqrt(200 / 3))
      {"half lost", {10, kLost}, 10, 50, 700},    // (999 - 10)^2 / 2
      {"one lost of four", {40, 40, 40, kLost}, 40, 25, 480},
      {"three lost of four", {40, kLost, kLost, kLost}, 40, 75, 831},
      {"all lost", {kLost, kLost}, 0, 100, 999},  // no answered sample: delay unchanged
      {"anything from 1000 up is lost", {20, 5000}, 20, 50, 693},
  };
  for (const Case& c : cases) {
    NodeSamples samples;
    for (uint32_t sample : c.samples) samples.Add(sample);
    uint32_t delay = 0;
    samples.Delay(delay);
    EXPECT_EQ(delay, c.delay) << c.what;
    EXPECT_EQ(samples.Loss(), c.loss) << c.what;
    EXPECT_EQ(samples.Deviation(delay), c.deviation) << c.what;
  }
}

TEST(NodeSamples, ARunSetsTheFiguresDirectly) {
  NodeInfo node;
  node.AddProbeResult(100);
  node.AddRunStatistics(30, 1, 7);
  EXPECT_EQ(node.samples.Values(), (std::vector<uint32_t>{100, 30}));
  EXPECT_EQ(node.delay, 30u);
  EXPECT_EQ(node.loss, 1u);
  EXPECT_EQ(node.jitter, 7u);
}

}  // namespace
}  // namespace vanto::DataCenter
