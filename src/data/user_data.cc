/*
 * Turns the service's sign-in and heartbeat answers into a UserRecord, and keeps that record and
 * the stored sign-in credentials behind one mutex. UserRecordFromSignIn builds a fresh record that
 * ReplaceRecord swaps in whole. ApplyHeartbeat edits a record in place and leaves absent members
 * as they were. UpdateSignedInRecord applies an edit only while the same user id is signed in.
 * Load deciphers the credentials from the client cache's "User" object, and SaveCredentials
 * enciphers them and writes them back under a separate save mutex, which it takes before the
 * record mutex.
 */
#include "data/user_data.h"

#include <utility>

#include "common/credential_protection.h"
#include "common/json_file.h"
#include "common/text.h"
#include "data/cache_data.h"

namespace vanto::DataCenter {
namespace {

constexpr const char* kUserMember = "User";

// Reads a string member, converts it from UTF-8 and cuts it to |units| UTF-16 units; a missing or
// non-string member gives empty text. For example, a 60-unit nick name under kShortTextUnits keeps
// its first 49 units.
std::u16string TextOf(const Json::Value& object, const char* name, std::size_t units) {
  std::u16string text = Utf8ToUtf16(GetString(object, name).value_or(""));
  if (text.size() > units) text.resize(units);
  return text;
}

// Integers of the answers may arrive as any JSON number that fits.
std::optional<std::int64_t> Int64Of(const Json::Value& object, const char* name) {
  // Under JsonCpp a whole-valued double such as 12.0 also passes isInt64. A value of 12.5, a
  // string or a number beyond the int64 range gives nullopt, so the caller's default or old value
  // stays.
  const Json::Value* member = FindMember(object, name);
  if (member == nullptr || !member->isInt64()) return std::nullopt;
  return member->asInt64();
}

std::optional<int> IntOf(const Json::Value& object, const char* name) {
  const Json::Value* member = FindMember(object, name);
  if (member == nullptr || !member->isInt()) return std::nullopt;
  return member->asInt();
}

// A flag sent as a boolean or as a number.
bool FlagOf(const Json::Value& object, const char* name) {
  // Any non-zero integral number counts as set, so 2 and -1 are true; a string such as "1", null
  // or a fraction like 0.5 gives false.
  const Json::Value* member = FindMember(object, name);
  if (member == nullptr) return false;
  if (member->isBool()) return member->asBool();
  if (member->isIntegral()) return member->asInt64() != 0;
  return false;
}

bool LaterMobileStart(const Json::Value& object) {
  // The texts compare character by character, which orders them correctly only when they share the
  // same zero-padded layout. A text one second after kLaterMobileStartAfter sets the flag, an
  // equal text does not, and a missing member gives false.
  std::optional<std::string> start = GetString(object, "start_mobile_time_com");
  return start && *start > kLaterMobileStartAfter;
}

}  // namespace

UserIdChange CompareUserIds(const std::u16string& before, const std::u16string& after) {
  // Examples: empty then "123" is kSignedIn, "123" then empty is kSignedOut, "123" then "456" is
  // kSwitched, and equal ids, both empty included, are kNone.
  if (before == after) return UserIdChange::kNone;
  if (before.empty()) return UserIdChange::kSignedIn;
  if (after.empty()) return UserIdChange::kSignedOut;
  return UserIdChange::kSwitched;
}

int TimeStateOf(std::int64_t total_minutes, std::int64_t no_ex_total_minutes, int stop_pc_time) {
  // Example: totals 0 and 30 with stop_pc_time 0 give 2; totals -5 and 0 give 0 whatever
  // stop_pc_time holds.
  if (total_minutes <= 0 && no_ex_total_minutes <= 0) return 0;
  return stop_pc_time != 0 ? 1 : 2;
}

UserRecord UserRecordFromSignIn(const Json::Value& root) {
  UserRecord record;
  record.kind = kSignedInAccount;
  record.token = GetString(root, "token").value_or("");
  // A missing or non-object "data" is read as this empty object, so every lookup below runs
  // unchanged and returns its default.
  static const Json::Value& kNone = *new Json::Value(Json::objectValue);  // never destroyed
  const Json::Value* found = GetObject(root, "data");
  const Json::Value& data = found != nullptr ? *found : kNone;
  record.user_account = TextOf(data, "user_account", kShortTextUnits);
  record.user_type = TextOf(data, "user_type", kShortTextUnits);
  record.total_minutes = Int64Of(data, "total_minutes").value_or(0);
  record.no_ex_total_minutes = Int64Of(data, "no_ex_total_minutes").value_or(0);
  record.vip_minutes = Int64Of(data, "pc_vip").value_or(0);
  record.stop_pc_time = IntOf(data, "stop_pc_time").value_or(0);
  record.time_state =
      TimeStateOf(record.total_minutes, record.no_ex_total_minutes, record.stop_pc_time);
  record.remain_num = IntOf(data, "remain_num").value_or(0);
  record.left_minutes = Int64Of(data, "left_minute").value_or(0);
  record.free_time = IntOf(data, "free_time").value_or(0);
  record.paid_count = IntOf(data, "paid_count").value_or(0);
  record.expired_time = TextOf(data, "expired_pc_time", kShortTextUnits);
  record.vip_time = TextOf(data, "pc_vip_time", kShortTextUnits);
  record.nick_name = TextOf(data, "nick_name", kShortTextUnits);
  record.user_id = TextOf(data, "user_id", kShortTextUnits);
  record.head_image_url = TextOf(data, "head_image_url", kHeadImageUrlUnits);
  record.bound_to_messenger = FlagOf(data, "is_bind_wx");
  record.later_mobile_start = LaterMobileStart(data);
  return record;
}

void ApplyHeartbeat(const Json::Value& data, UserRecord& record) {
  auto set64 = [&](const char* name, std::int64_t& field) {
    if (auto value = Int64Of(data, name)) field = *value;
  };
  auto set32 = [&](const char* name, int& field) {
    if (auto value = IntOf(data, name)) field = *value;
  };
  // The string check comes first because TextOf alone would turn a missing member into empty text
  // and wipe the field.
  auto set_text = [&](const char* name, std::u16string& field, std::size_t units) {
    if (GetString(data, name)) field = TextOf(data, name, units);
  };
  set64("total_minutes", record.total_minutes);
  set64("no_ex_total_minutes", record.no_ex_total_minutes);
  set64("pc_vip", record.vip_minutes);
  set64("left_minute", record.left_minutes);
  set32("remain_num", record.remain_num);
  set32("stop_pc_time", record.stop_pc_time);
  set32("stop_time_source", record.stop_time_source);
  set32("is_disable", record.is_disable);
  set_text("expired_pc_time", record.expired_time, kShortTextUnits);
  set_text("pc_vip_time", record.vip_time, kShortTextUnits);
  // Unlike the members around it, this flag is written on every heartbeat, so an answer without
  // start_mobile_time_com clears it.
  record.later_mobile_start = LaterMobileStart(data);
  set_text("title", record.notice_title, kNoticeTitleUnits);
  set_text("context", record.notice_text, kNoticeTextUnits);
  // Recomputed last, after the totals and stop_pc_time above may have changed. Sign-in fields such
  // as nick_name, free_time and paid_count are left alone.
  record.time_state =
      TimeStateOf(record.total_minutes, record.no_ex_total_minutes, record.stop_pc_time);
}

void CUserData::Load() {
  const Json::Value root = CCacheData::Get().ReadClientCache();
  StoredCredentials credentials;
  if (const Json::Value* user = GetObject(root, kUserMember)) {
    CredentialProtection& protection = CredentialProtection::Get();
    const std::string key =
        protection.KeyForStoredMachineCode(GetString(*user, "MachineCode").value_or(""));
    credentials.user_id =
        CredentialProtection::UnprotectId(GetString(*user, "Id").value_or(""), key);
    credentials.token =
        CredentialProtection::Unprotect(GetString(*user, "Token").value_or(""), key);
    credentials.login_type = GetString(*user, "LoginType").value_or("");
  }
  std::lock_guard<std::mutex> lock(mutex_);
  credentials_ = std::move(credentials);
}

UserRecord CUserData::Record() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return record_;
}

