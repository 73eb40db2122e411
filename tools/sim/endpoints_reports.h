// The analytics collectors, served with the account endpoints.
#ifndef VANTO_TOOLS_SIM_ENDPOINTS_REPORTS_H_
#define VANTO_TOOLS_SIM_ENDPOINTS_REPORTS_H_

#include <vector>

#include "sim/endpoint.h"

namespace vanto::sim {

// "/api/v1/data", "/api/v1/send/data_send", "/api/v1/send/start" and
// "/api/v1/send/vt_stop_speed_data": each keeps the body it receives in
// AccountsWorld::reports.
std::vector<Endpoint> ReportEndpoints();

}  // namespace vanto::sim

#endif  // VANTO_TOOLS_SIM_ENDPOINTS_REPORTS_H_
