// The relay nodes of the simulated world: a pool of normal nodes and a pool of
// exclusive-IP nodes, generated from the seed, and which of them the node service lists
// for each server entry of a game (drawn from the seed per entry, so servers share
// nodes). Every node has its own loopback address (normal 127.0.x.y, exclusive
// 127.1.x.y) and an echo profile, so a test can start a UdpEchoResponder per node and
// the speed tests meet a ground truth.
//
//   std::vector<sim::NodeAddress> nodes = sim.WithWorld([&](sim::World& w) {
//     return w.nodes.ServerNodeAddresses(w, game_id, server_entry_id, sim::NodeKind::kNormal);
//   });
//   for (auto& n : nodes) responders.emplace_back(... n.address ...
//   w.nodes.FindNode(n.node_id)->echo);
#ifndef VANTO_TOOLS_SIM_WORLD_NODES_H_
#define VANTO_TOOLS_SIM_WORLD_NODES_H_

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/udp_echo.h"

namespace vanto::sim {

struct World;

enum class NodeKind { kNormal, kExclusive };

struct SimNode {
  std::uint32_t id = 0;    // normal from 1001 up, exclusive from 1000001 up
  std::string machine_id;  // "MachineId"; a few nodes share one machine
  std::string name;        // "node_name"
  std::string address;     // "node_ip": a loopback address of its own
  int group = 0;           // 0 listed under "one", 1 under "two", 2 under "three" / "node"
  int num = 0;             // "node_num": the load figure (1000 and more: overloaded)
  int type = 1;            // "node_type": 1 to 4 game nodes, 5 and 6 other kinds
  int service_delay = 0;   // ms the service reports between the node and a game
  int service_loss = 0;    // the loss the service reports
  UdpEchoProfile echo;     // how the node's echo responder should behave
};

// A node's address and id, for starting echo responders.
struct NodeAddress {
  std::string address;
  std::uint32_t node_id = 0;
};

struct WorldNodes {
  std::size_t normal_count = 120;
  std::size_t exclusive_count = 40;
  std::size_t min_per_server = 6;  // nodes the service lists per entry and kind
  std::size_t max_per_server = 24;

  std::vector<SimNode> normal;     // ordered by id
  std::vector<SimNode> exclusive;  // ordered by id
  // Lists set by tests, by (kind, entry id); every other entry draws its list.
  std::map<std::pair<NodeKind, std::uint32_t>, std::vector<std::uint32_t>> assigned;

  // Rebuilds both pools from the world's seed (the assigned lists are cleared).
  void Generate(const World& world);

  SimNode* FindNode(std::uint32_t id);
  const SimNode* FindNode(std::uint32_t id) const;

  // The node ids the service lists for a server entry (the "id" of an entry of the
  // game's server list, which the client sends as "server_id"), in listing order.
  std::vector<std::uint32_t> ServerNodeIds(const World& world, std::uint32_t entry_id,
                                           NodeKind kind) const;
  void SetServerNodeIds(std::uint32_t entry_id, NodeKind kind, std::vector<std::uint32_t> ids);
  std::vector<SimNode> ServerNodes(const World& world, std::uint32_t entry_id, NodeKind kind) const;
  std::vector<NodeAddress> ServerNodeAddresses(const World& world, std::uint32_t entry_id,
                                               NodeKind kind) const;

  // The "result" of "/api/v1/node/server_to_node" (kNormal) or ".../server_vir_node"
  // (kExclusive) for the game's entry; nullopt when the game has no such entry.
  std::optional<Json::Value> NodeResult(const World& world, std::uint32_t game_id,
                                        std::uint32_t entry_id, NodeKind kind) const;
};

}  // namespace vanto::sim

#endif  // VANTO_TOOLS_SIM_WORLD_NODES_H_
