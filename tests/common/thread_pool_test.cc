/*
 * Exercises CThreadPool through Start, Commit with an automatic (0) or fixed task id, WaitTask
 * with its timeout, WaitTaskForever, Stop and the live-thread counts, and FreeIdSet, which hands
 * out the lowest free id. Tests hold workers on a Gate, a mutex and condition variable pair that
 * counts how many tasks are blocked, so they can fill all 40 workers and then check queueing and
 * start order. Pools and gates are allocated and never freed, because detached workers and tasks
 * still leaving a gate may touch them after a test returns. WaitUntil polls a condition for a
 * bounded time.
 */
#include "common/thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vanto {
namespace {

using namespace std::chrono_literals;

// A gate that tasks wait on until the test opens it.
class Gate {
 public:
  // The caller is counted and AwaitWaiting is woken before blocking; the count drops again only
  // once the gate is open and this caller has the lock back.
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    --waiting_;
  }
  // Opening is permanent: nothing closes the gate again, so every later Wait returns at once.
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits until |n| tasks are held at the gate; false after 10 s.
  bool AwaitWaiting(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Wait's notify_all wakes this predicate on each arrival; wait_for returns the predicate's
    // last value, so false means fewer than n tasks arrived within 10 s.
    return changed_.wait_for(lock, 10s, [&] { return waiting_ >= n; });
  }
  int Waiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // open_ and waiting_ are read and changed only under mutex_.
  bool open_ = false;
  int waiting_ = 0;
};

// Tasks may still be leaving a gate after the test has seen them finish, so gates live on
// like the pools.
Gate& NewGate() { return *new Gate(); }

// Workers are detached and keep a pointer to their pool, so a test's pool lives on.
CThreadPool& NewStartedPool() {
  auto* pool = new CThreadPool();
  EXPECT_EQ(pool->Start(), 0);
  return *pool;
}

// Polls done up to 1000 times with 5 ms sleeps, giving the condition at least five seconds;
// returns false if it never becomes true.
bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// A fresh pool is stopped, so Commit returns the failure id 0 for automatic and fixed ids alike; a
// second Start reports kStartedAlready, and the started pool is expected to reach 40 live workers.
TEST(ThreadPool, RefusesEverythingBeforeStartAndStartsOnce) {
  auto* pool = new CThreadPool();
  EXPECT_TRUE(pool->IsStopped());
  EXPECT_EQ(pool->Commit(0, [] {}), 0u);
  EXPECT_EQ(pool->Commit(1006, [] {}), 0u);
  EXPECT_EQ(pool->Start(), 0);
  EXPECT_EQ(pool->Start(), CThreadPool::kStartedAlready);
  EXPECT_TRUE(WaitUntil([&] { return pool->LiveThreadCount() == 40; }));
  EXPECT_EQ(pool->ConfiguredThreadCount(), 40u);
  EXPECT_FALSE(pool->IsStopped());
}

// Automatic ids take the lowest id no live task holds: task 1 is held at the gate, so the next
// task gets 2, and 2 is handed out again once its task has finished.
TEST(ThreadPool, ChoosesTheLowestFreeIdAndReusesFinishedOnes) {
  CThreadPool& pool = NewStartedPool();
  Gate& gate = NewGate();
  const std::uint32_t first = pool.Commit(0, [&] { gate.Wait(); });
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(pool.Commit(0, [] {}), 2u);  // 1 is still running
  ASSERT_TRUE(pool.WaitTask(2));
  EXPECT_EQ(pool.Commit(0, [] {}), 2u);  // 2 finished and is free again
  ASSERT_TRUE(pool.WaitTask(2));
  // Once task 1 ends, 1 is again the lowest free id.
  gate.Open();
  ASSERT_TRUE(pool.WaitTask(1));
  EXPECT_EQ(pool.Commit(0, [] {}), 1u);
}

