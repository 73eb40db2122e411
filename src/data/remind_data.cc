/*
 * Reads the enciphered remind list from config/remind.json into RemindEntry values and hands out
 * copies. Load builds the whole new list before taking the mutex, so a caller of Entries sees
 * either the old list or the new one, never one half built.
 */
#include "data/remind_data.h"

#include <json/json.h>

#include "common/app_paths.h"
#include "common/json_file.h"
#include "common/text.h"
#include "vanto_secrets.h"

namespace vanto::DataCenter {

void CRemindData::Load() {
  Json::Value root;
  ReadJsonFile(AppPaths::Get().Under("config/remind.json"), root, secrets::kConfigKey);
  std::vector<RemindEntry> entries;
  if (const Json::Value* processes = GetArray(root, "process")) {
    for (const Json::Value& process : *processes) {
      if (!process.isObject()) continue;
      RemindEntry entry;
      if (std::optional<std::string> name = GetString(process, "name")) {
        entry.name = Utf8ToUtf16(*name);
      }
      entry.check = GetBool(process, "check").value_or(false);
      entry.remind = GetBool(process, "remind").value_or(false);
      entries.push_back(std::move(entry));
    }
  }
  // Only the assignment is locked; reading and parsing the file stay outside the lock.
  std::lock_guard<std::mutex> lock(mutex_);
  entries_ = std::move(entries);
}

std::vector<RemindEntry> CRemindData::Entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

}  // namespace vanto::DataCenter
