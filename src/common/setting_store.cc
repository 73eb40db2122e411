/*
 * Keeps the user settings in memory and in config/setting.json, which is read and written with the
 * configuration key. Load() copies the older cache.json into place when the file is missing,
 * parses the "Setting" member and clears Mode4Enhance where the system lacks support. Each setter
 * changes the in-memory copy through Update() and then saves. The kFields table drives parsing,
 * comparison and saving through pointers to members. Whenever both locks are held, save_mutex_ is
 * taken before mutex_, which guards only the in-memory Settings.
 */
#include "common/setting_store.h"

#include <json/json.h>

#include <cstddef>

#include "common/app_paths.h"
#include "common/file_util.h"
#include "common/json_file.h"
#include "data/cache_data.h"
#include "vanto_secrets.h"

namespace vanto {
namespace {

constexpr const char* kSettingFile = "config/setting.json";
// Where settings lived before they had a file of their own.
constexpr const char* kOlderSettingFile = "config/cache.json";
// This is the root member that holds the settings; Save() keeps the root's other members as they
// were read.
constexpr const char* kSettingMember = "Setting";

// One member of "Setting": exactly one of |flag| and |number| is set.
struct Field {
  const char* member;
  bool Settings::*flag;
  int Settings::*number;
};

// File order. The first kMirroredFields are copied into the mirror file too.
constexpr Field kFields[] = {
    {"NotRemid", &Settings::not_remind, nullptr},
    {"TurnOffMin", &Settings::close_to_tray, nullptr},
    {"AutoRun", &Settings::auto_run, nullptr},
    {"CreateDesktopLink", &Settings::create_desktop_link, nullptr},
    {"ConsoleMode", nullptr, &Settings::console_mode},
    {"Mode4Enhance", nullptr, &Settings::mode4_enhance},
    {"UdpToTcp", nullptr, &Settings::udp_to_tcp},
    {"AutoZoom", &Settings::auto_zoom, nullptr},
    {"ZoomSize", nullptr, &Settings::zoom_size},
    {"FecShut", nullptr, &Settings::fec_shut},
    {"AutoFindGame", &Settings::auto_find_game, nullptr},
    {"StickyKey", &Settings::sticky_key, nullptr},
    {"WinKey", &Settings::win_key, nullptr},
};
// The first nine rows, NotRemid through ZoomSize, go into the mirror, so moving a row across this
// boundary changes what the mirror holds.
constexpr std::size_t kMirroredFields = 9;

// Starts from a default-constructed Settings, so a missing "Setting" object or a missing member
// keeps that field's default.
Settings ParseSettings(const Json::Value& root) {
  Settings settings;
  const Json::Value* object = GetObject(root, kSettingMember);
  if (object == nullptr) return settings;
  for (const Field& field : kFields) {
    if (field.flag != nullptr) {
      if (std::optional<bool> value = GetBool(*object, field.member)) settings.*field.flag = *value;
    } else if (std::optional<int> value = GetInt(*object, field.member)) {
      settings.*field.number = *value;
    }
  }
  return settings;
}

Json::Value FieldValue(const Settings& settings, const Field& field) {
  return field.flag != nullptr ? Json::Value(settings.*field.flag)
                               : Json::Value(settings.*field.number);
}

std::string SettingPath() { return AppPaths::Get().Under(kSettingFile); }

}  // namespace

// Only fields with a row in kFields are compared.
bool Settings::operator==(const Settings& other) const {
  for (const Field& field : kFields) {
    if (field.flag != nullptr ? this->*field.flag != other.*field.flag
                              : this->*field.number != other.*field.number) {
      return false;
    }
  }
  return true;
}

bool Mode4EnhanceSupported(const platform::OsFacts& facts) {
  return !facts.server_edition && (facts.major < 6 || (facts.major == 6 && facts.minor < 2));
}

// kFecShutNever keeps FEC; kFecShutAutomatic closes it only when the default route is not
// wireless; any other value closes it.
bool CloseFecDecision(int fec_shut, bool default_route_wireless) {
  if (fec_shut == kFecShutNever) return false;
  if (fec_shut == kFecShutAutomatic) return !default_route_wireless;
  return true;
}

// The first adapter carrying the default route decides; when no adapter carries it, the route
// counts as not wireless.
bool DefaultRouteIsWireless() {
  for (const platform::AdapterInfo& adapter : platform::Current().Adapters()) {
    if (adapter.carries_default_route) return adapter.wireless;
  }
  return false;
}

void SettingStore::Load() {
  // The lock is held across the migration write and the read, so a concurrent Save() cannot write
  // between them.
  std::lock_guard<std::mutex> save_lock(save_mutex_);  // the migration writes the file
  const std::string path = SettingPath();
  // The whole older file is copied, other members included; once that write succeeds, later loads
  // read setting.json directly.
  if (!FileExists(path)) {
    Json::Value older;
    if (ReadJsonFile(AppPaths::Get().Under(kOlderSettingFile), older, secrets::kConfigKey)) {
      WriteJsonFile(path, older, secrets::kConfigKey);
    }
  }
  Json::Value root;
  ReadJsonFile(path, root, secrets::kConfigKey);
  Settings settings = ParseSettings(root);
  // The flag is forced off where unsupported, so Mode4Enhance() reports false there whatever the
  // file says.
  if (!Mode4EnhanceSupported(platform::Current().GetOsFacts())) settings.mode4_enhance = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  settings_ = settings;
}

bool SettingStore::Save() {
  std::lock_guard<std::mutex> save_lock(save_mutex_);
  const std::string path = SettingPath();
  Json::Value root;
  // Building on the stored file keeps root and "Setting" members that kFields does not list. An
  // unreadable or non-object file starts from an empty object.
  if (!ReadJsonFile(path, root, secrets::kConfigKey) || !root.isObject()) {
    root = Json::Value(Json::objectValue);
  }
  Json::Value setting = root[kSettingMember];
  if (!setting.isObject()) setting = Json::Value(Json::objectValue);
  Settings settings = Snapshot();
  // Only the written value is masked; settings_ keeps whatever a setter stored.
  if (!Mode4EnhanceSupported(platform::Current().GetOsFacts())) settings.mode4_enhance = 0;
  Json::Value mirrored(Json::objectValue);
  for (std::size_t i = 0; i < std::size(kFields); ++i) {
    const Json::Value value = FieldValue(settings, kFields[i]);
    setting[kFields[i].member] = value;
    // Each value goes into both objects, so the mirror matches the first nine fields this save
    // writes.
    if (i < kMirroredFields) mirrored[kFields[i].member] = value;
  }
  root[kSettingMember] = setting;
  // The mirror is a convenience copy for the interface; its failure does not stop the
  // real file from being written.
  DataCenter::CCacheData::Get().UpdateSettingMirror(mirrored);
  // Only the file write's result is returned; the mirror update's outcome is not reported.
  return WriteJsonFile(path, root, secrets::kConfigKey);
}

Settings SettingStore::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_;
}

