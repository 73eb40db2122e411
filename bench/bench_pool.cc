// The worker pool on its own: how long a committed task waits before its body starts,
// and how many empty tasks the pool gets through per second.
//
// One pool serves the whole process and is never destroyed: its workers are detached
// and keep a pointer to it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "common/thread_pool.h"

namespace vanto::bench {
namespace {

CThreadPool& SharedPool() {
  static CThreadPool* const pool = [] {
    auto* started = new CThreadPool();
    started->Start();
    // Let every worker reach its wait first, so the first samples are not spent on
    // thread creation.
    while (started->LiveThreadCount() < CThreadPool::kThreadCount) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return started;
  }();
  return *pool;
}

// Waits until none of |ids| is live any more. A worker erases a task's id just after
// its body returns, so a finished body does not yet mean a free id.
void DrainIds(const CThreadPool& pool, const std::vector<std::uint32_t>& ids) {
  for (std::uint32_t id : ids) {
    while (pool.IsTaskLive(id)) std::this_thread::yield();
  }
}

// Commit-to-run latency: from just before Commit to the first line of the task body.
// The benchmark thread spins on the stamp (yielding after 50 us), so its own wake-up
// is not in the figure.
//   gap_us:0    back to back: the next commit follows as soon as the body has started,
//               so the worker that ran it is often still awake and takes the next task
//               straight from the queue.
//   gap_us:200  an idle pool: the previous task is cleaned up and every worker is
//               asleep again, then a pause before the next commit, as with requests
//               arriving now and then. The hand-over includes waking a worker.
void BM_PoolCommitToRun(benchmark::State& state) {
  CThreadPool& pool = SharedPool();
  const auto gap = std::chrono::microseconds(state.range(0));
  std::atomic<std::int64_t> started_ns{0};
  std::vector<double> samples_us;
  samples_us.reserve(static_cast<std::size_t>(state.max_iterations));
  for (auto _ : state) {
    started_ns.store(0, std::memory_order_relaxed);
    const std::int64_t commit_ns = NowNs();
    const std::uint32_t id =
        pool.Commit(0, [&started_ns] { started_ns.store(NowNs(), std::memory_order_release); });
    if (id == 0) {
      state.SkipWithError("the pool refused the task");
      break;
    }
    const std::int64_t run_ns =
        SpinUntil([&] { return started_ns.load(std::memory_order_acquire); });
    const double seconds = static_cast<double>(run_ns - commit_ns) * 1e-9;
    state.SetIterationTime(seconds);
    samples_us.push_back(seconds * 1e6);
    if (gap.count() != 0) {
      // The worker erases the id and goes back to its wait under one lock hold.
      SpinUntil([&] { return !pool.IsTaskLive(id); });
      std::this_thread::sleep_for(gap);
    }
  }
  ReportPercentiles(state, samples_us, "", "us");
}
BENCHMARK(BM_PoolCommitToRun)
    ->ArgName("gap_us")
    ->Arg(0)
    ->Arg(200)
    ->Iterations(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Throughput: commit N empty tasks back to back, then wait until every body has run.
// Ids are the lowest free ones, found by walking the live ids, so the commit loop
// slows down as the backlog grows; the highest id handed out shows how deep it got.
void BM_PoolThroughput(benchmark::State& state) {
  CThreadPool& pool = SharedPool();
  const auto count = static_cast<std::int64_t>(state.range(0));
  std::atomic<std::int64_t> ran{0};
  std::vector<std::uint32_t> ids;
  ids.reserve(static_cast<std::size_t>(count));
  double total_seconds = 0.0;
  double commit_seconds = 0.0;
  std::uint32_t highest_id = 0;
  for (auto _ : state) {
    ran.store(0, std::memory_order_relaxed);
    ids.clear();
    const auto begin = Clock::now();
    for (std::int64_t i = 0; i < count; ++i) {
      const std::uint32_t id =
          pool.Commit(0, [&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
      if (id == 0) {
        state.SkipWithError("the pool refused a task");
        DrainIds(pool, ids);  // the accepted ones still point at |ran|
        return;
      }
      ids.push_back(id);
      if (id > highest_id) highest_id = id;
    }
    const auto committed = Clock::now();
    while (ran.load(std::memory_order_acquire) < count) std::this_thread::yield();
    const auto end = Clock::now();
    const double seconds = std::chrono::duration<double>(end - begin).count();
    state.SetIterationTime(seconds);
    total_seconds += seconds;
    commit_seconds += std::chrono::duration<double>(committed - begin).count();
    DrainIds(pool, ids);
  }
  const double tasks = static_cast<double>(count) * static_cast<double>(state.iterations());
  state.counters["tasks_per_s"] = tasks / total_seconds;
  state.counters["commit_ns_per_task"] = commit_seconds * 1e9 / tasks;
  state.counters["highest_id"] = highest_id;
}
BENCHMARK(BM_PoolThroughput)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Holds every worker inside a task until opened.
class Gate {
 public:
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void AwaitWaiting(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ >= n; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int waiting_ = 0;
};

// The cost of the id walk alone: all workers are held busy, so the N committed tasks
// stay live with consecutive ids and each commit walks past every one before it.
// Only the commit loop is timed.
void BM_PoolCommitBacklog(benchmark::State& state) {
  CThreadPool& pool = SharedPool();
  const auto count = static_cast<std::int64_t>(state.range(0));
  const int workers = static_cast<int>(CThreadPool::kThreadCount);
  std::atomic<std::int64_t> ran{0};
  std::vector<std::uint32_t> ids;
  double commit_seconds = 0.0;
  for (auto _ : state) {
    auto gate = std::make_unique<Gate>();
    ids.clear();
    bool refused = false;
    for (int i = 0; i < workers && !refused; ++i) {
      const std::uint32_t id = pool.Commit(0, [g = gate.get()] { g->Wait(); });
      if (id == 0) refused = true; else ids.push_back(id);
    }
    if (!refused) gate->AwaitWaiting(workers);
    ran.store(0, std::memory_order_relaxed);

    const auto begin = Clock::now();
    for (std::int64_t i = 0; i < count && !refused; ++i) {
      const std::uint32_t id =
          pool.Commit(0, [&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
      if (id == 0) refused = true; else ids.push_back(id);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    state.SetIterationTime(seconds);
    commit_seconds += seconds;

    gate->Open();
    DrainIds(pool, ids);  // every accepted task has run and let go of |gate| and |ran|
    if (refused) {
      state.SkipWithError("the pool refused a task");
      return;
    }
  }
  const double tasks = static_cast<double>(count) * static_cast<double>(state.iterations());
  state.counters["commit_ns_per_task"] = commit_seconds * 1e9 / tasks;
}
BENCHMARK(BM_PoolCommitBacklog)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vanto::bench

BENCHMARK_MAIN();
