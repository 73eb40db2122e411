/*
 * Runs queued tasks on a fixed set of detached worker threads that share one mutex, a condition
 * variable, an id-to-task map and a FIFO of ids. CommitTask stores a task under a free id and
 * wakes one worker. A worker pops the front id and runs the task unlocked, then erases the entry
 * and gives the id back. Stop sets a flag and wakes all workers; the last to leave resets the
 * state so Start can run again.
 */
#include "common/thread_pool.h"

#include <chrono>
#include <iterator>
#include <limits>
#include <system_error>
#include <thread>

#include "common/debug_log.h"

namespace vanto {
namespace {

constexpr const char* kLogSource = "common/TaskExecuter.cpp";

// An exception must not end the process from a worker: it is logged and the worker
// goes on with the next task.
void RunGuarded(CThreadPool::IThreadFunction& task) {
  try {
    task.Run();
  } catch (const std::exception& e) {
    VLOG(kLogSource, kLogError, "任务执行异常：%s", e.what());
  } catch (...) {
    VLOG(kLogSource, kLogError, "任务执行异常：未知异常");
  }
}

}  // namespace

void FreeIdSet::Reset(std::uint32_t lowest, std::uint32_t highest) {
  lowest_ = lowest;
  highest_ = highest;
  intervals_.clear();
  // With lowest above highest no id is free, and Lowest() then returns 0.
  if (lowest <= highest) intervals_.emplace(lowest, highest);
}

std::uint32_t FreeIdSet::Lowest() const {
  return intervals_.empty() ? 0 : intervals_.begin()->first;
}

bool FreeIdSet::IsFree(std::uint32_t id) const {
  auto it = intervals_.upper_bound(id);
  if (it == intervals_.begin()) return false;
  --it;
  return id <= it->second;
}

void FreeIdSet::Take(std::uint32_t id) {
  auto it = intervals_.upper_bound(id);
  if (it == intervals_.begin()) return;
  --it;
  const std::uint32_t start = it->first;
  const std::uint32_t end = it->second;
  if (id > end) return;
  // Splits the interval around the id: taking 5 from [1,10] leaves [1,4] and [6,10]; taking an end
  // point leaves one piece.
  intervals_.erase(it);
  if (start < id) intervals_.emplace(start, id - 1);
  if (id < end) intervals_.emplace(id + 1, end);
}

void FreeIdSet::Give(std::uint32_t id) {
  if (id < lowest_ || id > highest_ || IsFree(id)) return;
  std::uint32_t start = id;
  std::uint32_t end = id;
  auto next = intervals_.upper_bound(id);
  // The 0xFFFFFFFF test keeps id + 1 from wrapping to 0. Giving 5 back to [1,4] and [6,10] joins
  // both neighbours into [1,10].
  if (next != intervals_.end() && id != 0xFFFFFFFFu && next->first == id + 1) {
    end = next->second;
    next = intervals_.erase(next);
  }
  if (next != intervals_.begin()) {
    auto previous = std::prev(next);
    if (previous->second + 1 == id) {
      start = previous->first;
      intervals_.erase(previous);
    }
  }
  intervals_.emplace(start, end);
}

int CThreadPool::Start() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A nonzero count means workers have not all left since the last Stop, so a second Start does
    // nothing.
    if (thread_count_ != 0) return kStartedAlready;
    stop_ = false;
    thread_count_ = kThreadCount;
    live_count_ = 0;
    lowest_id_ = 0;
    highest_id_ = 0;
    tasks_.clear();
    queue_.clear();
    // Ids start at 1 because 0 means "any id" to Commit and failure in its result.
    free_ids_.Reset(1, std::numeric_limits<std::uint32_t>::max());
  }
  for (std::uint32_t i = 0; i < kThreadCount; ++i) {
    std::thread(&CThreadPool::WorkerLoop, this).detach();  // throws std::system_error
  }
  return 0;
}

std::uint32_t CThreadPool::CommitTask(std::uint32_t requested_id, const TaskFactory& make) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (thread_count_ == 0) return 0;
  std::uint32_t id = requested_id;
  if (id != 0) {
    if (tasks_.count(id) != 0) return 0;
  } else {
    // The lowest id from the lower bound up that no live task holds.
    id = free_ids_.Lowest();
    if (id == 0) return 0;
  }
  // The factory runs under the lock, so the task and its argument copies exist before any worker
  // can see the id.
  tasks_.emplace(id, std::make_pair(make(), id));
  free_ids_.Take(id);
  queue_.push_back(id);
  lock.unlock();
  wake_.notify_one();
  return id;
}

void CThreadPool::WorkerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++live_count_;
  while (!stop_) {
    if (queue_.empty()) {
      // After any wakeup, spurious or from Stop, the loop goes back to the stop_ test and the
      // queue check.
      wake_.wait(lock);
      continue;
    }
    const std::uint32_t front = queue_.front();
    std::unique_ptr<IThreadFunction> task;
    std::uint32_t stored_id = 0;
    auto found = tasks_.find(front);
    if (found != tasks_.end()) {
      // The task is moved out but its map entry stays, so IsTaskLive and WaitTask see the id as
      // live while it runs.
      task = std::move(found->second.first);
      stored_id = found->second.second;
    }
    queue_.pop_front();
    lock.unlock();
    if (task) {
      RunGuarded(*task);
      task.reset();
    }
    lock.lock();
    if (stored_id != 0 && tasks_.erase(stored_id) != 0) free_ids_.Give(stored_id);
  }
  // Tasks still queued at stop are discarded unrun when the last worker leaves.
  if (--live_count_ == 0) {
    thread_count_ = 0;
    tasks_.clear();
    queue_.clear();
    free_ids_.Reset(1, std::numeric_limits<std::uint32_t>::max());
    lowest_id_ = 0;
    highest_id_ = 0;
  }
}

bool CThreadPool::IsTaskLive(std::uint32_t id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.count(id) != 0;
}

bool CThreadPool::WaitTask(std::uint32_t id) const {
  using Clock = std::chrono::steady_clock;
  constexpr auto kLimit = std::chrono::milliseconds(3000);
  constexpr auto kPoll = std::chrono::milliseconds(50);
  const auto start = Clock::now();
  for (;;) {
    if (!IsTaskLive(id)) return true;
    const auto elapsed = Clock::now() - start;
    if (elapsed >= kLimit) return false;
    const auto left = kLimit - elapsed;
    // When under 51 ms remain it sleeps just that: at 2970 ms elapsed it sleeps 30 ms, and the
    // next pass returns true if the task ended, else false.
    std::this_thread::sleep_for(left < kPoll + std::chrono::milliseconds(1) ? left : kPoll);
  }
}

void CThreadPool::WaitTaskForever(std::uint32_t id) const {
  while (IsTaskLive(id)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

bool CThreadPool::Stop() {
  bool already;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    already = thread_count_ == 0;
  }
  wake_.notify_all();
  // Returns before the workers leave; IsStopped turns true only once the last worker has reset the
  // count.
  return already;
}

bool CThreadPool::IsStopped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return thread_count_ == 0;
}

std::uint32_t CThreadPool::ConfiguredThreadCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return thread_count_;
}

std::uint32_t CThreadPool::LiveThreadCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return live_count_;
}

CTaskExecuter::CTaskExecuter() : pool_(std::make_unique<CThreadPool>()) {}

CTaskExecuter::~CTaskExecuter() { pool_->Stop(); }

}  // namespace vanto
