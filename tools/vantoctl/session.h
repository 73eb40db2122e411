// One started kernel: loaded from a base directory, Vanto_Init run, Vanto_UnInit on end;
// and the client's side of the asynchronous requests and events.
#ifndef VANTOCTL_SESSION_H_
#define VANTOCTL_SESSION_H_

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// What an asynchronous request's data pointer is, so the callback can copy it while it
// is valid (only during the call).
enum class DataShape { kNone, kText, kRecord };

struct AsyncOutcome {
  bool queued = false;    // what the request function returned
  bool answered = false;  // the callback came in time
  int code = -1;
  bool null_data = true;
  std::u16string text;              // kText: the data as VantoChar text
  std::vector<unsigned char> bytes;  // kRecord: the record's bytes

  bool ok() const { return answered && code == 0; }
  template <typename Record>
  std::optional<Record> As() const {
    if (null_data || bytes.size() != sizeof(Record)) return std::nullopt;
    Record record;
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
  }
};

// Runs one request of the asynchronous shape: |start| gets the context and callback to
// pass on. Waits up to |timeout| for the callback.
AsyncOutcome CallAsync(const std::function<bool(const void*, AsyncCallback)>& start,
                       DataShape shape = DataShape::kNone, std::size_t record_size = 0,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Throws with the kernel's text for |code| when the request did not succeed.
void Require(const KernelClient& kernel, const AsyncOutcome& outcome, const std::string& what);

// The kernel's text for a result code ("code 65546" when it has none).
std::string CodeText(const KernelClient& kernel, int code);

// A receiver of the kernel's events for as long as it lives. |listener| (may be empty)
// runs on the kernel's thread that raised the event.
class EventReceiver {
 public:
  using Listener = std::function<void(int event, int parameter)>;
  EventReceiver(const KernelClient& kernel, Listener listener = {});
  ~EventReceiver();
  EventReceiver(const EventReceiver&) = delete;
  EventReceiver& operator=(const EventReceiver&) = delete;

  std::vector<std::pair<int, int>> Events() const;
  // Waits until an event |event| arrived; false on timeout.
  bool WaitFor(int event, std::chrono::milliseconds timeout) const;

 private:
  static void Receive(void* self, int event, int parameter);

  const KernelClient& kernel_;
  unsigned key_;
  Listener listener_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::pair<int, int>> events_;
};

// The kernel loaded from |base_dir| and started; stopped (Vanto_UnInit) on destruction.
class StartedKernel {
 public:
  explicit StartedKernel(const std::string& base_dir);
  ~StartedKernel();
  // Vanto_UnInit now (once). The library stays loaded, so objects still holding the
  // client (receivers being removed) may call it afterwards.
  void Stop();
  StartedKernel(const StartedKernel&) = delete;
  StartedKernel& operator=(const StartedKernel&) = delete;

  const KernelClient& client() const { return client_; }
  const std::string& base_dir() const { return base_dir_; }
  // The status once the workers checked in (read at start).
  const KernelStatus& status() const { return status_; }

 private:
  std::string base_dir_;
  KernelClient client_;
  KernelStatus status_;
  bool stopped_ = false;
};

}  // namespace vantoctl

#endif  // VANTOCTL_SESSION_H_
