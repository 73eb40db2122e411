// The service hosts one web request forms its URLs from. Each request builds its own
// table (COpenSDKConfig::GetHostTable), so tables are never shared between threads.
#ifndef VANTO_COMMON_HOST_TABLE_H_
#define VANTO_COMMON_HOST_TABLE_H_

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vanto {

// The hosts a URL file may redirect, in the order of the configuration's api_host
// section. The names are the files' member names.
enum class HostKey : int {
  NEW_LOGIN_HOST,
  NEW_GAME_HOST,
  NEW_GAME_HELP_HOST,
  FX_JS_HOST,
  ANCHOR_HOST,
  ADMIN_API_HOST,
  SPEED_API_HOST,
  GAME_NODE_HOST,
  DB_SERVER,
  WEAL_API_HOST,
  API_PRODUCT_HOST,
  PRODUCT_ACTIVITIES_HOST,
  SENSORS_DATA_HOST,
  TM_QUEUE_UP_HOST,
  TM_QUEUE_UP_UDP_HOST,
  FIND_IP_HOST,
  PRE_DB_SERVER_HOST,
  USER_OPERATION_HOST,
  TICKET_MARLOWE_HOST,
  WB_OTHER_HOST,
  COS_SCENE_HOST,
};

inline constexpr std::size_t kHostKeyCount = static_cast<std::size_t>(HostKey::COS_SCENE_HOST) + 1;

inline constexpr const char* kHostKeyNames[kHostKeyCount] = {
    "NEW_LOGIN_HOST",     "NEW_GAME_HOST",       "NEW_GAME_HELP_HOST",   "FX_JS_HOST",
    "ANCHOR_HOST",        "ADMIN_API_HOST",      "SPEED_API_HOST",       "GAME_NODE_HOST",
    "DB_SERVER",          "WEAL_API_HOST",       "API_PRODUCT_HOST",     "PRODUCT_ACTIVITIES_HOST",
    "SENSORS_DATA_HOST",  "TM_QUEUE_UP_HOST",    "TM_QUEUE_UP_UDP_HOST", "FIND_IP_HOST",
    "PRE_DB_SERVER_HOST", "USER_OPERATION_HOST", "TICKET_MARLOWE_HOST",  "WB_OTHER_HOST",
    "COS_SCENE_HOST"};

class HostTable {
 public:
  // Every entry empty.
  HostTable() = default;

  const std::string& Host(HostKey key) const { return hosts_[static_cast<std::size_t>(key)]; }
  void SetHost(HostKey key, std::string host) {
    hosts_[static_cast<std::size_t>(key)] = std::move(host);
  }
  // The host named |key_name| ("DB_SERVER" ...); nothing for a name outside the table.
  std::optional<std::string> Find(std::string_view key_name) const;

  // Overrides entries from the URL file |path|: a flat JSON object whose string members
  // named like the table's keys replace their entries (an empty string included);
  // members of other types, null members and unknown members are ignored. An
  // |enciphered| file is deciphered with the configuration key first. Returns whether
  // the file was read and parsed.
  bool ApplyUrlFile(const std::string& path, bool enciphered);

  static const char* KeyName(HostKey key) { return kHostKeyNames[static_cast<std::size_t>(key)]; }
  static std::optional<HostKey> FindKey(std::string_view key_name);

 private:
  std::array<std::string, kHostKeyCount> hosts_;
};

}  // namespace vanto

#endif  // VANTO_COMMON_HOST_TABLE_H_
