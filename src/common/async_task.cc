/*
 * Runs each asynchronous request as one pool task whose Completion lets only the first report
 * through. The first call flips done_ and forwards to the callback; later calls return at once.
 * RunAsyncBody runs the body, logs any exception, and reports failure_code when the body left the
 * request unreported.
 */
#include "common/async_task.h"

#include <exception>
#include <memory>

#include "common/debug_log.h"
#include "common/result_codes.h"
#include "common/thread_pool.h"

namespace vanto {
namespace {
constexpr const char* kLogSource = "common/TaskExecuter.cpp";
}  // namespace

void Completion::operator()(int code, const void* data) {
  // exchange tests and sets the flag in one atomic step, so two racing reporters cannot both reach
  // the callback.
  if (done_.exchange(true, std::memory_order_acq_rel)) return;
  if (callback_ != nullptr) callback_(context_, code, data);
}

void RunAsyncBody(Completion& done, int failure_code, const AsyncBody& body) {
  try {
    body(done);
  } catch (const std::exception& e) {
    VLOG(kLogSource, kLogError, "任务执行异常：%s", e.what());
  } catch (...) {
    VLOG(kLogSource, kLogError, "任务执行异常：未知异常");
  }
  if (!done.done()) {
    try {
      done(failure_code, nullptr);
    } catch (...) {
      // A callback that throws is the caller's fault; it must not take the worker down.
    }
  }
}

bool CommitAsyncRequest(const void* context, AsyncCallbackFn callback, int failure_code,
                        AsyncBody body, std::uint32_t requested_id) {
  CThreadPool& pool = TSingleton<CTaskExecuter>::Instance().Pool();
  const std::uint32_t id = pool.Commit(
      requested_id, [context, callback, failure_code, body = std::move(body)]() {
        Completion done(context, callback);
        RunAsyncBody(done, failure_code, body);
      });
  // The pool returns 0 when it refuses the task; the lambda then never runs, so the refusal has to
  // be reported here.
  if (id != 0) return true;
  if (callback != nullptr) callback(context, kResultStartTaskFailed, nullptr);
  return false;
}

}  // namespace vanto
