// The fixed pool of worker threads that runs every asynchronous request.
#ifndef VANTO_COMMON_THREAD_POOL_H_
#define VANTO_COMMON_THREAD_POOL_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "common/singleton.h"

namespace vanto {

// The ids not in use, as disjoint closed intervals, so the lowest free id is found in
// logarithmic time however many tasks are live.
class FreeIdSet {
 public:
  // All ids from |lowest| to |highest| are free.
  void Reset(std::uint32_t lowest, std::uint32_t highest);
  // The lowest free id, or 0 when none is free.
  std::uint32_t Lowest() const;
  bool IsFree(std::uint32_t id) const;
  // Marks |id| as used; it must be free.
  void Take(std::uint32_t id);
  // Marks |id| as free again (ids outside the range are ignored).
  void Give(std::uint32_t id);

 private:
  std::uint32_t lowest_ = 1;
  std::uint32_t highest_ = 0xFFFFFFFFu;
  std::map<std::uint32_t, std::uint32_t> intervals_;  // start -> end, both free
};

class CThreadPool {
 public:
  static constexpr std::uint32_t kThreadCount = 40;
  static constexpr int kStartedAlready = 2;

  class IThreadFunction {
   public:
    virtual ~IThreadFunction() = default;
    virtual void Run() = 0;
  };

  // A task: the callable bound to copies of its arguments.
  template <typename F, typename... Args>
  class TThreadFunction final : public IThreadFunction {
   public:
    explicit TThreadFunction(F f, Args... args)
        : body_([f = std::move(f), tuple = std::make_tuple(std::move(args)...)]() mutable {
            std::apply(f, tuple);
          }) {}
    void Run() override { body_(); }

   private:
    std::function<void()> body_;
  };

  CThreadPool() = default;
  CThreadPool(const CThreadPool&) = delete;
  CThreadPool& operator=(const CThreadPool&) = delete;

  // Starts the workers; 0 on success, kStartedAlready when running. Throws
  // std::system_error when a thread cannot be created.
  int Start();

  // Queues |f| bound to copies of |args| under |requested_id| (0: the lowest free id).
  // Returns the task id, or 0 when the pool is not started or the id is taken.
  template <typename F, typename... Args>
  std::uint32_t Commit(std::uint32_t requested_id, F&& f, Args&&... args) {
    using Task = TThreadFunction<std::decay_t<F>, std::decay_t<Args>...>;
    return CommitTask(requested_id, [&]() -> std::unique_ptr<IThreadFunction> {
      return std::make_unique<Task>(std::forward<F>(f), std::forward<Args>(args)...);
    });
  }

  // Waits until task |id| has finished, polling every 50 ms for at most 3000 ms.
  // True when it finished (or was never there), false on time-out.
  bool WaitTask(std::uint32_t id) const;
  // The same without a time limit.
  void WaitTaskForever(std::uint32_t id) const;
  // Asks the workers to leave; returns whether the pool was already stopped.
  bool Stop();
  bool IsStopped() const;

  std::uint32_t ConfiguredThreadCount() const;
  std::uint32_t LiveThreadCount() const;
  bool IsTaskLive(std::uint32_t id) const;

 private:
  using TaskFactory = std::function<std::unique_ptr<IThreadFunction>()>;
  std::uint32_t CommitTask(std::uint32_t requested_id, const TaskFactory& make);
  void WorkerLoop();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::uint32_t lowest_id_ = 0;
  std::uint32_t highest_id_ = 0;
  std::uint32_t thread_count_ = 0;
  std::uint32_t live_count_ = 0;
  std::map<std::uint32_t, std::pair<std::unique_ptr<IThreadFunction>, std::uint32_t>> tasks_;
  std::deque<std::uint32_t> queue_;
  FreeIdSet free_ids_;  // the complement of tasks_' keys within the id bounds
};

// Owns the pool for the life of the process.
class CTaskExecuter {
 public:
  CTaskExecuter();
  virtual ~CTaskExecuter();
  CThreadPool& Pool() { return *pool_; }

 private:
  std::unique_ptr<CThreadPool> pool_;
};

}  // namespace vanto

#endif  // VANTO_COMMON_THREAD_POOL_H_
