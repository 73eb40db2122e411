// The kernel's side of the diagnostic log: it binds the log library's entry points,
// opens the day's log file, and formats a message only when the library would write it.
#ifndef VANTO_COMMON_DEBUG_LOG_H_
#define VANTO_COMMON_DEBUG_LOG_H_

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "common/singleton.h"
#include "vanto/vanto_debug.h"

namespace vanto {

// Levels of a message.
enum LogLevel : int { kLogInfo = 1, kLogDetail = 2, kLogError = 3 };

class DebugLog {
 public:
  // Size limit handed to the library for the log file.
  static constexpr unsigned kMaxLogBytes = 104857600;

  // Loads |library_file| from |base_dir| unless a library is loaded already, and binds
  // the entry points. A library lacking one of them is fatal: the user is told and the
  // process ends with -1. A missing library leaves logging off.
  void Load(const std::string& base_dir, const std::string& library_file);
  // Opens <base_dir>log/<base_name>_YYYYMMDD.log unless the library is open already.
  void Open(const std::string& base_dir, const std::string& base_name);
  // Forgets the library at unload; later calls are dropped.
  void Detach();

  bool IsLoaded() const { return bound_.load(std::memory_order_acquire); }
  // Whether a message at |level| would be written.
  bool Admits(int level) const;
  // Formats and writes one message (UTF-8 printf format).
  void Write(const char* source, int line, int level, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  // The path handed to the library by the last Open; empty before.
  std::string LogFilePath() const;

  // <base_dir>log/<base_name>_YYYYMMDD.log for the given local date.
  static std::string LogFilePathFor(const std::string& base_dir, const std::string& base_name,
                                    int year, int month, int day);

  static DebugLog& Get() { return TSingleton<DebugLog>::Instance(); }

 private:
  struct EntryPoints {
    Debug_Init_Fn init = nullptr;
    Debug_UnInit_Fn uninit = nullptr;
    Debug_IsInit_Fn is_init = nullptr;
    Debug_LogSetEnable_Fn set_enable = nullptr;
    Debug_LogGetEnable_Fn get_enable = nullptr;
    Debug_LogSetLevel_Fn set_level = nullptr;
    Debug_LogGetLevel_Fn get_level = nullptr;
    Debug_LogA_Fn log_a = nullptr;
    Debug_LogW_Fn log_w = nullptr;
  };

  mutable std::mutex mutex_;  // guards loading, opening and the fields below
  void* library_ = nullptr;
  EntryPoints entry_;  // written once before bound_ is set
  std::atomic<bool> bound_{false};
  std::string log_path_;
  std::vector<std::string> args_;  // argv handed to the library stays alive here
  std::vector<char*> argv_;
};

}  // namespace vanto

// Logs one message from |source| (a path such as "kernel/Accel.cpp"); the arguments
// are evaluated only when the level is admitted.
#define VLOG(source, level, ...)                                          \
  do {                                                                    \
    ::vanto::DebugLog& vlog_facade_ = ::vanto::DebugLog::Get();           \
    if (vlog_facade_.Admits(level))                                       \
      vlog_facade_.Write((source), __LINE__, (level), __VA_ARGS__);       \
  } while (0)

#endif  // VANTO_COMMON_DEBUG_LOG_H_
