/*
 * Guards a flag and a set counter with one mutex. Set() wakes all waiters, and WaitFor() rechecks
 * the flag under the lock, so a spurious wake-up does not return early.
 */
#include "common/manual_reset_event.h"

namespace vanto {

void ManualResetEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    ++set_count_;
  }
  changed_.notify_all();
}

void ManualResetEvent::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = false;
}

bool ManualResetEvent::IsSet() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_;
}

std::uint64_t ManualResetEvent::SetCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_count_;
}

// E.g. SetCount() gave 5: with no later Set() the count is still 5 and the event resets; after one
// Set() it is 6, so the event stays set and this returns false.
bool ManualResetEvent::ResetUnlessSetSince(std::uint64_t set_count) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (set_count_ == set_count) set_ = false;
  return !set_;
}

bool ManualResetEvent::WaitFor(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return set_; });
}

}  // namespace vanto
