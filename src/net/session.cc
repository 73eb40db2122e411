/*
 * Keeps the process-wide session state. The token, user id and netbar id are strings behind one
 * mutex and are copied out under it. The clock offset and region are relaxed atomics that are read
 * without the lock. BitsTimeCode takes the clock offset that SetServerTime derives and turns local
 * seconds into the `bits` header value.
 */
#include "net/session.h"

#include <chrono>

#include "common/json_file.h"

namespace vanto::net {

void Session::SetToken(std::string token) {
  std::lock_guard<std::mutex> lock(mutex_);
  token_ = std::move(token);
}

void Session::SetUserId(std::string user_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  user_id_ = std::move(user_id);
}

std::string Session::Token() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return token_;
}

std::string Session::UserId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return user_id_;
}

void Session::SetNetbarId(std::string netbar_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  netbar_id_ = std::move(netbar_id);
}

std::string Session::NetbarId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return netbar_id_;
}

// The offset is local minus server, so a local clock of 1000 and a server time of 990 give 10. A
// zero server time keeps whatever offset was set before.
void Session::SetServerTime(std::uint64_t server_seconds) {
  if (server_seconds == 0) return;
  clock_offset_.store(NowSeconds() - static_cast<std::int64_t>(server_seconds),
                      std::memory_order_relaxed);
}

// The file name is appended to |base_dir| directly, so it needs its trailing separator. A missing
// file, a missing "international" object or a non-integer "region" stores -1 over any earlier
// value.
void Session::LoadRegion(const std::string& base_dir) {
  int region = -1;
  Json::Value root;
  if (ReadJsonFile(base_dir + "international.json", root)) {
    if (const Json::Value* international = GetObject(root, "international")) {
      if (std::optional<int> value = GetInt(*international, "region")) region = *value;
    }
  }
  region_.store(region, std::memory_order_relaxed);
}

// Local seconds minus the offset give server time. That value plus 125 is doubled, byte-reversed,
// bit-inverted and printed as signed decimal. With offset 0 and 1000 local seconds, t is 1125 and
// v starts as 2250.
std::string BitsTimeCode(std::int64_t local_seconds, std::int64_t clock_offset) {
  const std::uint64_t t = static_cast<std::uint64_t>(local_seconds - clock_offset + 125);
  std::uint64_t v = 2 * t;
  v = __builtin_bswap64(v);
  v = ~v;
  return std::to_string(static_cast<std::int64_t>(v));
}

std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace vanto::net
