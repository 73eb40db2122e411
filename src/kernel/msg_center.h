// The UI's event receivers, registered through Vanto_RegisterMsg, and the delivery of
// the events the kernel raises on its own.
#ifndef VANTO_KERNEL_MSG_CENTER_H_
#define VANTO_KERNEL_MSG_CENTER_H_

#include <cstdint>
#include <mutex>
#include <vector>

#include "common/singleton.h"
#include "vanto/vanto_kernel.h"

namespace vanto::MsgCenter {

// Delivery holds the list's mutex while the receivers run, so that a receiver removed
// by another thread is never called after UnRegister returns. Calls made from inside
// a receiver (on the delivering thread, which holds the mutex) cannot wait for it:
//  - UnRegister takes effect at once: the entry is marked and skipped by every pass
//    still running, and leaves the list when the outermost pass ends;
//  - Register appends at once, but a pass delivers only to the entries that were
//    there when it began, so the new receiver gets the next event.
// Order is registration order throughout; a receiver may raise an event itself.
class CMsgCenter {
 public:
  CMsgCenter() = default;
  CMsgCenter(const CMsgCenter&) = delete;
  CMsgCenter& operator=(const CMsgCenter&) = delete;
  virtual ~CMsgCenter() = default;

  // Appends a receiver unless one with |key| is registered (the first one stays).
  void Register(std::uint32_t key, void* user_data, VantoMsgReceiver function);
  // Removes the first receiver with |key|; an unknown key changes nothing.
  void UnRegister(std::uint32_t key);
  // Calls every receiver with a non-zero key and a function, in order, on this thread.
  void Notify(int event_id, int parameter);

  static CMsgCenter& Get() { return TSingleton<CMsgCenter>::Instance(); }

 private:
  struct Entry {
    std::uint32_t key;
    void* user_data;
    VantoMsgReceiver function;
    bool removed;  // unregistered during a pass; erased when the pass ends
  };

  std::recursive_mutex mutex_;  // the delivering thread may re-enter from a receiver
  std::vector<Entry> entries_;
  int passes_ = 0;  // Notify passes running on the thread that holds the mutex
};

}  // namespace vanto::MsgCenter

#endif  // VANTO_KERNEL_MSG_CENTER_H_
