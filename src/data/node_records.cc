/*
 * Keeps each relay node's measurements and orders nodes for offering. NodeSamples holds a window
 * of at most 300 probe samples together with running totals that each Add adjusts, so delay, loss
 * and deviation are read without rescanning the window. NodeInfo feeds the window either one probe
 * at a time, deriving its figures from the window, or a whole run at a time, taking the run's
 * figures. The two orders first compute one rank per node, compare ranks so bad nodes come last,
 * and SortByRank reorders the nodes stably by those ranks.
 */
#include "data/node_records.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vanto::DataCenter {

uint32_t SourceOf(NodeUse use) {
  return use == NodeUse::kExclusive ? kNodeSourceExclusive : kNodeSourceNormal;
}

// ------------------------------------------------------------------ Samples

void NodeSamples::Add(uint32_t sample) {
  // A sample at or above 1000 is clamped, so a run average of 9999 is stored as 1000 and counted
  // lost; every stored value fits 16 bits.
  const bool lost = sample >= kLost;
  const uint16_t stored = lost ? static_cast<uint16_t>(kLost) : static_cast<uint16_t>(sample);
  // A lost sample weighs 999 in the deviation totals, while the answered sum excludes it entirely.
  auto weigh = [](uint16_t value) -> uint64_t { return value >= kLost ? kLostWeight : value; };
  // Evicting first keeps the window at 300 and removes the oldest sample from exactly the totals
  // it had been added to.
  if (samples_.size() == kCapacity) {
    const uint16_t oldest = samples_.front();
    samples_.pop_front();
    if (oldest >= kLost) {
      --lost_;
    } else {
      answered_sum_ -= oldest;
    }
    weighted_sum_ -= weigh(oldest);
    // At most 300 squares of at most 999 each, about 3e8, so the 64-bit total cannot overflow.
    weighted_squares_ -= weigh(oldest) * weigh(oldest);
  }
  samples_.push_back(stored);
  if (lost) {
    ++lost_;
  } else {
    answered_sum_ += stored;
  }
  weighted_sum_ += weigh(stored);
  weighted_squares_ += weigh(stored) * weigh(stored);
}

bool NodeSamples::Delay(uint32_t& delay) const {
  const std::size_t answered = samples_.size() - lost_;
  if (answered == 0) return false;
  // Integer division truncates: answered samples 10 and 11 give 10.
  delay = static_cast<uint32_t>(answered_sum_ / answered);
  return true;
}

uint32_t NodeSamples::Loss() const {
  // Truncating percentage: 1 lost of 3 gives 33.
  return samples_.empty() ? 0 : static_cast<uint32_t>(100 * lost_ / samples_.size());
}

uint32_t NodeSamples::Deviation(uint32_t delay) const {
  if (samples_.empty()) return 0;
  // sum of (w - delay)^2 = sum w^2 - 2 delay sum w + n delay^2, exact in integers.
  const auto n = static_cast<int64_t>(samples_.size());
  const auto d = static_cast<int64_t>(delay);
  // Example with samples 10 and 20 and delay 15: 500 - 2*15*30 + 2*225 = 50, then sqrt(50/2) = 5.
  const int64_t squares = static_cast<int64_t>(weighted_squares_) -
                          2 * d * static_cast<int64_t>(weighted_sum_) + n * d * d;
  const double spread =
      std::sqrt(static_cast<double>(std::max<int64_t>(squares, 0)) / static_cast<double>(n));
  return static_cast<uint32_t>(std::ceil(spread));
}

// ------------------------------------------------------------------- Nodes

ServiceMeasurement NodeInfo::ServiceFor(const ServerKey& server) const {
  auto it = results.find(server);
  return it == results.end() ? ServiceMeasurement{} : it->second;
}

void NodeInfo::SetService(const ServerKey& server, ServiceMeasurement measurement) {
  results[server] = measurement;
}

void NodeInfo::AddProbeResult(uint32_t sample) {
  samples.Add(sample);
  // When no sample was answered, Delay leaves |delay| as it was, and jitter is then measured
  // around that old value.
  samples.Delay(delay);
  loss = samples.Loss();
  jitter = samples.Deviation(delay);
}

