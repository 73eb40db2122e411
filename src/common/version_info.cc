/*
 * Loads two version values from an enciphered JSON file and serves them under a mutex, with
 * Current giving both from one moment.
 */
#include "common/version_info.h"

#include <optional>

#include "common/app_paths.h"
#include "common/json_file.h"
#include "common/text.h"
#include "vanto_secrets.h"

namespace vanto {

void VersionInfo::Load() {
  Json::Value root;
  if (!ReadJsonFile(AppPaths::Get().Under("verinfo.json"), root, secrets::kConfigKey)) return;
  const std::optional<std::string> file_ver = GetString(root, "file_ver");
  const std::optional<bool> file_gray = GetBool(root, "file_gray");
  // Both members must parse before anything changes; the file is read outside the lock, which is
  // held only to swap in the new pair.
  if (!file_ver || !file_gray) return;
  Values values{Utf8ToUtf16(*file_ver), *file_gray};
  std::lock_guard<std::mutex> lock(mutex_);
  values_ = std::move(values);
}

std::u16string VersionInfo::FileVer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_.file_ver;
}

bool VersionInfo::FileGray() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_.file_gray;
}

VersionInfo::Values VersionInfo::Current() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_;
}

}  // namespace vanto
