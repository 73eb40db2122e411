// The endpoint and file-name configuration: every service base URL, the file names of
// the engine and its helpers, and a few identity strings. Built-in defaults, overridden
// at Vanto_Init from the enciphered opensdk.txt in the base directory.
//
// The key table below is plain data so the operator tool can print a template of the
// file without linking the kernel.
#ifndef VANTO_COMMON_OPEN_SDK_CONFIG_H_
#define VANTO_COMMON_OPEN_SDK_CONFIG_H_

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/host_table.h"

namespace vanto {

// Every key of opensdk.txt, in the file's section and key order. The names are the
// file's own member names.
enum class ConfigKey : int {
  // api_host
  NEW_LOGIN_HOST,
  NEW_GAME_HOST,
  NEW_GAME_HELP_HOST,
  FX_JS_HOST,
  ANCHOR_HOST,
  ADMIN_API_HOST,
  SPEED_API_HOST,
  GAME_NODE_HOST,
  DB_SERVER,
  DB_SERVER_BAK,
  DB_SERVER_BAK_IP,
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
  // module_dll
  PROC_FILE_NAME_CORE_DLL,
  PROC_FILE_NAME_DEBUG_DLL,
  // config_file
  CONFIG_FILE_NAME_FILTER,
  CONFIG_FILE_NAME_HTTP_PROXY,
  CONFIG_FILE_NAME_CONFIG,
  CONFIG_FILE_NAME_TS_THRESHOLD,
  CONFIG_NETBAR_ENVIRONMENT,
  CONFIG_IP_MASK_CONFIG,
  CONFIG_FILE_NAME_URL,
  DEBUG_LOG_FILE_NAME,
  // update_dir
  CONFIG_FILE_DIR_UPDATE_TMP,
  // other_config
  HTTP_REQUEST_HEADER_CUSTOMER_VALUE,
  CERT_FILE_NAME_VPN,
  FIRE_WALL_NAME,
  APP_TYPE,  // the one integer; Value() gives its decimal text
  WND_CLS_NAME_MSG_WND,
  // PEM bundle of extra trusted CA certificates for HTTPS (absolute, or relative to the
  // base directory); empty for the system's store alone. Private deployments use it.
  CA_BUNDLE_FILE,
  // core_config
  DRIVER_NAME_CONSOLE,
  CONFIG_FILE_NAME_CONSOLE_DRIVER,
  PROC_FILE_NAME_CONSOLE_X32_SYS,
  PROC_FILE_NAME_CONSOLE_X64_SYS,
  DRIVER_NAME_CONSOLE_NEW,
  PROC_FILE_NAME_CONSOLE_PROXY_INSTALL,
  PROC_FILE_NAME_CONSOLE_PROXY_EXE,
  PROC_FILE_NAME_CONSOLE_PROXY_NANE,
  PROC_FILE_NAME_NETFILTER_DLL,
  DRIVER_NAME_NETFILTER,
  DRIVER_NAME_NETFILTER_TDI,
  DRIVER_NETFILTER_SYS_DIRECTORY,
  PROC_FILE_NAME_HTTP_PROXY_EXE,
  PROC_FILE_NAME_HTTP_PROXY_NAME,
  PROC_FILE_NAME_WINTUN2SOCKS_DLL,
  PROC_FILE_NAME_WINTUN2SOCKS_EXE,
  WINTUN2SOCKS_DLL_NAME,
  VPN_NAME_WINTUN2SOCKS,
  VPN_NAME_IP_WINTUN2SOCKS,
  VPN_NAME_GATEWAY_WINTUN2SOCKS,
  VPN_NAME_IPMASK_WINTUN2SOCKS,
  DUMP_REPORT_PROJECT_NAME,
  DUMP_REPORT_HTTP_URL,
  OFFICIAL_HOST_ADDRESS,
};

inline constexpr std::size_t kConfigKeyCount =
    static_cast<std::size_t>(ConfigKey::OFFICIAL_HOST_ADDRESS) + 1;

enum class ConfigValueType { kString, kInteger };

struct ConfigEntry {
  ConfigKey key;
  const char* section;
  const char* name;
  const char* default_value;  // an integer key's default in decimal
  ConfigValueType type;
};

// The sections of opensdk.txt in the order they are read.
inline constexpr const char* kConfigSections[] = {"api_host",   "module_dll",   "config_file",
                                                  "update_dir", "other_config", "core_config"};

inline constexpr int kDefaultAppType = 1;

// One row per key, in ConfigKey order. Host defaults are base URLs without a trailing
// slash under the deployment's domain; the helper components' names are only handed to
// the engine.
inline constexpr ConfigEntry kConfigEntries[] = {
#define VANTO_S(section, key, value) \
  { ConfigKey::key, section, #key, value, ConfigValueType::kString }
    VANTO_S("api_host", NEW_LOGIN_HOST, "https://login.vanto.example"),
    VANTO_S("api_host", NEW_GAME_HOST, "https://game.vanto.example"),
    VANTO_S("api_host", NEW_GAME_HELP_HOST, "https://client.vanto.example"),
    VANTO_S("api_host", FX_JS_HOST, "https://fxjs.vanto.example"),
    VANTO_S("api_host", ANCHOR_HOST, "https://anchor.vanto.example"),
    VANTO_S("api_host", ADMIN_API_HOST, "https://admin-api.vanto.example"),
    VANTO_S("api_host", SPEED_API_HOST, "https://speed-ip.vanto.example"),
    VANTO_S("api_host", GAME_NODE_HOST, "https://node.vanto.example"),
    VANTO_S("api_host", DB_SERVER, "https://auth.vanto.example"),
    VANTO_S("api_host", DB_SERVER_BAK, "http://auth-bak.vanto.example:9001"),
    VANTO_S("api_host", DB_SERVER_BAK_IP, "http://192.0.2.10:9001"),
    VANTO_S("api_host", WEAL_API_HOST, "https://weal.vanto.example"),
    VANTO_S("api_host", API_PRODUCT_HOST, "https://product.vanto.example"),
    VANTO_S("api_host", PRODUCT_ACTIVITIES_HOST, "https://activities.vanto.example"),
    VANTO_S("api_host", SENSORS_DATA_HOST, "https://collect.vanto.example"),
    VANTO_S("api_host", TM_QUEUE_UP_HOST, "https://queue.vanto.example"),
    VANTO_S("api_host", TM_QUEUE_UP_UDP_HOST, "queue-udp.vanto.example"),
    VANTO_S("api_host", FIND_IP_HOST, "https://findip.vanto.example"),
    VANTO_S("api_host", PRE_DB_SERVER_HOST, "https://pre-auth.vanto.example"),
    VANTO_S("api_host", USER_OPERATION_HOST, "https://user-op.vanto.example"),
    VANTO_S("api_host", TICKET_MARLOWE_HOST, "https://ticket.vanto.example"),
    VANTO_S("api_host", WB_OTHER_HOST, "https://wb-other.vanto.example"),
    VANTO_S("api_host", COS_SCENE_HOST, "https://scene.vanto.example"),
    VANTO_S("module_dll", PROC_FILE_NAME_CORE_DLL, "libVantoCore.so"),
    VANTO_S("module_dll", PROC_FILE_NAME_DEBUG_DLL, "libVantoDebug.so"),
    VANTO_S("config_file", CONFIG_FILE_NAME_FILTER, "filter.txt"),
    VANTO_S("config_file", CONFIG_FILE_NAME_HTTP_PROXY, "httpproxy.txt"),
    VANTO_S("config_file", CONFIG_FILE_NAME_CONFIG, "config.json"),
    VANTO_S("config_file", CONFIG_FILE_NAME_TS_THRESHOLD, "threshold.json"),
    VANTO_S("config_file", CONFIG_NETBAR_ENVIRONMENT, "netbarenv.json"),
    VANTO_S("config_file", CONFIG_IP_MASK_CONFIG, "ipmask.json"),
    VANTO_S("config_file", CONFIG_FILE_NAME_URL, "vantourl.json"),
    VANTO_S("config_file", DEBUG_LOG_FILE_NAME, "vanto"),
    VANTO_S("update_dir", CONFIG_FILE_DIR_UPDATE_TMP, "vtupdate"),
    VANTO_S("other_config", HTTP_REQUEST_HEADER_CUSTOMER_VALUE, "vanto"),
    VANTO_S("other_config", CERT_FILE_NAME_VPN, "ca.cer"),
    VANTO_S("other_config", FIRE_WALL_NAME, "vanto"),
    {ConfigKey::APP_TYPE, "other_config", "APP_TYPE", "1", ConfigValueType::kInteger},
    VANTO_S("other_config", WND_CLS_NAME_MSG_WND, "VantoKernel_WndMsg"),
    VANTO_S("other_config", CA_BUNDLE_FILE, ""),
    VANTO_S("core_config", DRIVER_NAME_CONSOLE, "vanto_console"),
    // Relative to the base directory; the leading separator is the file's own convention.
    VANTO_S("core_config", CONFIG_FILE_NAME_CONSOLE_DRIVER, "/config/consoleconfig.txt"),
    VANTO_S("core_config", PROC_FILE_NAME_CONSOLE_X32_SYS, "driver/vanto_console_x32.sys"),
    VANTO_S("core_config", PROC_FILE_NAME_CONSOLE_X64_SYS, "driver/vanto_console_x64.sys"),
    VANTO_S("core_config", DRIVER_NAME_CONSOLE_NEW, "vanto_gateway"),
    VANTO_S("core_config", PROC_FILE_NAME_CONSOLE_PROXY_INSTALL, "driver/vanto_gateway.inf"),
    VANTO_S("core_config", PROC_FILE_NAME_CONSOLE_PROXY_EXE, "vanto_console_proxy"),
    VANTO_S("core_config", PROC_FILE_NAME_CONSOLE_PROXY_NANE, "vanto_console_proxy"),
    VANTO_S("core_config", PROC_FILE_NAME_NETFILTER_DLL, "libvanto_netfilter.so"),
    VANTO_S("core_config", DRIVER_NAME_NETFILTER, "vanto_netfilter"),
    VANTO_S("core_config", DRIVER_NAME_NETFILTER_TDI, "vanto_netfilter_tdi"),
    VANTO_S("core_config", DRIVER_NETFILTER_SYS_DIRECTORY, "driver/netfilter"),
    VANTO_S("core_config", PROC_FILE_NAME_HTTP_PROXY_EXE, "vanto_http_proxy"),
    VANTO_S("core_config", PROC_FILE_NAME_HTTP_PROXY_NAME, "vanto_http_proxy"),
    VANTO_S("core_config", PROC_FILE_NAME_WINTUN2SOCKS_DLL, "libvanto_tun2socks.so"),
    VANTO_S("core_config", PROC_FILE_NAME_WINTUN2SOCKS_EXE, "vanto_tun2socks"),
    VANTO_S("core_config", WINTUN2SOCKS_DLL_NAME, "wintun.dll"),
    VANTO_S("core_config", VPN_NAME_WINTUN2SOCKS, "VantoTun"),
    VANTO_S("core_config", VPN_NAME_IP_WINTUN2SOCKS, "10.4.4.1"),
    VANTO_S("core_config", VPN_NAME_GATEWAY_WINTUN2SOCKS, "10.4.4.1"),
    VANTO_S("core_config", VPN_NAME_IPMASK_WINTUN2SOCKS, "255.255.255.255"),
    VANTO_S("core_config", DUMP_REPORT_PROJECT_NAME, "VantoKernel"),
    VANTO_S("core_config", DUMP_REPORT_HTTP_URL,
            "http://crash.vanto.example/index.php/crashReport/uploadExternal"),
    VANTO_S("core_config", OFFICIAL_HOST_ADDRESS, "www.vanto.example"),
#undef VANTO_S
};

namespace config_detail {
constexpr bool EntriesFollowKeyOrder() {
  for (std::size_t i = 0; i < std::size(kConfigEntries); ++i) {
    if (static_cast<std::size_t>(kConfigEntries[i].key) != i) return false;
  }
  return std::size(kConfigEntries) == kConfigKeyCount;
}
}  // namespace config_detail
static_assert(config_detail::EntriesFollowKeyOrder(),
              "kConfigEntries must list every key in order");

// The row of |key|.
constexpr const ConfigEntry& EntryOf(ConfigKey key) {
  return kConfigEntries[static_cast<std::size_t>(key)];
}

class COpenSDKConfig {
 public:
  // One consistent set of values. A Load replaces the whole set, so a reader holding
  // one never sees a half-applied file.
  struct Values {
    std::array<std::string, kConfigKeyCount> text;  // APP_TYPE as decimal text
    int app_type = kDefaultAppType;

    const std::string& operator[](ConfigKey key) const {
      return text[static_cast<std::size_t>(key)];
    }
  };

  COpenSDKConfig();
  virtual ~COpenSDKConfig();
  COpenSDKConfig(const COpenSDKConfig&) = delete;
  COpenSDKConfig& operator=(const COpenSDKConfig&) = delete;

  // Overrides the current values from <base_dir>opensdk.txt (deciphered with the
  // configuration key). Sections and keys that are absent or of the wrong type keep
  // their current values. Returns whether the file was read; on failure nothing changes.
  bool Load(const std::string& base_dir);

  // The current values; cheap to take, valid for as long as the caller keeps it.
  std::shared_ptr<const Values> Snapshot() const;
  // One value as UTF-8 text.
  std::string Value(ConfigKey key) const;
  // One value as UTF-16 text, for the places that hand it to the system or the UI.
  std::u16string WideValue(ConfigKey key) const;
  int AppType() const;

  // A fresh host table for one request: the configured hosts, then the system-wide URL
  // file, or when that one is absent or unreadable the enciphered one under config/.
  HostTable GetHostTable() const;

  // The key that enciphers opensdk.txt and the URL file under config/.
  static std::string_view ConfigurationKey();
  // The key named |name| in the file, if any.
  static std::optional<ConfigKey> FindKey(std::string_view name);

  static COpenSDKConfig& Get();

 private:
  static std::shared_ptr<const Values> Defaults();

  mutable std::mutex mutex_;  // guards the pointer only; the values are immutable
  std::shared_ptr<const Values> values_;
};

}  // namespace vanto

#endif  // VANTO_COMMON_OPEN_SDK_CONFIG_H_
