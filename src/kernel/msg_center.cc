#include "kernel/msg_center.h"

#include <algorithm>

namespace vanto::MsgCenter {

void CMsgCenter::Register(std::uint32_t key, void* user_data, VantoMsgReceiver function) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const bool known = std::any_of(entries_.begin(), entries_.end(), [key](const Entry& entry) {
    return !entry.removed && entry.key == key;
  });
  if (!known) entries_.push_back(Entry{key, user_data, function, false});
}

void CMsgCenter::UnRegister(std::uint32_t key) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const auto found = std::find_if(entries_.begin(), entries_.end(), [key](const Entry& entry) {
    return !entry.removed && entry.key == key;
  });
  if (found == entries_.end()) return;
  // Holding the mutex with a pass running means this call comes from a receiver on the
  // delivering thread: the pass walks the list by index, so only mark the entry.
  if (passes_ > 0) {
    found->removed = true;
  } else {
    entries_.erase(found);
  }
}

void CMsgCenter::Notify(int event_id, int parameter) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Ends the pass even if a receiver throws through us.
  struct Pass {
    CMsgCenter& center;
    explicit Pass(CMsgCenter& c) : center(c) { ++center.passes_; }
    ~Pass() {
      if (--center.passes_ == 0) {
        auto& entries = center.entries_;
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [](const Entry& entry) { return entry.removed; }),
                      entries.end());
      }
    }
  } pass(*this);
  // Receivers registered during this pass come after |count| and wait for the next event.
  const std::size_t count = entries_.size();
  for (std::size_t i = 0; i < count; ++i) {
    const Entry entry = entries_[i];  // a receiver may append and reallocate
    if (entry.removed || entry.key == 0 || entry.function == nullptr) continue;
    entry.function(entry.user_data, event_id, parameter);
  }
}

}  // namespace vanto::MsgCenter
