/*
 * Builds the world's normal and exclusive relay-node pools from named random streams and answers
 * which nodes each server entry lists. Generate must run first: it fills both pools in id order,
 * which FindNode's binary search relies on, and it clears the test-set lists. ServerNodeIds
 * returns a list a test set through SetServerNodeIds or else redraws the list from a stream named
 * after the kind and entry id, so repeated calls agree without storing anything. ServerNodes and
 * ServerNodeAddresses resolve those ids to pool nodes, and NodeResult shapes them into the node
 * service's JSON.
 */
#include "sim/world_nodes.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <numeric>
#include <random>

#include "sim/world.h"

namespace vanto::sim {
namespace {

constexpr std::uint32_t kFirstNormalId = 1001;
constexpr std::uint32_t kFirstExclusiveId = 1000001;
// Hosts per address block, so a last octet runs from 1 to 250.
constexpr std::size_t kHostsPerBlock = 250;

// n must be nonzero, because the result is rng() modulo n.
std::size_t Below(std::mt19937_64& rng, std::size_t n) {
  return static_cast<std::size_t>(rng() % n);
}

bool OneIn(std::mt19937_64& rng, std::size_t n) { return Below(rng, n) == 0; }

constexpr std::array<const char*, 10> kPlaces = {"广州电信", "上海联通", "北京移动", "深圳电信",
                                                 "香港",     "东京",     "新加坡",   "洛杉矶",
                                                 "法兰克福", "首尔"};

const char* KindName(NodeKind kind) {
  return kind == NodeKind::kExclusive ? "exclusive" : "normal";
}

// Normal node i at 127.0.(1 + i / 250).(1 + i % 250), exclusive ones in 127.1.0.0/16:
// never 127.0.0.1, where the simulator's own listeners are.
std::string AddressOf(NodeKind kind, std::size_t index) {
  const std::size_t block = index / kHostsPerBlock + (kind == NodeKind::kNormal ? 1 : 0);
  return std::string(kind == NodeKind::kNormal ? "127.0." : "127.1.") + std::to_string(block) +
         "." + std::to_string(index % kHostsPerBlock + 1);
}

SimNode MakeNode(NodeKind kind, std::size_t index, std::mt19937_64& rng) {
  SimNode node;
  const bool exclusive = kind == NodeKind::kExclusive;
  // Ids rise with the index, so each pool comes out sorted by id.
  node.id = static_cast<std::uint32_t>((exclusive ? kFirstExclusiveId : kFirstNormalId) + index);
  // Every tenth node runs on the machine of the node before it.
  const std::size_t machine = index % 10 == 9 ? index - 1 : index;
  node.machine_id = (exclusive ? "VTX-" : "VT-") + std::to_string(machine + 1);
  // Index 0 gives "01", index 9 gives "10", and index 99 gives "100".
  const std::string number = (index < 9 ? "0" : "") + std::to_string(index + 1);
  // Every later field draws from the same stream in a fixed order, so reordering or adding a draw
  // changes every later node for a given seed.
  node.name = std::string(exclusive ? "独享" : "") + kPlaces[Below(rng, kPlaces.size())] + number;
  node.address = AddressOf(kind, index);
  node.group = static_cast<int>(Below(rng, 3));
  // One node in 20 is overloaded at 1000 to 1199; the rest lie between 0 and 899.
  node.num =
      OneIn(rng, 20) ? static_cast<int>(1000 + Below(rng, 200)) : static_cast<int>(Below(rng, 900));
  node.type =
      OneIn(rng, 10) ? static_cast<int>(5 + Below(rng, 2)) : static_cast<int>(1 + Below(rng, 4));
  // One node in 15 reports a delay of 980 to 1099 ms; the rest report 5 to 304 ms.
  node.service_delay = OneIn(rng, 15) ? static_cast<int>(980 + Below(rng, 120))
                                      : static_cast<int>(5 + Below(rng, 300));
  node.service_loss = OneIn(rng, 5) ? static_cast<int>(Below(rng, 20)) : 0;
  node.echo.delay = std::chrono::milliseconds(1 + Below(rng, 60));
  node.echo.jitter = std::chrono::milliseconds(Below(rng, 10));
  // One node in eight drops 10% of its echoes.
  node.echo.loss = OneIn(rng, 8) ? 0.1 : 0.0;
  return node;
}

const std::vector<SimNode>& PoolOf(const WorldNodes& nodes, NodeKind kind) {
  return kind == NodeKind::kExclusive ? nodes.exclusive : nodes.normal;
}

Json::Value NodeJson(const SimNode& node, NodeKind kind) {
  Json::Value o(Json::objectValue);
  o["id"] = node.id;
  o["MachineId"] = node.machine_id;
  o["node_name"] = node.name;
  o["node_ip"] = node.address;
  // Only normal nodes carry the load figure.
  if (kind == NodeKind::kNormal) o["node_num"] = node.num;
  o["node_type"] = node.type;
  return o;
}

}  // namespace

void WorldNodes::Generate(const World& world) {
  normal.clear();
  exclusive.clear();
  // Lists set by tests before this call are lost.
  assigned.clear();
  for (NodeKind kind : {NodeKind::kNormal, NodeKind::kExclusive}) {
    // Each kind draws from its own named stream rather than sharing one.
    std::mt19937_64 rng = world.Stream(std::string("nodes/pool/") + KindName(kind));
    std::vector<SimNode>& pool = kind == NodeKind::kExclusive ? exclusive : normal;
    const std::size_t count = kind == NodeKind::kExclusive ? exclusive_count : normal_count;
    pool.reserve(count);
    for (std::size_t i = 0; i < count; ++i) pool.push_back(MakeNode(kind, i, rng));
  }
}

SimNode* WorldNodes::FindNode(std::uint32_t id) {
  for (std::vector<SimNode>* pool : {&normal, &exclusive}) {
    // This relies on the pools staying sorted by id; a node appended out of order may not be
    // found.
    auto it = std::lower_bound(pool->begin(), pool->end(), id,
                               [](const SimNode& n, std::uint32_t key) { return n.id < key; });
    if (it != pool->end() && it->id == id) return &*it;
  }
  return nullptr;
}

const SimNode* WorldNodes::FindNode(std::uint32_t id) const {
  // The non-const overload only searches, so forwarding to it does not modify the object.
  return const_cast<WorldNodes*>(this)->FindNode(id);
}

std::vector<std::uint32_t> WorldNodes::ServerNodeIds(const World& world, std::uint32_t entry_id,
                                                     NodeKind kind) const {
  // A test-set list is returned as given, even when some of its ids are not in the pool.
  if (auto it = assigned.find({kind, entry_id}); it != assigned.end()) return it->second;
  const std::vector<SimNode>& pool = PoolOf(*this, kind);
  if (pool.empty()) return {};
  std::mt19937_64 rng =
      world.Stream(std::string("nodes/") + KindName(kind) + "/" + std::to_string(entry_id));
  const std::size_t low = std::min(min_per_server, pool.size());
  // With a pool of 120 the count lies between 6 and 24; with a pool of 4 both bounds become 4;
  // taking the max keeps high from falling below low when max_per_server is smaller than
  // min_per_server.
  const std::size_t high = std::max(low, std::min(max_per_server, pool.size()));
  const std::size_t count = low + Below(rng, high - low + 1);
  // A partial shuffle: the first |count| indexes are a uniform draw without repeats.
  std::vector<std::size_t> order(pool.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::vector<std::uint32_t> ids;
  ids.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The swap partner lies in [i, size - 1], so each step picks a new index from those not yet
    // taken.
    std::swap(order[i], order[i + Below(rng, order.size() - i)]);
    ids.push_back(pool[order[i]].id);
  }
  return ids;
}

void WorldNodes::SetServerNodeIds(std::uint32_t entry_id, NodeKind kind,
                                  std::vector<std::uint32_t> ids) {
  assigned[{kind, entry_id}] = std::move(ids);
}

std::vector<SimNode> WorldNodes::ServerNodes(const World& world, std::uint32_t entry_id,
                                             NodeKind kind) const {
  std::vector<SimNode> nodes;
  for (std::uint32_t id : ServerNodeIds(world, entry_id, kind)) {
    // Ids with no node in either pool are dropped.
    if (const SimNode* node = FindNode(id)) nodes.push_back(*node);
  }
  return nodes;
}

std::vector<NodeAddress> WorldNodes::ServerNodeAddresses(const World& world, std::uint32_t entry_id,
                                                         NodeKind kind) const {
  std::vector<NodeAddress> addresses;
  for (const SimNode& node : ServerNodes(world, entry_id, kind)) {
    addresses.push_back({node.address, node.id});
  }
  return addresses;
}

std::optional<Json::Value> WorldNodes::NodeResult(const World& world, std::uint32_t game_id,
                                                  std::uint32_t entry_id, NodeKind kind) const {
  const SimGame* game = world.FindGame(game_id);
  if (game == nullptr) return std::nullopt;
  auto entry = std::find_if(game->areas.begin(), game->areas.end(),
                            [&](const SimAreaEntry& e) { return e.id == entry_id; });
  if (entry == game->areas.end()) return std::nullopt;

  Json::Value result(Json::objectValue);
  result["id"] = entry->id;
  result["name"] = entry->name;
  const std::vector<SimNode> nodes = ServerNodes(world, entry_id, kind);
  // An exclusive answer carries only the entry's id, name and node array.
  if (kind == NodeKind::kExclusive) {
    Json::Value& list = result["node"] = Json::Value(Json::arrayValue);
    for (const SimNode& node : nodes) list.append(NodeJson(node, kind));
    return result;
  }
  result["is_all_server"] = entry->is_all_server;
  // For game 7 and entry 3 the ICMP target is 127.2.7.4.
  result["icmp"] = "127.2." + std::to_string(game_id % kHostsPerBlock) + "." +
                   std::to_string(entry_id % kHostsPerBlock + 1);
  // One entry in four still sends its group-2 nodes in the legacy "node" array.
  std::mt19937_64 rng = world.Stream("nodes/legacy/" + std::to_string(entry_id));
  // The legacy choice depends only on the entry id, so it stays the same on every call.
  const bool legacy = OneIn(rng, 4);
  Json::Value& old_list = result["node"] = Json::Value(Json::arrayValue);
  Json::Value& groups = result["node_new"] = Json::Value(Json::objectValue);
  const char* kGroupNames[] = {"one", "two", "three"};
  for (const char* name : kGroupNames) {
    // A legacy entry lacks "three" in "node_new" and sends its group-2 nodes in "node"; every
    // other entry leaves "node" an empty array.
    if (!(legacy && std::string(name) == "three")) groups[name] = Json::Value(Json::arrayValue);
  }
  for (const SimNode& node : nodes) {
    // A group outside 0 to 2, as a test might set, is clamped to the nearest valid group.
    const int group = std::clamp(node.group, 0, 2);
    if (group == 2 && legacy) {
      old_list.append(NodeJson(node, kind));
    } else {
      groups[kGroupNames[group]].append(NodeJson(node, kind));
    }
  }
  return result;
}

}  // namespace vanto::sim
