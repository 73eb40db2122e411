/*
 * Tests CommitAsyncRequest, which runs a body on the CTaskExecuter thread pool and reports its
 * outcome once to a C-style callback. A Recorder is passed as the callback context, and Record
 * stores each reported code together with the thread that reported it, under the Recorder's mutex.
 * Each test starts the pool, waits by polling AwaitCount, and then sleeps a little longer so that
 * any extra, late callback would be seen.
 */
#include "common/async_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/result_codes.h"
#include "common/thread_pool.h"

namespace vanto {
namespace {

using namespace std::chrono_literals;

struct Recorder {
  std::mutex mutex;
  std::vector<int> codes;
  std::vector<std::thread::id> threads;
  int Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(codes.size());
  }
  // Polls once a millisecond for up to 2000 tries, about two seconds, and returns whether n calls
  // arrived.
  bool AwaitCount(int n) {
    for (int i = 0; i < 2000 && Count() < n; ++i) std::this_thread::sleep_for(1ms);
    return Count() >= n;
  }
};

void Record(const void* context, int code, const void* data) {
  auto* r = static_cast<Recorder*>(const_cast<void*>(context));
  std::lock_guard<std::mutex> lock(r->mutex);
  // When data comes with a call, the code is stored negated, so code 5 with data is recorded as
  // -5. Code 0 looks the same either way.
  r->codes.push_back(data == nullptr ? code : -code);
  r->threads.push_back(std::this_thread::get_id());
}

// Called at the start of each test, so no test relies on another having started the pool.
void StartPool() { TSingleton<CTaskExecuter>::Instance().Pool().Start(); }

TEST(AsyncRequest, ReportsTheBodysResultOnceOnAWorker) {
  StartPool();
  Recorder r;
  EXPECT_TRUE(CommitAsyncRequest(&r, &Record, 0x10003, [](Completion& done) {
    done(0);
    // Only the first call to done reaches the callback, which is why codes holds just 0.
    done(5);  // ignored: one call per request
  }));
  ASSERT_TRUE(r.AwaitCount(1));
  // Gives a second, ignored callback time to arrive before the codes are compared.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(r.codes, std::vector<int>{0});
  EXPECT_NE(r.threads[0], std::this_thread::get_id());
}

// The third argument is the request's failure code. It is reported when the body throws any type,
// or when it returns without calling done.
TEST(AsyncRequest, ThrowingOrSilentBodiesStillCallBackOnceWithTheFailureCode) {
  StartPool();
  Recorder r;
  ASSERT_TRUE(CommitAsyncRequest(&r, &Record, 0x10003,
                                 [](Completion&) { throw std::runtime_error("broken answer"); }));
  ASSERT_TRUE(CommitAsyncRequest(&r, &Record, 0x10004, [](Completion&) { throw 1; }));
  ASSERT_TRUE(CommitAsyncRequest(&r, &Record, 0x10005, [](Completion&) {}));
  ASSERT_TRUE(r.AwaitCount(3));
  std::this_thread::sleep_for(50ms);
  std::vector<int> codes = r.codes;
  // Sorted because workers can finish the three requests in any order.
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<int>{0x10003, 0x10004, 0x10005}));
  // The pool still has 40 live threads, so a throwing body does not take its worker thread down.
  EXPECT_EQ(TSingleton<CTaskExecuter>::Instance().Pool().LiveThreadCount(), 40u);
}

TEST(AsyncRequest, NullCallbackIsNeverCalled) {
  StartPool();
  std::atomic<int> ran{0};
  // With no context and no callback, the body still runs, and so does a body that throws. The
  // count of 2 shows this.
  EXPECT_TRUE(CommitAsyncRequest(nullptr, nullptr, 0x10003, [&](Completion& done) {
    ++ran;
    done(0);
  }));
  EXPECT_TRUE(CommitAsyncRequest(nullptr, nullptr, 0x10003, [&](Completion&) {
    ++ran;
    throw std::runtime_error("x");
  }));
  for (int i = 0; i < 1000 && ran < 2; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(ran.load(), 2);
}

// The last argument pins the request id. While the first request still holds 1006, a second commit
// with that id fails at once.
TEST(AsyncRequest, AFixedIdInUseIsRefusedOnTheCallersThread) {
  StartPool();
  Recorder r;
  std::atomic<bool> release{false};
  ASSERT_TRUE(CommitAsyncRequest(&r, &Record, 0x10003,
                                 [&](Completion& done) {
                                   while (!release) std::this_thread::sleep_for(1ms);
                                   done(0);
                                 },
                                 1006));
  EXPECT_FALSE(CommitAsyncRequest(&r, &Record, 0x10003, [](Completion& done) { done(0); }, 1006));
  ASSERT_EQ(r.Count(), 1);
  // The refusal is reported synchronously with kResultStartTaskFailed, on the caller's thread and
  // not on a worker.
  EXPECT_EQ(r.codes[0], kResultStartTaskFailed);
  EXPECT_EQ(r.threads[0], std::this_thread::get_id());
  // Releasing the first body lets it finish, and its 0 arrives as the second record.
  release = true;
  ASSERT_TRUE(r.AwaitCount(2));
  EXPECT_EQ(r.codes[1], 0);
}

}  // namespace
}  // namespace vanto