// Fixed ids 1006 and 1007 are taken only while no live task holds them; a second commit with a
// held id returns 0.
TEST(ThreadPool, FixedIdsAreRefusedWhileLive) {
  CThreadPool& pool = NewStartedPool();
  Gate& gate = NewGate();
  EXPECT_EQ(pool.Commit(1007, [&] { gate.Wait(); }), 1007u);
  EXPECT_EQ(pool.Commit(1006, [&] { gate.Wait(); }), 1006u);
  EXPECT_EQ(pool.Commit(1006, [] {}), 0u);
  EXPECT_EQ(pool.Commit(1007, [] {}), 0u);
  // Automatic ids skip nothing but the live ones.
  EXPECT_EQ(pool.Commit(0, [] {}), 1u);
  gate.Open();
  ASSERT_TRUE(pool.WaitTask(1006));
  ASSERT_TRUE(pool.WaitTask(1007));
  EXPECT_EQ(pool.Commit(1006, [] {}), 1006u);
}

// WaitTask returns true at once for an id no task holds, and false after about three seconds for a
// task still held; the 2.9 to 4.5 s window allows for timer slack.
TEST(ThreadPool, WaitTaskReturnsAtOnceForUnknownIdsAndTimesOutAfterThreeSeconds) {
  CThreadPool& pool = NewStartedPool();
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(pool.WaitTask(12345));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);

  Gate& gate = NewGate();
  const std::uint32_t id = pool.Commit(0, [&] { gate.Wait(); });
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(pool.WaitTask(id));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 2900ms);
  EXPECT_LT(waited, 4500ms);
  gate.Open();
  // WaitTaskForever has no timeout, so it returns only after the opened gate lets the task end.
  pool.WaitTaskForever(id);
  EXPECT_FALSE(pool.IsTaskLive(id));
}

// One task held forever plus 39 at another gate occupy all 40 workers, so the next task must stay
// queued and live, not run, until a worker frees up.
TEST(ThreadPool, FortyWorkersRunAtOnceAndTheNextTaskWaitsForAFreeOne) {
  CThreadPool& pool = NewStartedPool();
  Gate& forever = NewGate();  // stands for the message window's loop
  Gate& gate = NewGate();
  pool.Commit(0, [&] { forever.Wait(); });
  for (int i = 0; i < 39; ++i) pool.Commit(0, [&] { gate.Wait(); });
  ASSERT_TRUE(gate.AwaitWaiting(39));
  std::atomic<bool> fortieth_ran{false};
  const std::uint32_t fortieth = pool.Commit(0, [&] { fortieth_ran = true; });
  // 200 ms would give any idle worker time to run the task; the check proves only that it did not
  // run within that window.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fortieth_ran.load());
  EXPECT_TRUE(pool.IsTaskLive(fortieth));
  gate.Open();
  pool.WaitTaskForever(fortieth);
  EXPECT_TRUE(fortieth_ran.load());
  // Only the 39 gated tasks were released, so the fortieth ran on one of their workers while the
  // forever task still holds its own.
  EXPECT_EQ(forever.Waiting(), 1);
  forever.Open();
}

TEST(ThreadPool, TasksStartInCommitOrder) {
  CThreadPool& pool = NewStartedPool();
  Gate& gate = NewGate();
  // Hold 39 workers so one worker takes the queue, one task after the other.
  for (int i = 0; i < 39; ++i) pool.Commit(0, [&] { gate.Wait(); });
  ASSERT_TRUE(gate.AwaitWaiting(39));
  // With a single free worker the tasks run one at a time, so the recorded order is the order in
  // which they started; the mutex guards the vector between task threads.
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < 20; ++i) {
    ids.push_back(pool.Commit(0, [&, i] {
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(i);
    }));
  }
  // All 20 are waited on before the gate opens, so none of the 39 held workers can take one of
  // them.
  for (std::uint32_t id : ids) pool.WaitTaskForever(id);
  gate.Open();
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

