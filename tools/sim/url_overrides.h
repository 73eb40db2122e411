// The URL override file that points the kernel's service hosts at the simulator.
#ifndef VANTO_TOOLS_SIM_URL_OVERRIDES_H_
#define VANTO_TOOLS_SIM_URL_OVERRIDES_H_

#include <json/json.h>

#include <array>
#include <string>

namespace vanto::sim {

// The host keys a URL override file may redirect.
inline constexpr std::array<const char*, 21> kServiceHostKeys = {
    "NEW_LOGIN_HOST",     "NEW_GAME_HOST",       "NEW_GAME_HELP_HOST",   "FX_JS_HOST",
    "ANCHOR_HOST",        "ADMIN_API_HOST",      "SPEED_API_HOST",       "GAME_NODE_HOST",
    "DB_SERVER",          "WEAL_API_HOST",       "API_PRODUCT_HOST",     "PRODUCT_ACTIVITIES_HOST",
    "SENSORS_DATA_HOST",  "TM_QUEUE_UP_HOST",    "TM_QUEUE_UP_UDP_HOST", "FIND_IP_HOST",
    "PRE_DB_SERVER_HOST", "USER_OPERATION_HOST", "TICKET_MARLOWE_HOST",  "WB_OTHER_HOST",
    "COS_SCENE_HOST"};

// The one key whose value is a bare host name (no scheme, no port).
inline constexpr char kBareHostKey[] = "TM_QUEUE_UP_UDP_HOST";

// A flat object: every key mapped to `base_url` ("https://127.0.0.1:port"), the bare-host
// key to `host`.
Json::Value MakeUrlOverrides(const std::string& base_url, const std::string& host);

}  // namespace vanto::sim

#endif  // VANTO_TOOLS_SIM_URL_OVERRIDES_H_
