// The one shape shared by every asynchronous export: copy the arguments, commit one
// task to the pool, and guarantee the caller's callback runs exactly once.
#ifndef VANTO_COMMON_ASYNC_TASK_H_
#define VANTO_COMMON_ASYNC_TASK_H_

#include <atomic>
#include <cstdint>
#include <functional>

namespace vanto {

// Same shape as the exported AsyncCallback.
using AsyncCallbackFn = void (*)(const void* context, int code, const void* data);

// The caller's callback for one request, called at most once.
class Completion {
 public:
  Completion(const void* context, AsyncCallbackFn callback)
      : context_(context), callback_(callback) {}
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;

  // Reports the result; |data| is valid only during the call. Later calls do nothing.
  void operator()(int code, const void* data = nullptr);
  bool done() const { return done_.load(std::memory_order_acquire); }
  const void* context() const { return context_; }

 private:
  const void* context_;
  AsyncCallbackFn callback_;
  std::atomic<bool> done_{false};
};

using AsyncBody = std::function<void(Completion& done)>;

// Commits |body| to the pool under |requested_id| (0: any free id). The task calls the
// callback exactly once: from |body|, or with |failure_code| when |body| throws or
// returns without reporting. When the pool refuses the task the callback gets
// 0x10001 and a null data pointer on the caller's thread, and the result is false.
bool CommitAsyncRequest(const void* context, AsyncCallbackFn callback, int failure_code,
                        AsyncBody body, std::uint32_t requested_id = 0);

// Runs |body| as the task does, for callers that are already on a worker.
void RunAsyncBody(Completion& done, int failure_code, const AsyncBody& body);

}  // namespace vanto

#endif  // VANTO_COMMON_ASYNC_TASK_H_
