/*
 * Decides whether the machine is in a cafe by reading the enciphered environment file and checking
 * its markers in order. FilePath builds the file's location from the configuration, and Check
 * reads the file, stops at the first absolute marker path that exists, and logs the outcome either
 * way.
 */
#include "kernel/netbar_environment.h"

#include <json/json.h>

#include "common/app_paths.h"
#include "common/debug_log.h"
#include "common/file_util.h"
#include "common/json_file.h"
#include "common/open_sdk_config.h"
#include "vanto_secrets.h"

namespace vanto {
namespace {

constexpr const char* kLogSource = "kernel/User.cpp";

}  // namespace

std::string NetbarEnvironment::FilePath() {
  return AppPaths::Get().Under("config/" +
                               COpenSDKConfig::Get().Value(ConfigKey::CONFIG_NETBAR_ENVIRONMENT));
}

bool NetbarEnvironment::Check() {
  const std::string path = FilePath();
  Json::Value root;
  if (ReadJsonFile(path, root, secrets::kConfigKey)) {
    if (const Json::Value* markers = GetArray(root, "markers")) {
      for (const Json::Value& marker : *markers) {
        if (!marker.isString()) continue;
        const std::string place = marker.asString();
        // Entries that are empty or do not start with '/' are skipped, so a marker such as
        // "agent.conf" never counts even when that file exists.
        if (place.empty() || place.front() != '/') continue;
        if (FileExists(place)) {
          VLOG(kLogSource, kLogInfo, "login location success：%s", place.c_str());
          return true;
        }
      }
    }
  }
  VLOG(kLogSource, kLogError, "login location failed：%s", path.c_str());
  return false;
}

}  // namespace vanto
