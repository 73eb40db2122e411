// One started kernel: loaded from a base directory, Vanto_Init run, Vanto_UnInit on end.
#ifndef VANTOCTL_SESSION_H_
#define VANTOCTL_SESSION_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>

#include "kernel_client.h"

namespace vantoctl {

// Waits for one completion callback.
class Completion {
 public:
  static void Callback(const void* context, int code, const void* data);
  // Waits up to |timeout|; false when no callback came.
  bool Wait(std::chrono::milliseconds timeout);
  int code() const { return code_; }
  bool on_caller_thread() const { return on_caller_thread_; }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool called_ = false;
  bool on_caller_thread_ = false;
  int code_ = 0;
  std::thread::id caller_ = std::this_thread::get_id();
};

struct KernelStatus {
  std::string log_file;
  unsigned pool_threads = 0;
  unsigned live_threads = 0;
};

KernelStatus ReadStatus(const KernelClient& kernel);

}  // namespace vantoctl

#endif  // VANTOCTL_SESSION_H_
