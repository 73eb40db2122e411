// The analytics service: four collectors that keep every body they receive (see
// AccountsWorld::reports) and answer as the service does.
#include "sim/endpoints_reports.h"

#include <string>

#include "sim/simulator.h"

namespace vanto::sim {
namespace {

Reply Collect(const Call& call) {
  SimReport report;
  report.path = call.request.path;
  report.body = call.request.body;
  report.json = call.request.JsonBody();
  call.sim.WithWorld([&](World& world) { world.accounts.reports.push_back(std::move(report)); });
  return Reply::Json(StandardEnvelope());
}

}  // namespace

std::vector<Endpoint> ReportEndpoints() {
  return {
      {"POST", "/api/v1/data", Envelope::kNone, Collect},
      {"POST", "/api/v1/send/data_send", Envelope::kNone, Collect},
      {"POST", "/api/v1/send/start", Envelope::kStandard, Collect},
      {"POST", "/api/v1/send/vt_stop_speed_data", Envelope::kNone, Collect},
  };
}

}  // namespace vanto::sim
