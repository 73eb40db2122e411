/*
 * Keeps the most recent sign-in accounts in memory under mutex_ and mirrors them into the
 * enciphered history file. Load replaces the list from the file's "Phone" array. Remember reorders
 * the list and then calls Save, which rereads the whole file so its other members survive and
 * writes the current list back. Save reads the list through Accounts, so mutex_ is released before
 * any file work.
 */
#include "common/account_history.h"

#include <json/json.h>

#include "common/app_paths.h"
#include "common/json_file.h"
#include "common/text.h"
#include "vanto_secrets.h"

namespace vanto {
namespace {

constexpr const char* kHistoryFile = "config/history.json";
constexpr const char* kPhoneMember = "Phone";

std::string HistoryPath() { return AppPaths::Get().Under(kHistoryFile); }

}  // namespace

void AccountHistory::Load() {
  Json::Value root;
  // The read result is not checked: on failure root stays null, GetArray finds no array and the
  // list becomes empty.
  ReadJsonFile(HistoryPath(), root, secrets::kConfigKey);
  std::vector<std::u16string> accounts;
  if (const Json::Value* phones = GetArray(root, kPhoneMember)) {
    for (const Json::Value& phone : *phones) {
      if (phone.isString() && !phone.asString().empty()) {
        accounts.push_back(Utf8ToUtf16(phone.asString()));
      }
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  accounts_ = std::move(accounts);
}

void AccountHistory::Remember(const std::u16string& account) {
  if (account.empty()) return;
  std::lock_guard<std::mutex> save_lock(save_mutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::u16string> accounts{account};
    for (const std::u16string& old : accounts_) {
      // Example with kMaxAccounts 3 and list B, A, C: Remember(A) starts with A, adds B, skips the
      // old A, adds C, and gives A, B, C.
      if (accounts.size() == kMaxAccounts) break;
      if (old != account) accounts.push_back(old);
    }
    accounts_ = std::move(accounts);
  }
  Save();
}

std::vector<std::u16string> AccountHistory::Accounts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return accounts_;
}

bool AccountHistory::Save() {
  const std::string path = HistoryPath();
  Json::Value root;
  if (!ReadJsonFile(path, root, secrets::kConfigKey) || !root.isObject()) {
    root = Json::Value(Json::objectValue);
  }
  Json::Value phones(Json::arrayValue);
  for (const std::u16string& account : Accounts()) phones.append(Utf16ToUtf8(account));
  root[kPhoneMember] = phones;
  return WriteJsonFile(path, root, secrets::kConfigKey);
}

}  // namespace vanto
