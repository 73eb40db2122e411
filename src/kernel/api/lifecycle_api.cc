// Lifecycle exports and the kernel's diagnostic exports.
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/async_task.h"
#include "common/result_codes.h"
#include "common/debug_log.h"
#include "common/text.h"
#include "common/thread_pool.h"
#include "kernel/api/conventions.h"
#include "kernel/lifecycle.h"
#include "vanto/vanto_kernel.h"
#include "vanto/vanto_kernel_internal.h"

using vanto::api::Guard;
using vanto::api::GuardVoid;

extern "C" {

VANTO_API void Vanto_Init(const VantoChar* clientPath) {
  // The client path is copied into an owned string before Lifecycle::Init, so Init does not read
  // the caller's pointer.
  GuardVoid("Vanto_Init", [&] { vanto::Lifecycle::Get().Init(vanto::CopyArg(clientPath)); });
}

VANTO_API void Vanto_UnInit(void) {
  GuardVoid("Vanto_UnInit", [] { vanto::Lifecycle::Get().UnInit(); });
}

VANTO_API bool Vanto_InternalEcho(const void* context, int code, unsigned delayMs,
                                  AsyncCallback callback) {
  return Guard("Vanto_InternalEcho", false, [&] {
    // code and delayMs are captured by value so the job does not depend on this call's frame;
    // kResultStartTaskFailed is the failure code handed to CommitAsyncRequest.
    return vanto::CommitAsyncRequest(
        context, callback, vanto::kResultStartTaskFailed,
        [code, delayMs](vanto::Completion& done) {
          // With code 5 and delayMs 200 the job waits 200 ms and then completes with 5; with
          // delayMs 0 it completes at once.
          if (delayMs != 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
          // Any negative code makes the job throw instead of calling done.
          if (code < 0) throw std::runtime_error("echo asked to fail");
          done(code);
        });
  });
}

VANTO_API void Vanto_InternalPoolState(unsigned* configured, unsigned* live) {
  GuardVoid("Vanto_InternalPoolState", [&] {
    vanto::CThreadPool& pool = vanto::TSingleton<vanto::CTaskExecuter>::Instance().Pool();
    // Either out-pointer may be null, and that count is then not read at all.
    if (configured != nullptr) *configured = pool.ConfiguredThreadCount();
    if (live != nullptr) *live = pool.LiveThreadCount();
  });
}

VANTO_API void Vanto_InternalLogFilePath(char* buffer, unsigned capacity) {
  GuardVoid("Vanto_InternalLogFilePath", [&] {
    // The log path goes into a narrow char buffer, unlike the other text exports, which write
    // VantoChar.
    vanto::api::CopyStringOut(vanto::DebugLog::Get().LogFilePath(), buffer, capacity);
  });
}

}  // extern "C"
