#include "common/exit_gate.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace vanto {
namespace {

struct GateState {
  std::mutex mutex;
  std::condition_variable idle;
  int passes = 0;  // guarded by mutex
  std::atomic<bool> closing{false};
};

GateState& State() {
  static GateState* state = new GateState();  // lives for the process
  return *state;
}

void CloseAtExit() { ExitGate::CloseAndWait(std::chrono::seconds(3)); }

// Registered when the library is loaded, so after OpenSSL's own exit handler (its library
// is loaded first), and therefore run before it.
struct RegisterAtLoad {
  RegisterAtLoad() {
    State();
    std::atexit(&CloseAtExit);
  }
};
const RegisterAtLoad g_register_at_load;

}  // namespace

ExitGate::Pass::Pass() {
  GateState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.closing.load(std::memory_order_relaxed)) return;
  ++state.passes;
  admitted_ = true;
}

ExitGate::Pass::~Pass() {
  if (!admitted_) return;
  GateState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (--state.passes == 0) state.idle.notify_all();
}

bool ExitGate::Closing() { return State().closing.load(std::memory_order_relaxed); }

void ExitGate::CloseAndWait(std::chrono::milliseconds limit) {
  GateState& state = State();
  std::unique_lock<std::mutex> lock(state.mutex);
  state.closing.store(true);
  state.idle.wait_for(lock, limit, [&state] { return state.passes == 0; });
}

void ExitGate::ReopenForTest() {
  GateState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.closing.store(false);
}

}  // namespace vanto
