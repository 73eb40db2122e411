// Accounts in the simulated world: the users who can sign in, their sessions (tokens),
// the internet cafes, the SMS codes sent, what the heartbeat answers, and the reports the
// analytics service received.
//
// Generate() gives every world the same starting cast (see kAccountCredential ...), so
// tests can name them; tests change them afterwards through Simulator::WithWorld.
#ifndef VANTO_TOOLS_SIM_WORLD_ACCOUNTS_H_
#define VANTO_TOOLS_SIM_WORLD_ACCOUNTS_H_

#include <json/json.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vanto::sim {

struct World;

// The generated cast.
inline constexpr char kAccountCredential[] = "cred-10001";    // signs in as user 10001
inline constexpr char kRefusedCredential[] = "cred-10003";    // a frozen account
inline constexpr char kExpiredToken[] = "tok-expired-10001";  // a session that has ended
inline constexpr char kCafeKey[] = "NB20240001A";             // 11 characters, in service
inline constexpr char kExpiredCafeKey[] = "NB20240002B";      // its service has ended
inline constexpr char kFrozenAccountText[] = "账号已冻结";
inline constexpr char kSessionEndedText[] = "登录已失效";
inline constexpr char kCafeExpiredText[] = "网吧已过期";

struct SimAccount {
  std::string user_id;     // decimal digits
  std::string credential;  // what the interface hands to the sign-in as "account"
  std::string account;     // "user_account"
  std::string user_type = "normal";
  std::string nick_name;
  std::string phone;
  std::string head_image_url;
  std::int64_t total_minutes = 0;
  std::int64_t no_ex_total_minutes = 0;
  std::int64_t pc_vip = 0;
  std::int64_t left_minute = 0;
  int remain_num = 0;
  int stop_pc_time = 0;
  int stop_time_source = 0;
  int is_disable = 0;
  int free_time = 0;
  int paid_count = 0;
  std::string expired_pc_time;
  std::string pc_vip_time;
  int is_bind_wx = 0;
  std::optional<std::string> start_mobile_time_com;  // left out when absent
  std::vector<std::uint32_t> my_games;               // catalogue ids for "my_game_info"
  bool refused = false;                              // sign-in answered kFrozenAccountText
  bool real_name_done = false;
  // The heartbeat's notice, sent when not empty.
  std::string notice_title;
  std::string notice_context;
};

struct SimSession {
  std::string user_id;
  bool expired = false;  // the sign-in and the heartbeat refuse it
};

struct SimCafe {
  std::string key;
  std::string cyber_name;
  std::string bar_name;
  std::string overdue_time;
  std::string reason;
  int bar_count = 0;
  int status = 1;
  bool expired = false;        // month_heart answers kCafeExpiredText
  bool refuses_login = false;  // month_heart refuses the sign-in (operate_type 1)
  std::int64_t remain_time = 0;
  std::string notice_title;  // sent with every successful month_heart when not empty
  std::string notice_context;
};

// One body the analytics service received.
struct SimReport {
  std::string path;
  std::string body;  // as received
  Json::Value json;  // parsed; null when it does not parse
};

struct AccountsWorld {
  std::vector<SimAccount> accounts;
  std::map<std::string, SimSession> sessions;  // by token
  std::vector<SimCafe> cafes;
  std::map<std::string, std::string> phone_codes;  // the last code sent to each phone
  // When set, the "account" member's signature is checked with it (and its time must be
  // within kSignatureWindow seconds of the server's clock).
  std::string sign_in_salt;
  // The heartbeat's "now": the server clock, this fixed value when set, or nothing at all
  // when heartbeat_sends_now is false.
  bool heartbeat_sends_now = true;
  std::optional<std::uint64_t> heartbeat_now;
  std::vector<SimReport> reports;
  std::uint64_t issued_tokens = 0;

  static constexpr std::int64_t kSignatureWindow = 300;

  void Generate(const World& world);

  SimAccount* FindByUserId(const std::string& user_id);
  SimAccount* FindByCredential(const std::string& credential);
  SimAccount* FindByPhone(const std::string& phone);
  SimCafe* FindCafe(const std::string& key);
  // The account of a live session, or null.
  SimAccount* AccountOfToken(const std::string& token);
  // Opens a session for |account| and returns its token.
  std::string OpenSession(const SimAccount& account);

  // The "data" of a successful sign-in (games resolved in |world|'s catalogue).
  Json::Value SignInData(const World& world, const SimAccount& account) const;
  // The "data" of a successful heartbeat.
  static Json::Value HeartbeatData(const SimAccount& account);
};

// "<credential>_<ts>_<md5(ts + "_" + salt)>" split into its parts; false when it does
// not have that shape.
bool SplitSignedCredential(const std::string& signed_text, std::string& credential, std::string& ts,
                           std::string& signature);
// Lower-case hexadecimal MD5.
std::string SimMd5Hex(const std::string& data);

}  // namespace vanto::sim

#endif  // VANTO_TOOLS_SIM_WORLD_ACCOUNTS_H_
