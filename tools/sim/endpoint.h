// Endpoints as data: method, path, envelope family and a small handler. Each feature keeps
// its endpoints in a file of its own (endpoints_<feature>.cc) and lists its set in
// endpoint_sets.cc.
#ifndef VANTO_TOOLS_SIM_ENDPOINT_H_
#define VANTO_TOOLS_SIM_ENDPOINT_H_

#include <functional>
#include <string>
#include <vector>

#include "sim/envelope.h"
#include "sim/request_log.h"

namespace vanto::sim {

class Simulator;

// What a handler sees of one call.
struct Call {
  const RecordedRequest& request;
  // For prefix routes ("/sim/file/*"): the path after the prefix; empty otherwise.
  std::string tail;
  Simulator& sim;
};

using Handler = std::function<Reply(const Call&)>;

struct Endpoint {
  std::string method;  // "GET", "POST", ... (a GET route also answers HEAD)
  // Exact path, or a prefix when it ends in '*' ("/sim/file/*").
  std::string path;
  Envelope envelope = Envelope::kNone;
  Handler handler;
};

// The sets compiled into the simulator, in registration order.
std::vector<Endpoint> HelperEndpoints();     // /sim/... test helpers
std::vector<Endpoint> TimeEndpoints();       // /api/v1/game/time
std::vector<Endpoint> CatalogueEndpoints();  // game list, default list, search, detail
std::vector<Endpoint> EntitlementEndpoints();  // exclusive IP, products, coupons, redeem, my games
std::vector<Endpoint> NodeEndpoints();         // server_to_node, server_vir_node
std::vector<Endpoint> AccountEndpoints();      // sign-in, heartbeat, phone, cafes, analytics
std::vector<Endpoint> SpeedEndpoints();        // game_speed_ip, game_speed_ip_node
std::vector<Endpoint> AllEndpoints();

}  // namespace vanto::sim

#endif  // VANTO_TOOLS_SIM_ENDPOINT_H_
