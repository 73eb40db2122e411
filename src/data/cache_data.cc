/*
 * Keeps two files: a plain mirror, temp/cache, whose "Setting" object takes merged option values,
 * and the enciphered config/cache.json, which holds the "Netbar" record among other members. Each
 * write is a read-modify-write under its own mutex, so members other than the changed ones
 * survive. The netbar record is loaded into memory, changed there through UpdateNetbar and written
 * back only by SaveNetbar.
 */
#include "data/cache_data.h"

#include "common/app_paths.h"
#include "common/json_file.h"
#include "common/text.h"
#include "net/session.h"
#include "vanto_secrets.h"

namespace vanto::DataCenter {
namespace {

constexpr const char* kClientCacheFile = "config/cache.json";
constexpr const char* kNetbarMember = "Netbar";

}  // namespace

std::string CCacheData::Directory() const { return AppPaths::Get().Under("temp/"); }

std::string CCacheData::SettingMirrorPath() const { return Directory() + "cache"; }

bool CCacheData::UpdateSettingMirror(const Json::Value& setting) {
  const std::string path = SettingMirrorPath();
  std::lock_guard<std::mutex> lock(mutex_);
  Json::Value root;
  // An unreadable or non-object mirror starts over as an empty object, dropping whatever it held.
  if (!ReadJsonFile(path, root) || !root.isObject()) root = Json::Value(Json::objectValue);
  Json::Value& mirror = root["Setting"];
  if (!mirror.isObject()) mirror = Json::Value(Json::objectValue);
  // Members are copied one by one, so mirror members absent from the setting keep their old
  // values.
  for (const std::string& name : setting.getMemberNames()) mirror[name] = setting[name];
  return WriteJsonFile(path, root);
}

std::string CCacheData::ClientCachePath() const { return AppPaths::Get().Under(kClientCacheFile); }

Json::Value CCacheData::ReadClientCache() const {
  Json::Value root;
  if (!ReadJsonFile(ClientCachePath(), root, secrets::kConfigKey) || !root.isObject()) {
    // Missing, unreadable or non-object content reads as an empty object, so a later
    // UpdateClientCache writes only what its change adds.
    return Json::Value(Json::objectValue);
  }
  return root;
}

bool CCacheData::UpdateClientCache(const std::function<void(Json::Value& root)>& change) {
  const std::string path = ClientCachePath();
  std::lock_guard<std::mutex> lock(client_cache_mutex_);
  Json::Value root = ReadClientCache();
  change(root);
  // The mutex spans read, change and write, so two concurrent updates cannot overwrite each
  // other's members.
  return WriteJsonFile(path, root, secrets::kConfigKey);
}

void CCacheData::Load() {
  std::optional<NetbarRecord> record;
  const Json::Value root = ReadClientCache();
  if (const Json::Value* netbar = GetObject(root, kNetbarMember)) {
    record = NetbarRecordFromJson(*netbar);
  }
  // The session's netbar id is set even without a record, to the empty string, so any earlier id
  // is cleared.
  net::Session::Get().SetNetbarId(record ? record->id : std::string());
  std::lock_guard<std::mutex> lock(netbar_mutex_);
  netbar_ = std::move(record);
}

std::optional<NetbarRecord> CCacheData::Netbar() const {
  std::lock_guard<std::mutex> lock(netbar_mutex_);
  return netbar_;
}

bool CCacheData::UpdateNetbar(const std::function<void(NetbarRecord&)>& change) {
  std::lock_guard<std::mutex> lock(netbar_mutex_);
  // No record is created here; the change stays in memory until SaveNetbar writes it.
  if (!netbar_) return false;
  change(*netbar_);
  return true;
}

bool CCacheData::SaveNetbar() {
  // Taking a copy lets the file write run without holding netbar_mutex_.
  std::optional<NetbarRecord> record = Netbar();
  if (!record) return false;
  const Json::Value object = NetbarRecordToJson(*record);
  return UpdateClientCache([&](Json::Value& root) { root[kNetbarMember] = object; });
}

std::optional<NetbarRecord> NetbarRecordFromJson(const Json::Value& object) {
  std::optional<std::string> id = GetString(object, "Id");
  // A record needs a non-empty Id; the other members fall back to defaults, with Valid true when
  // absent.
  if (!id || id->empty()) return std::nullopt;
  NetbarRecord record;
  record.id = *id;
  record.key_valid = GetBool(object, "Valid").value_or(true);
  record.name = Utf8ToUtf16(GetString(object, "Name").value_or(""));
  record.cyber_name = Utf8ToUtf16(GetString(object, "CyberName").value_or(""));
  record.overdue_time = Utf8ToUtf16(GetString(object, "OverdueTime").value_or(""));
  record.reason = Utf8ToUtf16(GetString(object, "Reason").value_or(""));
  record.status = GetInt(object, "Status").value_or(0);
  record.bar_count = GetInt(object, "BarCount").value_or(0);
  return record;
}

Json::Value NetbarRecordToJson(const NetbarRecord& record) {
  Json::Value object(Json::objectValue);
  object["Id"] = record.id;
  object["Valid"] = record.key_valid;
  object["Name"] = Utf16ToUtf8(record.name);
  object["CyberName"] = Utf16ToUtf8(record.cyber_name);
  object["OverdueTime"] = Utf16ToUtf8(record.overdue_time);
  object["Reason"] = Utf16ToUtf8(record.reason);
  object["Status"] = record.status;
  object["BarCount"] = record.bar_count;
  return object;
}

}  // namespace vanto::DataCenter
