/*
 * Covers the client side of the kernel's asynchronous requests and events, plus the lifetime of a
 * started kernel. Completion and PendingCall are contexts handed to the kernel with a static
 * callback that casts the context back, records the result under a mutex and wakes the waiter.
 * CallAsync wraps PendingCall and copies text or record data while the callback runs. Require and
 * CodeText turn a failed AsyncOutcome into an exception that carries the kernel's message.
 * EventReceiver registers itself under a fresh key and queues every event it gets. StartedKernel
 * runs Vanto_Init, waits for the worker pool, and runs Vanto_UnInit once.
 */
#include "session.h"

#include <fmt/core.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace vantoctl {

void Completion::Callback(const void* context, int code, const void* /*data*/) {
  auto* self = static_cast<Completion*>(const_cast<void*>(context));
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->called_ = true;
  self->code_ = code;
  // caller_ is the thread that constructed this Completion, so on_caller_thread() reports whether
  // the kernel called back on that thread rather than on another one.
  self->on_caller_thread_ = std::this_thread::get_id() == self->caller_;
  self->done_.notify_all();
}

bool Completion::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Through the predicate, a callback that came before Wait counts at once, and spurious wakeups
  // are ignored.
  return done_.wait_for(lock, timeout, [&] { return called_; });
}

KernelStatus ReadStatus(const KernelClient& kernel) {
  KernelStatus status;
  // The buffer is zero-filled, so if the kernel writes nothing, log_file is empty.
  char path[4096] = {};
  VANTO_FN(kernel, Vanto_InternalLogFilePath)(path, sizeof path);
  status.log_file = path;
  VANTO_FN(kernel, Vanto_InternalPoolState)(&status.pool_threads, &status.live_threads);
  return status;
}

namespace {

// The state one request's callback fills. It lives on the heap: after a timeout the
// callback may still come, so the state is then left to the process (never freed under
// a late callback).
struct PendingCall {
  DataShape shape = DataShape::kNone;
  std::size_t record_size = 0;
  std::mutex mutex;
  std::condition_variable done;
  bool called = false;
  AsyncOutcome outcome;

  static void Callback(const void* context, int code, const void* data) {
    auto* self = static_cast<PendingCall*>(const_cast<void*>(context));
    std::lock_guard<std::mutex> lock(self->mutex);
    if (self->called) return;  // exactly once by contract; a second call changes nothing
    self->called = true;
    self->outcome.code = code;
    self->outcome.null_data = data == nullptr;
    // Text is copied up to its terminator and a record as exactly record_size bytes, because the
    // pointer is only valid during this call; with kNone or a null pointer only the code and
    // null_data are kept.
    if (data != nullptr && self->shape == DataShape::kText) {
      self->outcome.text = static_cast<const VantoChar*>(data);
    } else if (data != nullptr && self->shape == DataShape::kRecord) {
      const auto* bytes = static_cast<const unsigned char*>(data);
      self->outcome.bytes.assign(bytes, bytes + self->record_size);
    }
    self->done.notify_all();
  }
};

}  // namespace

AsyncOutcome CallAsync(const std::function<bool(const void*, AsyncCallback)>& start,
                       DataShape shape, std::size_t record_size,
                       std::chrono::milliseconds timeout) {
  auto* pending = new PendingCall;
  pending->shape = shape;
  pending->record_size = record_size;
  // start runs before the lock is taken, so a callback fired synchronously inside start can still
  // lock the mutex, and the wait's predicate then finds called already true.
  const bool queued = start(pending, &PendingCall::Callback);
  std::unique_lock<std::mutex> lock(pending->mutex);
  if (!pending->done.wait_for(lock, timeout, [&] { return pending->called; })) {
    AsyncOutcome late;
    late.queued = queued;
    return late;  // |pending| stays: the callback may still come
  }
  // The outcome is moved out under the lock, and pending is deleted only after the callback has
  // run, so on this path no callback touches freed memory.
  AsyncOutcome outcome = std::move(pending->outcome);
  outcome.queued = queued;
  outcome.answered = true;
  lock.unlock();
  delete pending;
  return outcome;
}

