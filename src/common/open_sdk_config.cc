/*
 * Holds the configuration as one immutable, shared set of values. Defaults() fills it at
 * construction, and Load() lays the deciphered file over a copy of the current set, then swaps the
 * copy in under the mutex. Readers take a Snapshot() and read it without locking. GetHostTable()
 * maps api_host values into a HostTable through kHostSources, which is checked against the table's
 * names at compile time, then lets a URL file override them.
 */
#include "common/open_sdk_config.h"

#include <json/json.h>

#include <utility>

#include "common/app_paths.h"
#include "common/json_file.h"
#include "common/singleton.h"
#include "common/text.h"
#include "platform/platform.h"
#include "vanto_secrets.h"

namespace vanto {
namespace {

// String equality that can run at compile time, for the static_assert below; both texts must be
// null-terminated.
constexpr bool SameText(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// The configuration key behind each host-table entry.
constexpr std::array<ConfigKey, kHostKeyCount> kHostSources = {
    ConfigKey::NEW_LOGIN_HOST,
    ConfigKey::NEW_GAME_HOST,
    ConfigKey::NEW_GAME_HELP_HOST,
    ConfigKey::FX_JS_HOST,
    ConfigKey::ANCHOR_HOST,
    ConfigKey::ADMIN_API_HOST,
    ConfigKey::SPEED_API_HOST,
    ConfigKey::GAME_NODE_HOST,
    ConfigKey::DB_SERVER,
    ConfigKey::WEAL_API_HOST,
    ConfigKey::API_PRODUCT_HOST,
    ConfigKey::PRODUCT_ACTIVITIES_HOST,
    ConfigKey::SENSORS_DATA_HOST,
    ConfigKey::TM_QUEUE_UP_HOST,
    ConfigKey::TM_QUEUE_UP_UDP_HOST,
    ConfigKey::FIND_IP_HOST,
    ConfigKey::PRE_DB_SERVER_HOST,
    ConfigKey::USER_OPERATION_HOST,
    ConfigKey::TICKET_MARLOWE_HOST,
    ConfigKey::WB_OTHER_HOST,
    ConfigKey::COS_SCENE_HOST,
};

// Verifies that row i of kHostSources names the same key as kHostKeyNames[i] and belongs to
// api_host, so reordering either list fails the build.
constexpr bool HostSourcesMatchNames() {
  for (std::size_t i = 0; i < kHostKeyCount; ++i) {
    if (!SameText(EntryOf(kHostSources[i]).name, kHostKeyNames[i])) return false;
    if (!SameText(EntryOf(kHostSources[i]).section, "api_host")) return false;
  }
  return true;
}
static_assert(HostSourcesMatchNames(), "each host entry must come from its api_host key");

constexpr const char kConfigFileName[] = "opensdk.txt";

}  // namespace

// Readers get usable values before any Load() has run.
COpenSDKConfig::COpenSDKConfig() : values_(Defaults()) {}

COpenSDKConfig::~COpenSDKConfig() = default;

// Every key gets its row's default text, and app_type is set separately because the integer is
// also kept as a number, matching APP_TYPE's default "1".
std::shared_ptr<const COpenSDKConfig::Values> COpenSDKConfig::Defaults() {
  auto values = std::make_shared<Values>();
  for (const ConfigEntry& entry : kConfigEntries) {
    values->text[static_cast<std::size_t>(entry.key)] = entry.default_value;
  }
  values->app_type = kDefaultAppType;
  return values;
}

bool COpenSDKConfig::Load(const std::string& base_dir) {
  Json::Value root;
  if (!ReadJsonFile(base_dir + kConfigFileName, root, ConfigurationKey()) || !root.isObject()) {
    return false;
  }

  // Build the new set aside and publish it in one step: a second Vanto_Init may run
  // while workers read the values.
  auto next = std::make_shared<Values>(*Snapshot());
  // Because the current set is copied, a key absent from this file keeps what an earlier Load()
  // gave it, not its default.
  for (const char* section_name : kConfigSections) {
    const Json::Value* section = GetObject(root, section_name);
    if (section == nullptr) continue;
    for (const ConfigEntry& entry : kConfigEntries) {
      // A section takes only the keys whose row names it; a key placed under another section of
      // the file is ignored.
      if (!SameText(entry.section, section_name)) continue;
      const std::size_t index = static_cast<std::size_t>(entry.key);
      if (entry.type == ConfigValueType::kInteger) {
        if (std::optional<int> number = GetInt(*section, entry.name)) {
          // APP_TYPE is the only integer row, so the number fills both app_type and its decimal
          // text, e.g. 3 gives "3".
          next->app_type = *number;
          next->text[index] = std::to_string(*number);
        }
      } else if (std::optional<std::string> text = GetString(*section, entry.name)) {
        next->text[index] = std::move(*text);
      }
    }
  }
  // The set is made const before publishing, because readers may already hold it once it is
  // swapped in.
  std::shared_ptr<const Values> published = std::move(next);
  std::lock_guard<std::mutex> lock(mutex_);
  values_.swap(published);
  // The old set is released outside the lock (when |published| goes out of scope).
  return true;
}

std::shared_ptr<const COpenSDKConfig::Values> COpenSDKConfig::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_;
}

// The snapshot lives until the end of the full expression, so the string is copied out before the
// set can be released.
std::string COpenSDKConfig::Value(ConfigKey key) const { return (*Snapshot())[key]; }

std::u16string COpenSDKConfig::WideValue(ConfigKey key) const { return Utf8ToUtf16(Value(key)); }

int COpenSDKConfig::AppType() const { return Snapshot()->app_type; }

HostTable COpenSDKConfig::GetHostTable() const {
  const std::shared_ptr<const Values> values = Snapshot();
  HostTable table;
  // Index i is the HostKey. All hosts come from one snapshot, so a concurrent Load cannot mix two
  // sets.
  for (std::size_t i = 0; i < kHostKeyCount; ++i) {
    table.SetHost(static_cast<HostKey>(i), (*values)[kHostSources[i]]);
  }
  const std::string& url_file = (*values)[ConfigKey::CONFIG_FILE_NAME_URL];
  // The system-wide file is the operator's plain override; the one under config/ ships
  // with the client and is enciphered.
  if (!table.ApplyUrlFile(platform::Current().SystemOverrideDirectory() + url_file, false)) {
    table.ApplyUrlFile(AppPaths::Get().Under("config/" + url_file), true);
  }
  return table;
}

std::string_view COpenSDKConfig::ConfigurationKey() { return secrets::kConfigKey; }

// A linear, case-sensitive match on the file's member names.
std::optional<ConfigKey> COpenSDKConfig::FindKey(std::string_view name) {
  for (const ConfigEntry& entry : kConfigEntries) {
    if (name == entry.name) return entry.key;
  }
  return std::nullopt;
}

COpenSDKConfig& COpenSDKConfig::Get() { return TSingleton<COpenSDKConfig>::Instance(); }

}  // namespace vanto
