// The server clock the client reads at start-up to learn its offset.
#include "sim/endpoint.h"
#include "sim/simulator.h"

namespace vanto::sim {
namespace {

Reply GameTime(const Call& call) {
  Json::Value root = StandardEnvelope();
  std::int64_t now = call.sim.ServerTime();
  root["time"] = now > 0 ? Json::Value(Json::UInt64(now)) : Json::Value(Json::Int64(now));
  return Reply::Json(root);
}

}  // namespace

std::vector<Endpoint> TimeEndpoints() {
  return {
      {"GET", "/api/v1/game/time", Envelope::kStandard, GameTime},
  };
}

}  // namespace vanto::sim
