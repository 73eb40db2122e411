// The signed-in user as the client shows it. The session token is never shown: it is
// a secret that lets anyone act as the user.
#ifndef VANTOCTL_USER_VIEW_H_
#define VANTOCTL_USER_VIEW_H_

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>

#include "kernel_client.h"

namespace vantoctl {

struct UserRow {
  std::string user_id;
  std::string nick_name;
  std::string account;
  std::int64_t total_minutes = 0;
  std::int64_t left_minutes = 0;
  std::int64_t vip_minutes = 0;
  int time_state = 0;  // 0 no time, 1 paused, 2 running
  std::string expired_time;
  std::string vip_time;
};

// Nobody signed in: nullopt.
std::optional<UserRow> ReadUser(const KernelClient& kernel);
Json::Value ToJson(const UserRow& user);
void PrintUser(const UserRow& user);

}  // namespace vantoctl

#endif  // VANTOCTL_USER_VIEW_H_
