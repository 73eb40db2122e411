// A manual-reset event: once set it stays set, releasing every waiter, until reset.
// Loops that must end at shut-down wait on one instead of sleeping.
//
// Each Set() is counted, so a loop queued at some moment can clear only the signals
// given before that moment (ResetUnlessSetSince): a shut-down that comes while the loop
// is still waiting for a worker then ends it as soon as it runs.
#ifndef VANTO_COMMON_MANUAL_RESET_EVENT_H_
#define VANTO_COMMON_MANUAL_RESET_EVENT_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vanto {

class ManualResetEvent {
 public:
  void Set();
  void Reset();
  bool IsSet() const;

  // The number of Set() calls so far.
  std::uint64_t SetCount() const;
  // Resets the event unless Set() was called after SetCount() returned |set_count|;
  // returns whether the event is now reset.
  bool ResetUnlessSetSince(std::uint64_t set_count);

  // Waits until the event is set or |timeout| has passed; true when it is set.
  bool WaitFor(std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool set_ = false;
  std::uint64_t set_count_ = 0;
};

}  // namespace vanto

#endif  // VANTO_COMMON_MANUAL_RESET_EVENT_H_
