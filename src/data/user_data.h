// The user data centre: the signed-in user's session record and the credentials kept
// in config/cache.json ("User") for the next automatic sign-in.
//
// The record is replaced whole by a sign-in or sign-out and refreshed in part by the
// heartbeat; readers get copies. The stored credentials are enciphered with this
// machine's user-data key (see common/credential_protection.h) and never logged.
#ifndef VANTO_DATA_USER_DATA_H_
#define VANTO_DATA_USER_DATA_H_

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "common/singleton.h"

namespace vanto::DataCenter {

// Signed-in kinds of the record.
inline constexpr int kNobodySignedIn = 0;
inline constexpr int kSignedInAccount = 1;

// A start of mobile time later than this (the texts sort as times) sets the flag.
inline constexpr char kLaterMobileStartAfter[] = "2022-03-01 00:00:00";

// Text limits of the record, in UTF-16 units.
inline constexpr std::size_t kShortTextUnits = 49;
inline constexpr std::size_t kHeadImageUrlUnits = 1023;
inline constexpr std::size_t kNoticeTitleUnits = 199;
inline constexpr std::size_t kNoticeTextUnits = 1023;
// The session token is at most this many bytes.
inline constexpr std::size_t kTokenBytes = 255;

struct UserRecord {
  int kind = kNobodySignedIn;
  std::string token;  // UTF-8, as the service sent it
  std::u16string user_account;
  std::u16string user_type;
  std::int64_t total_minutes = 0;
  std::int64_t no_ex_total_minutes = 0;
  std::int64_t vip_minutes = 0;
  int time_state = 0;  // 0 no time, 1 paused, 2 running
  int remain_num = 0;
  std::int64_t left_minutes = 0;
  int free_time = 0;
  int paid_count = 0;
  std::u16string expired_time;
  std::u16string vip_time;
  std::u16string nick_name;
  std::u16string user_id;
  std::u16string head_image_url;
  bool bound_to_messenger = false;
  bool later_mobile_start = false;
  // Refreshed by the heartbeat.
  int stop_pc_time = 0;
  int stop_time_source = 0;
  int is_disable = 0;
  std::u16string notice_title;
  std::u16string notice_text;
};

// How a replacement changed the signed-in user's id.
enum class UserIdChange { kNone, kSignedIn, kSwitched, kSignedOut };
UserIdChange CompareUserIds(const std::u16string& before, const std::u16string& after);

// The time state of the balances: 0 when both totals are 0 or less; otherwise 1 when
// the time is paused (|stop_pc_time| non-zero), else 2.
int TimeStateOf(std::int64_t total_minutes, std::int64_t no_ex_total_minutes, int stop_pc_time);

// The record a successful sign-in answer describes: the root's "token" and the members
// of its "data" object (missing or mistyped members stay 0 or empty), signed-in kind 1.
UserRecord UserRecordFromSignIn(const Json::Value& root);

// Applies the members of a heartbeat's "data" to |record| (members that are missing or
// of another type keep their values).
void ApplyHeartbeat(const Json::Value& data, UserRecord& record);

// The credentials kept for the next sign-in (all UTF-8).
struct StoredCredentials {
  std::string user_id;  // decimal digits only, or empty
  std::string token;
  std::string login_type;
};

class CUserData {
 public:
  // Vanto_Init: reads the credentials of config/cache.json's "User" object. A stored
  // id that does not decipher to decimal digits is taken as empty.
  void Load();

  UserRecord Record() const;
  bool IsSignedIn() const;
  // Replaces the record and tells how the user id changed.
  UserIdChange ReplaceRecord(UserRecord record);
  // Applies |change| to the record when the user |user_id| is still signed in; false
  // (nothing changed) when the record belongs to someone else or nobody.
  bool UpdateSignedInRecord(const std::u16string& user_id,
                            const std::function<void(UserRecord&)>& change);

  StoredCredentials Credentials() const;
  // Keeps |credentials| and writes them, enciphered, into config/cache.json (the file's
  // other members stay). False when the file could not be written; the held
  // credentials are changed all the same (the next save writes them again).
  bool SaveCredentials(const StoredCredentials& credentials);

  static CUserData& Get() { return TSingleton<CUserData>::Instance(); }

 private:
  mutable std::mutex mutex_;
  UserRecord record_;
  StoredCredentials credentials_;
  // One save at a time, so the file and the held credentials agree.
  std::mutex save_mutex_;
};

}  // namespace vanto::DataCenter

#endif  // VANTO_DATA_USER_DATA_H_
