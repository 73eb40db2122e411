#include "common/thread_pool.h"

#include <chrono>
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

int CThreadPool::Start() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_count_ != 0) return kStartedAlready;
    stop_ = false;
    thread_count_ = kThreadCount;
    live_count_ = 0;
    lowest_id_ = 0;
    highest_id_ = 0;
    tasks_.clear();
    queue_.clear();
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
    const std::uint32_t lowest = lowest_id_ == 0 ? 1 : lowest_id_;
    const std::uint32_t highest = highest_id_ > lowest ? highest_id_
                                                       : std::numeric_limits<std::uint32_t>::max();
    id = lowest;
    // The map is ordered: walk the live ids from |lowest| until the first gap.
    for (auto it = tasks_.lower_bound(id); it != tasks_.end() && it->first == id; ++it) {
      if (id == highest) return 0;
      ++id;
    }
  }
  tasks_.emplace(id, std::make_pair(make(), id));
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
      wake_.wait(lock);
      continue;
    }
    const std::uint32_t front = queue_.front();
    std::unique_ptr<IThreadFunction> task;
    std::uint32_t stored_id = 0;
    auto found = tasks_.find(front);
    if (found != tasks_.end()) {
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
    if (stored_id != 0) tasks_.erase(stored_id);
  }
  if (--live_count_ == 0) {
    thread_count_ = 0;
    tasks_.clear();
    queue_.clear();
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