bool SettingStore::NotRemind() const { return Snapshot().not_remind; }
bool SettingStore::CloseToTray() const { return Snapshot().close_to_tray; }
bool SettingStore::AutoRun() const { return Snapshot().auto_run; }
bool SettingStore::CreateDesktopLink() const { return Snapshot().create_desktop_link; }
bool SettingStore::AutoZoom() const { return Snapshot().auto_zoom; }
// These integer fields read as on for any positive value, so a stored 2 also counts as on.
bool SettingStore::Mode4Enhance() const { return Snapshot().mode4_enhance > 0; }
bool SettingStore::UdpToTcp() const { return Snapshot().udp_to_tcp > 0; }
bool SettingStore::ConsoleOldMode() const { return Snapshot().console_mode > 0; }
int SettingStore::ZoomSize() const { return Snapshot().zoom_size; }
bool SettingStore::AutoFindGame() const { return Snapshot().auto_find_game; }
bool SettingStore::StickyKey() const { return Snapshot().sticky_key; }
bool SettingStore::WinKey() const { return Snapshot().win_key; }

// Only the automatic mode needs the adapter probe. The probe runs at most once per store, so a
// later change of default route is not seen.
bool SettingStore::CloseFecFlag() {
  const int mode = Snapshot().fec_shut;
  if (mode != kFecShutAutomatic) return CloseFecDecision(mode, false);
  std::call_once(wireless_once_, [this] { default_route_wireless_ = DefaultRouteIsWireless(); });
  return CloseFecDecision(mode, default_route_wireless_);
}

// The change is made under mutex_, and Save() runs after that lock is released. Save() takes
// save_mutex_ and its own snapshot, which keeps the lock order, and each setter's change reaches
// the file through some save.
template <typename Change>
void SettingStore::Update(Change&& change) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    change(settings_);
  }
  Save();
}

void SettingStore::SetNotRemind(bool value) {
  Update([value](Settings& s) { s.not_remind = value; });
}
void SettingStore::SetCloseToTray(bool value) {
  Update([value](Settings& s) { s.close_to_tray = value; });
}
void SettingStore::SetAutoRun(bool value) {
  Update([value](Settings& s) { s.auto_run = value; });
}
void SettingStore::SetCreateDesktopLink(bool value) {
  Update([value](Settings& s) { s.create_desktop_link = value; });
}
void SettingStore::SetAutoZoom(bool value) {
  Update([value](Settings& s) { s.auto_zoom = value; });
}
void SettingStore::SetMode4Enhance(bool value) {
  Update([value](Settings& s) { s.mode4_enhance = value ? 1 : 0; });
}
void SettingStore::SetUdpToTcp(bool value) {
  Update([value](Settings& s) { s.udp_to_tcp = value ? 1 : 0; });
}
void SettingStore::SetConsoleOldMode(bool value) {
  Update([value](Settings& s) { s.console_mode = value ? 1 : 0; });
}
void SettingStore::SetCloseFecFlag(bool value) {
  // A stored value is only ever Always or Never, so calling this replaces kFecShutAutomatic.
  Update([value](Settings& s) { s.fec_shut = value ? kFecShutAlways : kFecShutNever; });
}

}  // namespace vanto
