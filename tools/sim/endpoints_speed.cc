// The speed-test IP service: what the service itself measured between the relay machines
// serving an area and the game ("C段" figures), served from the world's node part.
//
// An entry names a machine ("node_name" is the machine id the node lists carry), so nodes
// that run on one machine share its figures; the figures are those of the machine's first
// node (lowest id). An area is every server entry of the game whose area name (the part of
// its packed name before '|') equals that of the entry |area_id| names; the answer covers
// the normal and the exclusive nodes those entries list. Every third machine's figures
// come as strings holding the numbers, as the real service sometimes sends them.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/endpoint.h"
#include "sim/simulator.h"

namespace vanto::sim {
namespace {

Reply Refused(const std::string& text) {
  Json::Value root(Json::objectValue);
  root["code"] = 0;
  root["msg"] = text;
  root["result"] = Json::Value(Json::arrayValue);
  return Reply::Json(root);
}

std::string AreaNameOf(const std::string& packed) { return packed.substr(0, packed.find('|')); }

// The machines of the area, each with the node whose figures it reports; empty when the
// game or the area is unknown.
std::map<std::string, SimNode> AreaMachines(const World& world, std::uint32_t game_id,
                                            std::uint32_t area_id) {
  std::map<std::string, SimNode> machines;
  const SimGame* game = world.FindGame(game_id);
  if (game == nullptr) return machines;
  auto named = std::find_if(game->areas.begin(), game->areas.end(),
                            [&](const SimAreaEntry& e) { return e.id == area_id; });
  if (named == game->areas.end()) return machines;
  const std::string area_name = AreaNameOf(named->name);
  for (const SimAreaEntry& entry : game->areas) {
    if (AreaNameOf(entry.name) != area_name) continue;
    for (NodeKind kind : {NodeKind::kNormal, NodeKind::kExclusive}) {
      for (const SimNode& node : world.nodes.ServerNodes(world, entry.id, kind)) {
        auto [it, inserted] = machines.emplace(node.machine_id, node);
        if (!inserted && node.id < it->second.id) it->second = node;
      }
    }
  }
  return machines;
}

// The machine number of "VT-12" / "VTX-12"; 0 when there is none.
std::uint64_t MachineNumber(const std::string& machine_id) {
  const std::size_t dash = machine_id.rfind('-');
  if (dash == std::string::npos) return 0;
  try {
    return std::stoull(machine_id.substr(dash + 1));
  } catch (...) {
    return 0;
  }
}

Json::Value EntryJson(const std::string& machine_id, const SimNode& node) {
  Json::Value o(Json::objectValue);
  o["node_name"] = machine_id;
  if (MachineNumber(machine_id) % 3 == 0) {
    o["delay"] = std::to_string(node.service_delay);
    o["packet"] = std::to_string(node.service_loss);
  } else {
    o["delay"] = node.service_delay;
    o["packet"] = node.service_loss;
  }
  return o;
}

Reply AreaFigures(const Call& call) {
  const Json::Value body = call.request.JsonBody();
  if (!body.isObject() || !body["game_id"].isUInt() || !body["area_id"].isUInt()) {
    return Refused("game_id and area_id are required");
  }
  const std::uint32_t game_id = body["game_id"].asUInt();
  const std::uint32_t area_id = body["area_id"].asUInt();
  const std::map<std::string, SimNode> machines =
      call.sim.WithWorld([&](World& world) { return AreaMachines(world, game_id, area_id); });
  if (machines.empty()) return Refused("区服不存在");
  Json::Value list(Json::arrayValue);
  for (const auto& [machine_id, node] : machines) list.append(EntryJson(machine_id, node));
  return Reply::Json(NodeEnvelope(std::move(list)));
}

// One machine of the area; the answer's "result" is the entry itself.
Reply NodeFigures(const Call& call) {
  const Json::Value body = call.request.JsonBody();
  if (!body.isObject() || !body["game_id"].isUInt() || !body["area_id"].isUInt() ||
      !body["node_name"].isString()) {
    return Refused("game_id, area_id and node_name are required");
  }
  const std::uint32_t game_id = body["game_id"].asUInt();
  const std::uint32_t area_id = body["area_id"].asUInt();
  const std::string machine_id = body["node_name"].asString();
  const std::map<std::string, SimNode> machines =
      call.sim.WithWorld([&](World& world) { return AreaMachines(world, game_id, area_id); });
  if (machines.empty()) return Refused("区服不存在");
  auto it = machines.find(machine_id);
  if (it == machines.end()) return Refused("节点不存在");
  return Reply::Json(NodeEnvelope(EntryJson(it->first, it->second)));
}

}  // namespace

std::vector<Endpoint> SpeedEndpoints() {
  return {
      {"POST", "/api/v1/vt_client/game_speed_ip", Envelope::kNode, AreaFigures},
      {"POST", "/api/v1/vt_client/game_speed_ip_node", Envelope::kNode, NodeFigures},
  };
}

}  // namespace vanto::sim
