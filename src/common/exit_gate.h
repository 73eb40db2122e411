// The end of the process and the work still running in it.
//
// OpenSSL frees its global state in an exit handler of its own, which runs after this
// library's. A worker that still digests, ciphers or speaks TLS after that point crashes
// the exiting process. Such work holds an ExitGate::Pass while it runs; when the process
// exits, the gate closes first: no new pass is given (the work fails as it would on a
// library error), running transfers are asked to stop, and the exit waits for the passes
// out, for three seconds at most.
#ifndef VANTO_COMMON_EXIT_GATE_H_
#define VANTO_COMMON_EXIT_GATE_H_

#include <chrono>

namespace vanto {

class ExitGate {
 public:
  // Held while the work uses the libraries; false (and nothing held) once the gate closed.
  class Pass {
   public:
    Pass();
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    explicit operator bool() const { return admitted_; }

   private:
    bool admitted_ = false;
  };

  // The process is ending: long work (a transfer) stops at its next check.
  static bool Closing();
  // Closes the gate and waits up to |limit| for the passes out. Run at exit; tests call it
  // to see what exit does.
  static void CloseAndWait(std::chrono::milliseconds limit);
  // Opens the gate again (tests only: a process closes it once).
  static void ReopenForTest();
};

}  // namespace vanto

#endif  // VANTO_COMMON_EXIT_GATE_H_
