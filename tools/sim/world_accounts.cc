/*
 * Builds the fixed account fixtures and renders the account answers. Generate fills three
 * accounts, one expired session and two cafes, and draws only the first account's minutes from the
 * "accounts" stream; it reads world.games, so the catalogue must exist first. The Find helpers
 * scan linearly and return pointers into the vectors. SignInData builds on HeartbeatData, so the
 * fields both answers carry are set in one place.
 */
#include "sim/world_accounts.h"

#include <openssl/evp.h>

#include <cstdio>

#include "sim/envelope.h"
#include "sim/world.h"

namespace vanto::sim {

// Hashes |data| with MD5 through OpenSSL's EVP interface and writes the digest as lowercase hex,
// two characters per byte.
std::string SimMd5Hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

// Splits "credential_ts_signature" at the last two underscores, so the credential itself may
// contain underscores, e.g. "a_b_123_sig" gives "a_b", "123" and "sig".
bool SplitSignedCredential(const std::string& signed_text, std::string& credential, std::string& ts,
                           std::string& signature) {
  const std::string::size_type last = signed_text.rfind('_');
  // With no underscore, or only one at the very start, there is no room for a second separator
  // before it.
  if (last == std::string::npos || last == 0) return false;
  const std::string::size_type middle = signed_text.rfind('_', last - 1);
  if (middle == std::string::npos) return false;
  credential = signed_text.substr(0, middle);
  ts = signed_text.substr(middle + 1, last - middle - 1);
  signature = signed_text.substr(last + 1);
  // The outputs are written even when the result is false; true needs ts to be nonempty and all
  // digits.
  return !ts.empty() && ts.find_first_not_of("0123456789") == std::string::npos;
}

void AccountsWorld::Generate(const World& world) {
  // Everything is cleared, including the token counter, so regenerating restarts token numbers at
  // 1.
  accounts.clear();
  sessions.clear();
  cafes.clear();
  phone_codes.clear();
  reports.clear();
  issued_tokens = 0;

  std::mt19937_64 rng = world.Stream("accounts");
  // The first games of the catalogue are the first account's own games.
  std::vector<std::uint32_t> games;
  // Up to three ids, fewer with a smaller catalogue; games is in id order, so a generated
  // catalogue gives ids 1 to 3.
  for (std::size_t i = 0; i < world.games.size() && games.size() < 3; ++i) {
    games.push_back(world.games[i].id);
  }

  SimAccount first;
  first.user_id = "10001";
  first.credential = kAccountCredential;
  first.account = "player10001";
  first.nick_name = "星际玩家";
  first.phone = "13800000001";
  first.head_image_url = "https://img.example.com/head/10001.png";
  // The only draw here: 600 to 1199 minutes; no_ex_total_minutes is 60 less and left_minute is
  // equal, e.g. 900 gives 840 and 900.
  first.total_minutes = static_cast<std::int64_t>(600 + rng() % 600);
  first.no_ex_total_minutes = first.total_minutes - 60;
  first.pc_vip = 300;
  first.left_minute = first.total_minutes;
  first.remain_num = 2;
  first.free_time = 30;
  first.paid_count = 5;
  first.expired_pc_time = "2030-01-01 00:00:00";
  first.pc_vip_time = "2029-06-30 23:59:59";
  first.is_bind_wx = 1;
  first.start_mobile_time_com = "2023-05-01 08:00:00";
  first.my_games = games;
  accounts.push_back(first);

  SimAccount second;
  second.user_id = "10002";
  second.credential = "cred-10002";
  second.account = "player10002";
  second.nick_name = "剑侠客";
  second.phone = "13800000002";
  second.head_image_url = "https://img.example.com/head/10002.png";
  second.stop_pc_time = 1;
  second.total_minutes = 120;
  second.no_ex_total_minutes = 120;
  second.expired_pc_time = "2026-12-31 23:59:59";
  second.start_mobile_time_com = "2021-12-01 00:00:00";
  accounts.push_back(second);

  SimAccount frozen;
  frozen.user_id = "10003";
  frozen.credential = kRefusedCredential;
  frozen.account = "player10003";
  frozen.nick_name = "冻结账号";
  frozen.phone = "13800000003";
  frozen.refused = true;
  accounts.push_back(frozen);

  // This session names the first account but is marked expired, so AccountOfToken returns null for
  // kExpiredToken.
  sessions[kExpiredToken] = SimSession{first.user_id, true};

  SimCafe cafe;
  cafe.key = kCafeKey;
  cafe.cyber_name = "星际网络";
  cafe.bar_name = "星际网咖";
  cafe.overdue_time = "2030-01-01 00:00:00";
  cafe.bar_count = 20;
  cafe.status = 1;
  cafe.remain_time = 86400;
  cafes.push_back(cafe);

  SimCafe ended;
  ended.key = kExpiredCafeKey;
  ended.cyber_name = "明月网络";
  ended.bar_name = "明月网吧";
  ended.overdue_time = "2020-01-01 00:00:00";
  ended.reason = "服务已到期";
  ended.bar_count = 8;
  ended.status = 2;
  ended.expired = true;
  cafes.push_back(ended);
}

SimAccount* AccountsWorld::FindByUserId(const std::string& user_id) {
  for (SimAccount& account : accounts) {
    if (account.user_id == user_id) return &account;
  }
  return nullptr;
}

SimAccount* AccountsWorld::FindByCredential(const std::string& credential) {
  for (SimAccount& account : accounts) {
    if (account.credential == credential) return &account;
  }
  return nullptr;
}

SimAccount* AccountsWorld::FindByPhone(const std::string& phone) {
  for (SimAccount& account : accounts) {
    // An empty phone never matches, not even an account whose phone is empty.
    if (!phone.empty() && account.phone == phone) return &account;
  }
  return nullptr;
}

SimCafe* AccountsWorld::FindCafe(const std::string& key) {
  for (SimCafe& cafe : cafes) {
    if (cafe.key == key) return &cafe;
  }
  return nullptr;
}

SimAccount* AccountsWorld::AccountOfToken(const std::string& token) {
  auto it = sessions.find(token);
  // Unknown and expired tokens both give null, and so does a token whose user FindByUserId cannot
  // find.
  if (it == sessions.end() || it->second.expired) return nullptr;
  return FindByUserId(it->second.user_id);
}

std::string AccountsWorld::OpenSession(const SimAccount& account) {
  // Tokens are numbered by one counter shared by all accounts, e.g. the first issued for 10001 is
  // "tok-10001-1" and a next one for 10002 is "tok-10002-2".
  const std::string token = "tok-" + account.user_id + "-" + std::to_string(++issued_tokens);
  // Another session for the same account adds a new token, and the earlier ones stay open.
  sessions[token] = SimSession{account.user_id, false};
  return token;
}

Json::Value AccountsWorld::SignInData(const World& world, const SimAccount& account) const {
  // Starts from the heartbeat fields and drops the notice title and context, which sign-in does
  // not carry.
  Json::Value data = HeartbeatData(account);
  data.removeMember("title");
  data.removeMember("context");
  data["user_account"] = account.account;
  data["user_type"] = account.user_type;
  data["free_time"] = account.free_time;
  data["paid_count"] = account.paid_count;
  data["nick_name"] = account.nick_name;
  data["user_id"] = account.user_id;
  data["head_image_url"] = account.head_image_url;
  data["is_bind_wx"] = account.is_bind_wx;
  Json::Value games(Json::arrayValue);
  for (std::uint32_t id : account.my_games) {
    const SimGame* game = world.FindGame(id);
    if (game == nullptr) continue;
    Json::Value entry(Json::objectValue);
    entry["game_id"] = game->id;
    entry["game_name"] = game->name;
    entry["keywords"] = game->keywords;
    entry["is_free"] = game->is_free;
    entry["is_cdn"] = game->is_cdn;
    Json::Value first_ids(Json::arrayValue);
    for (const std::string& first : game->first_ids) first_ids.append(first);
    // first_ids goes out as the text CompactJson makes of an array of strings, not as an array.
    entry["first_ids"] = CompactJson(first_ids);
    entry["is_virtual"] = game->is_virtual;
    games.append(entry);
  }
  data["my_game_info"] = games;
  return data;
}

Json::Value AccountsWorld::HeartbeatData(const SimAccount& account) {
  Json::Value data(Json::objectValue);
  data["total_minutes"] = Json::Int64(account.total_minutes);
  data["no_ex_total_minutes"] = Json::Int64(account.no_ex_total_minutes);
  data["pc_vip"] = Json::Int64(account.pc_vip);
  data["left_minute"] = Json::Int64(account.left_minute);
  data["remain_num"] = account.remain_num;
  data["stop_pc_time"] = account.stop_pc_time;
  data["stop_time_source"] = account.stop_time_source;
  data["is_disable"] = account.is_disable;
  data["expired_pc_time"] = account.expired_pc_time;
  data["pc_vip_time"] = account.pc_vip_time;
  if (account.start_mobile_time_com) data["start_mobile_time_com"] = *account.start_mobile_time_com;
  // The notice pair is sent only when its context is nonempty, and then the title goes with it
  // even when the title is empty.
  if (!account.notice_context.empty()) {
    data["title"] = account.notice_title;
    data["context"] = account.notice_context;
  }
  return data;
}

}  // namespace vanto::sim