std::string CodeText(const KernelClient& kernel, int code) {
  auto text_of = VANTO_FN(kernel, Vanto_GetMsgCodeString);
  int length = 0;
  // The first call passes a null buffer and asks only for the length; if it fails or the length is
  // not positive, CodeText(kernel, 42) gives "code 42".
  if (!text_of(code, nullptr, &length) || length <= 0) return fmt::format("code {}", code);
  std::u16string text(static_cast<std::size_t>(length), u'\0');
  if (!text_of(code, text.data(), &length)) return fmt::format("code {}", code);
  // The string is cut at its first NUL, so a length that counted the terminator leaves no trailing
  // zero in the UTF-8 text.
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return fmt::format("{} (code {})", ToUtf8(text), code);
}

// A timeout throws "what: no answer from the kernel"; a non-zero code throws with the kernel's
// text, followed by any text the callback copied; a zero code returns without looking at the data.
void Require(const KernelClient& kernel, const AsyncOutcome& outcome, const std::string& what) {
  if (!outcome.answered) throw std::runtime_error(what + ": no answer from the kernel");
  if (outcome.code != 0) {
    std::string message = what + ": " + CodeText(kernel, outcome.code);
    if (!outcome.text.empty()) message += ": " + ToUtf8(outcome.text);
    throw std::runtime_error(message);
  }
}

namespace {
// Each receiver takes the next key from this counter; because it is atomic, receivers built on
// different threads still get distinct keys.
std::atomic<unsigned> next_receiver_key{0x7C100000u};
}  // namespace

EventReceiver::EventReceiver(const KernelClient& kernel, Listener listener)
    : kernel_(kernel), key_(next_receiver_key++), listener_(std::move(listener)) {
  // this is the registered context that Receive casts back, so the object must stay at one
  // address; its copy operations are deleted, which also leaves it without moves.
  VANTO_FN(kernel_, Vanto_RegisterMsg)(key_, this, &EventReceiver::Receive);
}

EventReceiver::~EventReceiver() {
  // Returns once no delivery to this receiver is under way.
  VANTO_FN(kernel_, Vanto_UnRegisterMsg)(key_);
}

// The event is stored and waiters are woken before the listener runs, and the listener is called
// outside the mutex, so a listener that calls Events or WaitFor does not deadlock.
void EventReceiver::Receive(void* self_pointer, int event, int parameter) {
  auto* self = static_cast<EventReceiver*>(self_pointer);
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->events_.emplace_back(event, parameter);
  }
  self->changed_.notify_all();
  if (self->listener_) self->listener_(event, parameter);
}

std::vector<std::pair<int, int>> EventReceiver::Events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

// Every event received so far is scanned, not only new ones, so an event that arrived before this
// call returns true at once.
bool EventReceiver::WaitFor(int event, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    for (const auto& seen : events_) {
      if (seen.first == event) return true;
    }
    return false;
  });
}

StartedKernel::StartedKernel(const std::string& base_dir)
    : base_dir_(base_dir), client_(base_dir) {
  VANTO_FN(client_, Vanto_Init)(u"");
  // The workers start in the background; give them a moment to check in.
  status_ = ReadStatus(client_);
  // Polls up to 200 times at 5 ms, about one second, while fewer workers are live than the pool
  // holds; if they never all check in, the constructor still returns with the last status read.
  for (int i = 0; i < 200 && status_.live_threads < status_.pool_threads; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    status_ = ReadStatus(client_);
  }
}

StartedKernel::~StartedKernel() { Stop(); }

void StartedKernel::Stop() {
  // stopped_ turns the destructor's call into a no-op after an explicit Stop, so Vanto_UnInit runs
  // once.
  if (stopped_) return;
  stopped_ = true;
  VANTO_FN(client_, Vanto_UnInit)();
}

}  // namespace vantoctl
