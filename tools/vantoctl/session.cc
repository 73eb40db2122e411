#include "session.h"

#include <thread>

namespace vantoctl {

void Completion::Callback(const void* context, int code, const void* /*data*/) {
  auto* self = static_cast<Completion*>(const_cast<void*>(context));
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->called_ = true;
  self->code_ = code;
  self->on_caller_thread_ = std::this_thread::get_id() == self->caller_;
  self->done_.notify_all();
}

bool Completion::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return done_.wait_for(lock, timeout, [&] { return called_; });
}

KernelStatus ReadStatus(const KernelClient& kernel) {
  KernelStatus status;
  char path[4096] = {};
  VANTO_FN(kernel, Vanto_InternalLogFilePath)(path, sizeof path);
  status.log_file = path;
  VANTO_FN(kernel, Vanto_InternalPoolState)(&status.pool_threads, &status.live_threads);
  return status;
}

}  // namespace vantoctl
