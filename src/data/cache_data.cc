#include "data/cache_data.h"

#include "common/app_paths.h"
#include "common/json_file.h"

namespace vanto::DataCenter {

std::string CCacheData::Directory() const { return AppPaths::Get().Under("temp/"); }

std::string CCacheData::SettingMirrorPath() const { return Directory() + "cache"; }

bool CCacheData::UpdateSettingMirror(const Json::Value& setting) {
  const std::string path = SettingMirrorPath();
  std::lock_guard<std::mutex> lock(mutex_);
  Json::Value root;
  if (!ReadJsonFile(path, root) || !root.isObject()) root = Json::Value(Json::objectValue);
  Json::Value& mirror = root["Setting"];
  if (!mirror.isObject()) mirror = Json::Value(Json::objectValue);
  for (const std::string& name : setting.getMemberNames()) mirror[name] = setting[name];
  return WriteJsonFile(path, root);
}

}  // namespace vanto::DataCenter
