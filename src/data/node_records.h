// Relay nodes as the kernel holds them: one NodeInfo per node id in the node map of the
// game data centre, the rolling window of the client's own probe results, the values
// the service measured per game server, and the two orders in which nodes are offered.
#ifndef VANTO_DATA_NODE_RECORDS_H_
#define VANTO_DATA_NODE_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace vanto::DataCenter {

// NodeInfo::source: which node list first named the node.
inline constexpr uint32_t kNodeSourceNormal = 1;     // "server_to_node"
inline constexpr uint32_t kNodeSourceExclusive = 4;  // "server_vir_node"

// Which of a server's node lists a caller means.
enum class NodeUse { kNormal, kExclusive };
uint32_t SourceOf(NodeUse use);

// NodeInfo::group: the array of the answer that first listed the node.
inline constexpr uint32_t kNodeGroupOne = 0;    // "node_new"."one"
inline constexpr uint32_t kNodeGroupTwo = 1;    // "node_new"."two"
inline constexpr uint32_t kNodeGroupThree = 2;  // "node_new"."three" or the legacy "node"

// A game server as node measurements are keyed: the server name is the one the
// catalogue resolved (the first server's name when the caller gave none; empty for an
// area without servers), so that "" and the first server's own name meet.
struct ServerKey {
  uint32_t game_id = 0;
  uint32_t area_id = 0;
  std::u16string server_name;

  bool operator<(const ServerKey& other) const {
    return std::tie(game_id, area_id, server_name) <
           std::tie(other.game_id, other.area_id, other.server_name);
  }
  bool operator==(const ServerKey& other) const {
    return game_id == other.game_id && area_id == other.area_id && server_name == other.server_name;
  }
};

// What the service measured between a node and one game server.
struct ServiceMeasurement {
  // Read for a server the service has not measured.
  static constexpr uint32_t kUnknownDelay = 500;

  uint32_t delay = kUnknownDelay;
  uint32_t loss = 0;
};

// The client's own probe results of one node: the 300 most recent samples in arrival
// order, with running totals so that each addition costs the same whatever the window
// holds.
class NodeSamples {
 public:
  static constexpr std::size_t kCapacity = 300;
  // A lost probe is recorded as this value; any sample at or above it counts as lost
  // (a run that got no answer reports an average of 9999).
  static constexpr uint32_t kLost = 1000;
  // What a lost probe weighs in the deviation: the largest delay an answer can have
  // plus a little, as the probe engine weighs it.
  static constexpr uint32_t kLostWeight = 999;

  // Appends |sample| (dropping the oldest beyond kCapacity).
  void Add(uint32_t sample);

  std::size_t size() const { return samples_.size(); }
  std::size_t lost() const { return lost_; }
  std::vector<uint32_t> Values() const { return {samples_.begin(), samples_.end()}; }

  // Mean of the answered samples, truncated; false (|delay| untouched) when none was.
  bool Delay(uint32_t& delay) const;
  // The share of lost samples in percent, truncated; 0 when empty.
  uint32_t Loss() const;
  // ceil(sqrt(sum of d^2 / samples)) over every sample, d = sample - |delay| for an
  // answered sample and 999 - |delay| for a lost one; 0 when empty.
  uint32_t Deviation(uint32_t delay) const;

 private:
  std::deque<uint16_t> samples_;  // answered delays below 1000, or kLost
  std::size_t lost_ = 0;
  uint64_t answered_sum_ = 0;
  // Over every sample with a lost one weighed as kLostWeight: the sum and the sum of
  // squares, from which the deviation around any mean follows.
  uint64_t weighted_sum_ = 0;
  uint64_t weighted_squares_ = 0;
};

struct NodeInfo {
  uint32_t id = 0;  // from 1,000,000 up: an exclusive-IP node
  uint32_t source = 0;
  uint32_t group = 0;
  std::u16string machine_id;
  std::u16string name;  // display name
  std::u16string ip;    // address text
  uint32_t num = 0;     // the service's load figure (a negative value read as signed: 1000)
  uint32_t type = 0;
  std::map<ServerKey, ServiceMeasurement> results;  // the service's view, per game server
  NodeSamples samples;
  // The client's own figures, derived from |samples| or set from a whole run.
  uint32_t delay = 0;
  uint32_t loss = 0;
  uint32_t jitter = 0;

  // The service's values for |server| (delay 500 and loss 0 when it measured none).
  ServiceMeasurement ServiceFor(const ServerKey& server) const;
  void SetService(const ServerKey& server, ServiceMeasurement measurement);

  // Folds one probe result (a delay in ms, or NodeSamples::kLost) into the window and
  // derives delay, loss and jitter from it (delay stays when no sample was answered).
  void AddProbeResult(uint32_t sample);
  // Folds a whole run: its delay joins the window, then delay, loss and jitter take the
  // run's own figures.
  void AddRunStatistics(uint32_t run_delay, uint32_t run_loss, uint32_t run_jitter);
};

// ------------------------------------------------------------------ Orders

// What the batch order compares, taken from a node for one game server.
struct BatchRank {
  int32_t group = 0;   // compared signed
  int64_t load = 0;    // N: num, a negative value counting as 1000
  uint32_t loss = 0;   // L: the client's loss
  uint64_t delay = 0;  // D: the service's delay (500 when none) + the client's delay
  uint32_t jitter = 0;
  std::u16string_view ip;

  // D >= 1000, L >= 100 or N >= 1000: offered after every other node.
  bool bad() const;
};
BatchRank RankForBatch(const NodeInfo& node, const ServerKey& server);
// True when |a| is offered before |b|: a bad node never is; otherwise the first
// difference of group, N, L, D, jitter, then the address text (a prefix first) decides.
// Bad nodes are all equal to one another.
bool BatchBefore(const BatchRank& a, const BatchRank& b);

// The order before a test (no measurement): N >= 1000 is bad; otherwise group, N and
// the address text decide.
struct TestRank {
  int32_t group = 0;
  int64_t load = 0;
  std::u16string_view ip;
  bool bad() const;
};
TestRank RankForTest(const NodeInfo& node);
bool TestBefore(const TestRank& a, const TestRank& b);

// Stable sorts: nodes that compare equal keep the order they came in (the service's).
void SortForBatch(std::vector<NodeInfo>& nodes, const ServerKey& server);
void SortForTest(std::vector<NodeInfo>& nodes);

// The node's load figure as the orders read it.
int64_t LoadOf(const NodeInfo& node);

}  // namespace vanto::DataCenter

#endif  // VANTO_DATA_NODE_RECORDS_H_