// Fifty throwing tasks, more than the 40 workers, make at least one worker run a second throwing
// task; the live count must still be 40 afterwards.
TEST(ThreadPool, AThrowingTaskLeavesTheWorkerAlive) {
  CThreadPool& pool = NewStartedPool();
  ASSERT_TRUE(WaitUntil([&] { return pool.LiveThreadCount() == 40; }));
  for (int i = 0; i < 50; ++i) {
    const std::uint32_t id = pool.Commit(0, [] { throw std::runtime_error("boom"); });
    ASSERT_NE(id, 0u);
    pool.WaitTaskForever(id);
  }
  EXPECT_EQ(pool.LiveThreadCount(), 40u);
}

// Stop on a running pool returns false and the workers leave on their own; a second Stop on the
// stopped pool returns true, and the pool can then Start again and accept work.
TEST(ThreadPool, StopLetsWorkersLeaveAndResetsThePool) {
  CThreadPool& pool = NewStartedPool();
  ASSERT_TRUE(WaitUntil([&] { return pool.LiveThreadCount() == 40; }));
  EXPECT_FALSE(pool.Stop());
  EXPECT_TRUE(WaitUntil([&] { return pool.IsStopped(); }));
  EXPECT_EQ(pool.LiveThreadCount(), 0u);
  EXPECT_EQ(pool.Commit(0, [] {}), 0u);
  EXPECT_TRUE(pool.Stop());
  EXPECT_EQ(pool.Start(), 0);  // a stopped pool can start again
  EXPECT_NE(pool.Commit(0, [] {}), 0u);
}

}  // namespace
}  // namespace vanto

namespace vanto {
namespace {

// The interval set must always answer what a walk over the live ids would answer.
TEST(FreeIdSet, AgreesWithAWalkOverTheLiveIds) {
  // Over 20000 seeded steps, half take the lowest free id, one in ten takes fixed id 1006 or 1007
  // when free, and the rest give back a random live id; a std::set of live ids is the reference.
  FreeIdSet free_ids;
  // Every id from 1 up to the top of the 32-bit range starts free.
  free_ids.Reset(1, 0xFFFFFFFFu);
  std::set<std::uint32_t> live;
  std::mt19937 random(7);
  auto walk = [&] {
    std::uint32_t id = 1;
    while (live.count(id) != 0) ++id;
    return id;
  };
  for (int step = 0; step < 20000; ++step) {
    const int action = static_cast<int>(random() % 10);
    if (action < 5) {
      const std::uint32_t id = free_ids.Lowest();
      ASSERT_EQ(id, walk()) << "step " << step;
      free_ids.Take(id);
      live.insert(id);
    } else if (action < 6) {
      const std::uint32_t fixed = 1006 + random() % 2;  // the fixed ids
      ASSERT_EQ(free_ids.IsFree(fixed), live.count(fixed) == 0);
      if (live.count(fixed) == 0) {
        free_ids.Take(fixed);
        live.insert(fixed);
      }
    } else if (!live.empty()) {
      auto it = live.begin();
      // Picks a live id at a random position, so ids are given back in no particular order.
      std::advance(it, random() % live.size());
      free_ids.Give(*it);
      live.erase(it);
    }
  }
  free_ids.Give(0xFFFFFFFFu);  // outside nothing breaks at the top end
  free_ids.Take(0xFFFFFFFFu);
  EXPECT_FALSE(free_ids.IsFree(0xFFFFFFFFu));
  free_ids.Give(0xFFFFFFFFu);
  EXPECT_TRUE(free_ids.IsFree(0xFFFFFFFFu));
  free_ids.Reset(5, 5);
  free_ids.Take(5);
  // With the only id of the range 5..5 taken, Lowest returns 0, so 0 stands for no free id.
  EXPECT_EQ(free_ids.Lowest(), 0u);
}

}  // namespace
}  // namespace vanto
