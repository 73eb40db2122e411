// The node service: the normal and the exclusive-IP node lists of a game server entry,
// served from the world's node part.
#include <string>

#include "sim/endpoint.h"
#include "sim/simulator.h"

namespace vanto::sim {
namespace {

// Beside the envelope the service names the client's address as it sees it.
constexpr char kClientAddress[] = "127.0.0.1";

Reply Refused(const std::string& text) {
  Json::Value root(Json::objectValue);
  root["code"] = 0;
  root["msg"] = text;
  root["result"] = Json::Value(Json::objectValue);
  root["ip"] = kClientAddress;
  return Reply::Json(root);
}

Reply NodeList(const Call& call, NodeKind kind) {
  const Json::Value body = call.request.JsonBody();
  if (!body.isObject() || !body["game_id"].isUInt() || !body["server_id"].isUInt()) {
    return Refused("game_id and server_id are required");
  }
  const std::uint32_t game_id = body["game_id"].asUInt();
  const std::uint32_t server_id = body["server_id"].asUInt();
  std::optional<Json::Value> result = call.sim.WithWorld(
      [&](World& world) { return world.nodes.NodeResult(world, game_id, server_id, kind); });
  if (!result) return Refused("区服不存在");
  Json::Value root = NodeEnvelope(std::move(*result));
  root["ip"] = kClientAddress;
  return Reply::Json(root);
}

}  // namespace

std::vector<Endpoint> NodeEndpoints() {
  return {
      {"POST", "/api/v1/node/server_to_node", Envelope::kNode,
       [](const Call& call) { return NodeList(call, NodeKind::kNormal); }},
      {"POST", "/api/v1/node/server_vir_node", Envelope::kNode,
       [](const Call& call) { return NodeList(call, NodeKind::kExclusive); }},
  };
}

}  // namespace vanto::sim
