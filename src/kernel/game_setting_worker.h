// The per-game system settings executor: one thread of its own that runs the game
// settings the user switches on, one at a time, and puts them back on request.
//
// Its job is deliberately narrow. A type-1 setting changes the locale value of the one
// settings file it names (see kernel/locale_setting.h for every check), after saving the
// value it replaces under "value" in temp/gameconfig.json; putting it back writes that
// saved value. A type-2 setting names a repair tool, which this platform does not run:
// the worker only logs it. Nothing else is ever written or started.
#ifndef VANTO_KERNEL_GAME_SETTING_WORKER_H_
#define VANTO_KERNEL_GAME_SETTING_WORKER_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "common/singleton.h"

namespace vanto {

class GameSettingWorker {
 public:
  static constexpr uint32_t kTypeLocale = 1;
  static constexpr uint32_t kTypeRepairTool = 2;

  // Starts the thread unless it runs already (a second Vanto_Init keeps it). False
  // when the thread could not be created (logged).
  bool Start();
  bool IsStarted() const;

  // Queues setting |type| of |game_id| with |value| (UTF-8). False when the thread is
  // not running.
  bool Exec(uint32_t game_id, uint32_t type, std::string value);
  // Queues putting back every saved value of |game_id|. False when not running.
  bool Restore(uint32_t game_id);

  // Blocks until every queued job has finished (for tests).
  void WaitIdle();

  // <base directory>drives/: drive X of a settings path is its folder x/.
  static std::string DrivesRoot();

  static GameSettingWorker& Get() { return TSingleton<GameSettingWorker>::Instance(); }

 private:
  struct Job {
    bool restore = false;
    uint32_t game_id = 0;
    uint32_t type = 0;
    std::string value;
  };

  bool Queue(Job job);
  void Run();
  void RunJob(const Job& job);
  void Apply(const Job& job);
  void PutBack(uint32_t game_id);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool busy_ = false;
  std::deque<Job> jobs_;
};

}  // namespace vanto

#endif  // VANTO_KERNEL_GAME_SETTING_WORKER_H_
