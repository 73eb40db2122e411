// End-to-end harness: a fresh base directory holding copies of the built libraries,
// and the real libVantoKernel.so loaded from it. Each test runs in its own process
// (CTest runs every case separately), since the kernel's objects live for the process.
#ifndef VANTO_TESTS_E2E_KERNEL_HARNESS_H_
#define VANTO_TESTS_E2E_KERNEL_HARNESS_H_

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "vanto/vanto_kernel.h"
#include "vanto/vanto_kernel_internal.h"

namespace vanto::testing {

struct HarnessOptions {
  bool with_log_library = true;
};

class KernelHarness {
 public:
  explicit KernelHarness(HarnessOptions options = {}) {
    namespace fs = std::filesystem;
    fs::copy_file(VANTO_KERNEL_LIB, dir_.path() + "libVantoKernel.so");
    if (options.with_log_library) {
      fs::copy_file(VANTO_DEBUG_LIB, dir_.path() + "libVantoDebug.so");
    }
    const std::string kernel = dir_.path() + "libVantoKernel.so";
    handle_ = dlopen(kernel.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(dlerror());
  }
  // The library stays loaded: its detached workers run until the process ends.
  ~KernelHarness() = default;

  template <typename Fn>
  Fn* Bind(const char* name) const {
    void* address = dlsym(handle_, name);
    if (address == nullptr) throw std::runtime_error(std::string("missing export ") + name);
    return reinterpret_cast<Fn*>(address);
  }

  const std::string& base() const { return dir_.path(); }
  std::string LogPath(const std::string& name = "vanto") const {
    return dir_.path() + "log/" + name + "_" + TodayStamp() + ".log";
  }
  std::string ReadLog(const std::string& name = "vanto") const { return ReadFile(LogPath(name)); }

  void Init(const VantoChar* client_path = u"") const {
    Bind<decltype(Vanto_Init)>("Vanto_Init")(client_path);
  }
  void UnInit() const { Bind<decltype(Vanto_UnInit)>("Vanto_UnInit")(); }

 private:
  TempDir dir_;
  void* handle_ = nullptr;
};

// Collects completion callbacks: code, whether data was null, and the calling thread.
class CallbackRecorder {
 public:
  struct Call {
    int code;
    bool null_data;
    std::thread::id thread;
  };

  static void Callback(const void* context, int code, const void* data) {
    auto* self = static_cast<CallbackRecorder*>(const_cast<void*>(context));
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->calls_.push_back({code, data == nullptr, std::this_thread::get_id()});
    self->changed_.notify_all();
  }

  // Waits up to |timeout| for |n| calls and returns what arrived.
  std::vector<Call> Await(std::size_t n,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return calls_.size() >= n; });
    return calls_;
  }
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
};

}  // namespace vanto::testing

#endif  // VANTO_TESTS_E2E_KERNEL_HARNESS_H_
