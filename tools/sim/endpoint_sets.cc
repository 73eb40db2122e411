// The endpoint sets every simulator starts with. A feature adds its set here.
#include "sim/endpoint.h"

namespace vanto::sim {

std::vector<Endpoint> AllEndpoints() {
  std::vector<Endpoint> all;
  for (auto* set : {&HelperEndpoints, &TimeEndpoints, &CatalogueEndpoints, &EntitlementEndpoints,
                    &NodeEndpoints,
                    &AccountEndpoints,
                    &SpeedEndpoints}) {
    for (auto& endpoint : set()) all.push_back(std::move(endpoint));
  }
  return all;
}

}  // namespace vanto::sim
