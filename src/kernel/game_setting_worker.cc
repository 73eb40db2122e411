/*
 * Runs per-game settings on one detached background thread. Exec and Restore only add a Job to
 * jobs_ under mutex_ and wake changed_, and Run takes the jobs one at a time, in queue order,
 * outside the lock. Apply changes a locale value only after storing the value it replaces through
 * CGameLocalSettings. PutBack writes each stored value back and clears it once written. Start must
 * have succeeded before any job is accepted, and busy_ together with an empty queue lets WaitIdle
 * tell that the last job has finished.
 */
#include "kernel/game_setting_worker.h"

#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/app_paths.h"
#include "common/debug_log.h"
#include "data/game_local_settings.h"
#include "kernel/locale_setting.h"

namespace vanto {
namespace {

constexpr const char* kLogSource = "kernel/GameSetting.cpp";

// Each refusal becomes one error line naming the action, the game, the setting type and the
// reason; nothing is returned to the caller.
void LogRefused(const char* what, uint32_t game_id, uint32_t type, const std::string& reason) {
  VLOG(kLogSource, kLogError, "%s失败(gameid: %u, type: %u)：%s", what, game_id, type,
       reason.c_str());
}

}  // namespace

std::string GameSettingWorker::DrivesRoot() { return AppPaths::Get().Under("drives/"); }

bool GameSettingWorker::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second call returns true without starting another thread, so one Run loop drains the queue.
  if (started_) return true;
  try {
    std::thread([this] { Run(); }).detach();
  } catch (const std::system_error& e) {
    VLOG(kLogSource, kLogError, "启动游戏设置线程失败：%s", e.what());
    return false;
  }
  // started_ becomes true only once the thread exists, so Queue refuses jobs when creating it
  // threw.
  started_ = true;
  return true;
}

bool GameSettingWorker::IsStarted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_;
}

bool GameSettingWorker::Exec(uint32_t game_id, uint32_t type, std::string value) {
  return Queue(Job{false, game_id, type, std::move(value)});
}

// A restore job carries type 0 and no value; PutBack finds the types itself from the stored
// values.
bool GameSettingWorker::Restore(uint32_t game_id) { return Queue(Job{true, game_id, 0, {}}); }

bool GameSettingWorker::Queue(Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Refused before Start, so no job waits on a queue that no thread drains.
    if (!started_) return false;
    jobs_.push_back(std::move(job));
  }
  // notify_all because WaitIdle callers wait on the same condition variable as Run.
  changed_.notify_all();
  return true;
}

void GameSettingWorker::WaitIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  // busy_ covers the job Run has already popped, so an empty queue alone does not end the wait.
  changed_.wait(lock, [this] { return !started_ || (jobs_.empty() && !busy_); });
}

void GameSettingWorker::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return !jobs_.empty(); });
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    // Set before the lock is released, so WaitIdle never sees an empty queue while this job is
    // still running.
    busy_ = true;
    // The job runs without the lock, so Exec and Restore can queue more jobs meanwhile.
    lock.unlock();
    RunJob(job);
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

void GameSettingWorker::RunJob(const Job& job) {
  // The thread lives for the process: one failing job must not end it.
  try {
    if (job.restore) {
      PutBack(job.game_id);
    } else {
      Apply(job);
    }
  } catch (const std::exception& e) {
    LogRefused(job.restore ? "还原游戏设置" : "执行游戏设置", job.game_id, job.type, e.what());
  }
}

void GameSettingWorker::Apply(const Job& job) {
  // Type 2 is only logged at info level and counts as handled, not refused.
  if (job.type == kTypeRepairTool) {
    VLOG(kLogSource, kLogInfo, "游戏设置未执行(gameid: %u, type: %u)：本平台不运行修复工具",
         job.game_id, job.type);
    return;
  }
  if (job.type != kTypeLocale) {
    LogRefused("执行游戏设置", job.game_id, job.type, "未知的设置类型");
    return;
  }
  const std::optional<LocaleSettingValue> value = ParseLocaleSettingValue(job.value);
  if (!value) {
    LogRefused("执行游戏设置", job.game_id, job.type, "设置值格式错误");
    return;
  }
  std::string reason;
  // false: a new locale may not be empty; only PutBack lets an empty value be written back.
  const std::optional<LocaleTarget> target = OpenLocaleTarget(*value, DrivesRoot(), false, &reason);
  if (!target) {
    LogRefused("执行游戏设置", job.game_id, job.type, reason);
    return;
  }
  // The previous value goes to disk before the file changes. A value saved earlier for
  // the same file is the original one (the setting may be applied again before it is
  // put back) and stays.
  DataCenter::CGameLocalSettings& local = DataCenter::CGameLocalSettings::Get();
  const std::optional<std::string> saved = local.SavedValue(job.game_id, job.type);
  const std::optional<LocaleSettingValue> earlier =
      saved ? ParseLocaleSettingValue(*saved) : std::nullopt;
  // The stored value is keyed by game and type only. It is replaced when absent, unreadable or for
  // another path. Example: applying "ja" and then "ko" to a file that held "en" keeps "path|en"
  // stored, so a restore gives "en".
  if (!earlier || earlier->path_text != value->path_text) {
    const std::string previous = FormatLocaleSettingValue({value->path_text, target->current});
    // When saving fails the file is left unchanged, so no change is made without a value to put
    // back.
    if (!local.SetSavedValue(job.game_id, job.type, previous)) {
      LogRefused("执行游戏设置", job.game_id, job.type, "保存原值失败");
      return;
    }
  }
  if (!WriteLocale(*target, value->locale)) {
    LogRefused("执行游戏设置", job.game_id, job.type, "写入设置文件失败");
    return;
  }
  VLOG(kLogSource, kLogInfo, "执行游戏设置成功(gameid: %u, type: %u)", job.game_id, job.type);
}

void GameSettingWorker::PutBack(uint32_t game_id) {
  DataCenter::CGameLocalSettings& local = DataCenter::CGameLocalSettings::Get();
  const std::vector<uint32_t> types = local.TypesWithSavedValue(game_id);
  if (types.empty()) {
    VLOG(kLogSource, kLogDetail, "没有需要还原的游戏设置(gameid: %u)", game_id);
    return;
  }
  for (uint32_t type : types) {
    // Unknown types are logged and skipped, and their stored values stay in place.
    if (type != kTypeLocale) {
      LogRefused("还原游戏设置", game_id, type, "未知的设置类型");
      continue;
    }
    const std::optional<std::string> saved = local.SavedValue(game_id, type);
    const std::optional<LocaleSettingValue> value =
        saved ? ParseLocaleSettingValue(*saved) : std::nullopt;
    if (!value) {
      LogRefused("还原游戏设置", game_id, type, "原值格式错误");
      continue;
    }
    std::string reason;
    const std::optional<LocaleTarget> target =
        OpenLocaleTarget(*value, DrivesRoot(), true, &reason);
    if (!target) {
      LogRefused("还原游戏设置", game_id, type, reason);
      continue;
    }
    if (!WriteLocale(*target, value->locale)) {
      LogRefused("还原游戏设置", game_id, type, "写入设置文件失败");
      continue;
    }
    // Cleared only after a successful write, so a restore that failed can be tried again by a
    // later Restore.
    local.ClearSavedValue(game_id, type);
    VLOG(kLogSource, kLogInfo, "还原游戏设置成功(gameid: %u, type: %u)", game_id, type);
  }
}

}  // namespace vanto
