// The game catalogue: the category tree with every game, the home-page list, the search
// by name and one game's detail, all served from the world.
#include <string>

#include "sim/endpoint.h"
#include "sim/simulator.h"

namespace vanto::sim {
namespace {

// What the service answers for a request it cannot serve.
Reply Refused(int code, const std::string& text) {
  Json::Value root = StandardEnvelope();
  root["code"] = code;
  root["success"] = false;
  root["errmsg"] = text;
  root["info"] = text;
  return Reply::Json(root);
}

Reply FullList(const Call& call) {
  Json::Value data = call.sim.WithWorld([](World& world) { return world.FullListData(); });
  return Reply::Json(StandardEnvelope(std::move(data)));
}

Reply DefaultList(const Call& call) {
  Json::Value data = call.sim.WithWorld([](World& world) { return world.DefaultListData(); });
  return Reply::Json(StandardEnvelope(std::move(data)));
}

Reply Search(const Call& call) {
  const Json::Value body = call.request.JsonBody();
  if (!body.isObject() || !body["name"].isString()) return Refused(400, "name is required");
  const std::string name = body["name"].asString();
  Json::Value data = call.sim.WithWorld([&](World& world) { return world.SearchData(name); });
  return Reply::Json(StandardEnvelope(std::move(data)));
}

Reply Detail(const Call& call) {
  const Json::Value body = call.request.JsonBody();
  if (!body.isObject() || !body["id"].isUInt()) return Refused(400, "id is required");
  const std::uint32_t id = body["id"].asUInt();
  Json::Value data = call.sim.WithWorld([&](World& world) { return world.DetailData(id); });
  if (data.isNull()) return Refused(404, "游戏不存在");
  return Reply::Json(StandardEnvelope(std::move(data)));
}

}  // namespace

std::vector<Endpoint> CatalogueEndpoints() {
  return {
      {"POST", "/api/v1/game/client/list", Envelope::kStandard, FullList},
      {"POST", "/api/v1/game/vt_default_list", Envelope::kStandard, DefaultList},
      {"POST", "/api/v1/game/client/vt_game_by_name", Envelope::kStandard, Search},
      {"POST", "/api/v1/game/vt_new_detail", Envelope::kStandard, Detail},
  };
}

}  // namespace vanto::sim
