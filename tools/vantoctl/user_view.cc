/*
 * Reads the signed-in user from the kernel into a UserRow and renders it either as a JSON object
 * or as labelled fields. ReadUser gives nullopt when Vanto_GetUserData reports failure; ToJson
 * writes every field; PrintUser shows only a subset.
 */
#include "user_view.h"

#include <fmt/core.h>

#include "catalogue_view.h"
#include "output.h"

namespace vantoctl {

std::optional<UserRow> ReadUser(const KernelClient& kernel) {
  // Value-initialised, so the struct starts zeroed before the kernel call fills it.
  VantoUserData data{};
  if (!VANTO_FN(kernel, Vanto_GetUserData)(&data)) return std::nullopt;
  UserRow user;
  user.user_id = VANTOCTL_TEXT(data, userId);
  user.nick_name = VANTOCTL_TEXT(data, nickName);
  user.account = VANTOCTL_TEXT(data, userAccount);
  user.total_minutes = data.totalMinutes;
  user.left_minutes = data.leftMinutes;
  user.vip_minutes = data.vipMinutes;
  user.time_state = data.timeState;
  user.expired_time = VANTOCTL_TEXT(data, expiredTime);
  user.vip_time = VANTOCTL_TEXT(data, vipTime);
  return user;
}

Json::Value ToJson(const UserRow& user) {
  Json::Value out(Json::objectValue);
  out["user_id"] = user.user_id;
  out["nick_name"] = user.nick_name;
  out["account"] = user.account;
  // The 64-bit minute counts are cast to Json::Int64 so jsoncpp stores them as its 64-bit integer
  // type.
  out["total_minutes"] = Json::Int64(user.total_minutes);
  out["left_minutes"] = Json::Int64(user.left_minutes);
  out["vip_minutes"] = Json::Int64(user.vip_minutes);
  out["time_state"] = user.time_state;
  out["expired_time"] = user.expired_time;
  out["vip_time"] = user.vip_time;
  return out;
}

void PrintUser(const UserRow& user) {
  // Indexed by time_state, so the order must stay 0 no time, 1 paused, 2 running.
  static const char* const kTimeStates[] = {"no time", "paused", "running"};
  PrintField("user", fmt::format("{} ({})", user.nick_name, user.user_id), Tone::kGood);
  PrintField("account", user.account);
  PrintField("minutes left", fmt::format("{} of {} (VIP {})", user.left_minutes,
                                         user.total_minutes, user.vip_minutes));
  // A state outside 0 to 2, such as 5, is printed as the number "5" rather than indexing past the
  // table.
  PrintField("time", user.time_state >= 0 && user.time_state <= 2
                         ? kTimeStates[user.time_state]
                         : std::to_string(user.time_state));
  // The expiry field is skipped when empty; vip_time is never printed here, only written to JSON.
  if (!user.expired_time.empty()) PrintField("expires", user.expired_time);
}

}  // namespace vantoctl