bool CUserData::IsSignedIn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return record_.kind != kNobodySignedIn;
}

UserIdChange CUserData::ReplaceRecord(UserRecord record) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The id change is judged under the same lock as the swap. If two replacements race, each
  // reports the change against the record it actually replaced.
  const UserIdChange change = CompareUserIds(record_.user_id, record.user_id);
  std::swap(record_, record);  // the old record is released after the lock
  return change;
}

bool CUserData::UpdateSignedInRecord(const std::u16string& user_id,
                                     const std::function<void(UserRecord&)>& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (record_.kind == kNobodySignedIn || record_.user_id != user_id) return false;
  // |change| runs with mutex_ held, so it must not call back into CUserData; std::mutex is not
  // recursive.
  change(record_);
  return true;
}

StoredCredentials CUserData::Credentials() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return credentials_;
}

bool CUserData::SaveCredentials(const StoredCredentials& credentials) {
  // Lock order is save_mutex_ then mutex_. mutex_ is held only for the assignment, so readers are
  // not blocked while the cache file is written.
  std::lock_guard<std::mutex> save_lock(save_mutex_);
  CredentialProtection& protection = CredentialProtection::Get();
  Json::Value user(Json::objectValue);
  // Empty values stay empty text, so a cleared record reads back as "nobody".
  user["Id"] =
      credentials.user_id.empty() ? std::string() : protection.Protect(credentials.user_id);
  user["Token"] = credentials.token.empty() ? std::string() : protection.Protect(credentials.token);
  user["LoginType"] = credentials.login_type;
  user["MachineCode"] = protection.UserDataKey();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    credentials_ = credentials;
  }
  return CCacheData::Get().UpdateClientCache([&](Json::Value& root) { root[kUserMember] = user; });
}

}  // namespace vanto::DataCenter