void NodeInfo::AddRunStatistics(uint32_t run_delay, uint32_t run_loss, uint32_t run_jitter) {
  // Only the run's delay joins the window; the figures are taken from the run rather than
  // recomputed from the window.
  samples.Add(run_delay);
  delay = run_delay;
  loss = run_loss;
  jitter = run_jitter;
}

// ------------------------------------------------------------------- Orders

namespace {

constexpr int64_t kBadLoad = 1000;
constexpr uint64_t kBadDelay = 1000;
constexpr uint32_t kBadLoss = 100;

}  // namespace

int64_t LoadOf(const NodeInfo& node) {
  // Reinterprets num as signed, so 4294967295 is read as -1 and becomes 1000, which makes the node
  // bad.
  const auto load = static_cast<int32_t>(node.num);
  return load < 0 ? kBadLoad : load;
}

bool BatchRank::bad() const { return delay >= kBadDelay || loss >= kBadLoss || load >= kBadLoad; }

BatchRank RankForBatch(const NodeInfo& node, const ServerKey& server) {
  BatchRank rank;
  rank.group = static_cast<int32_t>(node.group);
  rank.load = LoadOf(node);
  rank.loss = node.loss;
  // Summed in 64 bits so the sum cannot wrap: an unmeasured server (500) plus a client delay of
  // 600 gives 1100, which is bad.
  rank.delay = uint64_t{node.ServiceFor(server).delay} + node.delay;
  rank.jitter = node.jitter;
  rank.ip = node.ip;
  return rank;
}

bool BatchBefore(const BatchRank& a, const BatchRank& b) {
  // With both ranks bad, the result is false both ways, so bad nodes are equal and the stable sort
  // keeps their incoming order.
  if (a.bad()) return false;
  if (b.bad()) return true;
  return std::tie(a.group, a.load, a.loss, a.delay, a.jitter, a.ip) <
         std::tie(b.group, b.load, b.loss, b.delay, b.jitter, b.ip);
}

bool TestRank::bad() const { return load >= kBadLoad; }

TestRank RankForTest(const NodeInfo& node) {
  TestRank rank;
  rank.group = static_cast<int32_t>(node.group);
  rank.load = LoadOf(node);
  rank.ip = node.ip;
  return rank;
}

bool TestBefore(const TestRank& a, const TestRank& b) {
  if (a.bad()) return false;
  if (b.bad()) return true;
  return std::tie(a.group, a.load, a.ip) < std::tie(b.group, b.load, b.ip);
}

namespace {

// Sorts |nodes| by ranks computed once per node (a rank lookup reads the node's map).
template <typename Rank, typename Before>
void SortByRank(std::vector<NodeInfo>& nodes, const std::vector<Rank>& ranks, Before before) {
  // Indices are sorted instead of nodes so that every comparison reads a precomputed rank.
  std::vector<std::size_t> order(nodes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return before(ranks[a], ranks[b]); });
  std::vector<NodeInfo> sorted;
  sorted.reserve(nodes.size());
  // Nodes are moved only after sorting ends, because each rank's ip is a view into a node's string
  // and must not be read once that node is moved.
  for (std::size_t i : order) sorted.push_back(std::move(nodes[i]));
  nodes = std::move(sorted);
}

}  // namespace

void SortForBatch(std::vector<NodeInfo>& nodes, const ServerKey& server) {
  std::vector<BatchRank> ranks;
  ranks.reserve(nodes.size());
  // Each rank reads the node's map once here, rather than on every comparison.
  for (const NodeInfo& node : nodes) ranks.push_back(RankForBatch(node, server));
  SortByRank(nodes, ranks, BatchBefore);
}

void SortForTest(std::vector<NodeInfo>& nodes) {
  std::vector<TestRank> ranks;
  ranks.reserve(nodes.size());
  for (const NodeInfo& node : nodes) ranks.push_back(RankForTest(node));
  SortByRank(nodes, ranks, TestBefore);
}

}  // namespace vanto::DataCenter
