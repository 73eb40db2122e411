// Process-wide values every request needs: the session credentials, the server clock
// offset and the region code.
#ifndef VANTO_NET_SESSION_H_
#define VANTO_NET_SESSION_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "common/singleton.h"

namespace vanto::net {

class Session {
 public:
  void SetToken(std::string token);
  void SetUserId(std::string user_id);
  std::string Token() const;
  std::string UserId() const;
  // The internet-cafe id of the cached session data, sent with every request.
  void SetNetbarId(std::string netbar_id);
  std::string NetbarId() const;

  // Local time minus server time, in seconds.
  std::int64_t ClockOffset() const { return clock_offset_.load(std::memory_order_relaxed); }
  // Sets the offset from a server time in seconds; ignored unless it is above 0.
  void SetServerTime(std::uint64_t server_seconds);
  void SetClockOffsetForTesting(std::int64_t offset) { clock_offset_.store(offset); }

  // The region value of international.json: above 0, 0, or below 0 (-1 when unknown).
  void LoadRegion(const std::string& base_dir);
  int Region() const { return region_.load(std::memory_order_relaxed); }

  static Session& Get() { return TSingleton<Session>::Instance(); }

 private:
  mutable std::mutex mutex_;
  std::string token_;
  std::string user_id_;
  std::string netbar_id_;
  std::atomic<std::int64_t> clock_offset_{0};
  std::atomic<int> region_{-1};
};

// The `bits` header: the time code of |local_seconds| corrected by |clock_offset|.
std::string BitsTimeCode(std::int64_t local_seconds, std::int64_t clock_offset);

// Seconds since 1970-01-01 UTC on the local clock.
std::int64_t NowSeconds();

}  // namespace vanto::net

#endif  // VANTO_NET_SESSION_H_
