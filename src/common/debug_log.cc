/*
 * Binds the log library's entry points by name, opens the day's log file through it, and formats
 * messages before handing them on. Load must come first: Open, Admits and Write do nothing until
 * Load has stored the bound entry points and set the loaded flag, and Detach clears that flag so
 * later calls are dropped. The mutex serialises Load, Open, Detach and reads of the path, while
 * Admits and Write check the flag with acquire ordering and call through the entry points without
 * taking the lock.
 */
#include "common/debug_log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <memory>

#include "platform/platform.h"

namespace vanto {

void DebugLog::Load(const std::string& base_dir, const std::string& library_file) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second Load keeps the first library and its bindings.
  if (library_ != nullptr) return;
  platform::Platform& os = platform::Current();
  void* library = os.LoadLibrary(base_dir + library_file);
  if (library == nullptr) return;  // no log library: logging stays off
  library_ = library;

  // The pointers are gathered in a local copy and published to entry_ only after every name has
  // been resolved.
  EntryPoints e;
  struct Binding {
    const char* name;
    void** slot;
  };
  const Binding bindings[] = {
      {"Debug_Init", reinterpret_cast<void**>(&e.init)},
      {"Debug_UnInit", reinterpret_cast<void**>(&e.uninit)},
      {"Debug_IsInit", reinterpret_cast<void**>(&e.is_init)},
      {"Debug_LogSetEnable", reinterpret_cast<void**>(&e.set_enable)},
      {"Debug_LogGetEnable", reinterpret_cast<void**>(&e.get_enable)},
      {"Debug_LogSetLevel", reinterpret_cast<void**>(&e.set_level)},
      {"Debug_LogGetLevel", reinterpret_cast<void**>(&e.get_level)},
      {"Debug_LogA", reinterpret_cast<void**>(&e.log_a)},
      {"Debug_LogW", reinterpret_cast<void**>(&e.log_w)},
  };
  // Each name is looked up in table order; a missing one is reported to the debug output and then
  // to the user, and the process ends with -1.
  for (const Binding& b : bindings) {
    void* address = os.BindByName(library, b.name);
    if (address == nullptr) {
      const std::string text = std::string("dll not found api - \"") + b.name + "\"";
      os.DebugOutput(text);
      os.MessageBoxAndExit("提示", text, -1);
    }
    *b.slot = address;
  }
  entry_ = e;
  // Release ordering pairs with the acquire in IsLoaded, so a thread that sees the flag set also
  // sees every entry point stored just before.
  bound_.store(true, std::memory_order_release);
}

std::string DebugLog::LogFilePathFor(const std::string& base_dir, const std::string& base_name,
                                     int year, int month, int day) {
  char date[16];
  // Four-digit year, then two-digit month and day: year 5, month 3, day 9 gives "00050309", and 16
  // bytes hold the 8 digits and the NUL. base_dir is joined directly, so it must end with a
  // separator.
  std::snprintf(date, sizeof date, "%04d%02d%02d", year, month, day);
  return base_dir + "log/" + base_name + "_" + date + ".log";
}

void DebugLog::Open(const std::string& base_dir, const std::string& base_name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!IsLoaded()) return;
  // An already open library keeps its file, and log_path_ stays as it was.
  if (entry_.is_init()) return;
  platform::Platform& os = platform::Current();
  // Any result other than kFailed (created or already present) lets opening continue.
  if (os.MakeDirectory(base_dir + "log") == platform::MakeDirResult::kFailed) {
    os.DebugOutput("创建日志目录失败");
    return;
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1 below.
  localtime_r(&now, &local);
  log_path_ = LogFilePathFor(base_dir, base_name, local.tm_year + 1900, local.tm_mon + 1,
                             local.tm_mday);
  // The strings live in args_ so the pointers in argv_ stay valid after init returns; argv_ ends
  // with a null like a C argv, which the count passed to init leaves out.
  args_ = os.ProcessArguments();
  argv_.clear();
  for (std::string& a : args_) argv_.push_back(a.data());
  argv_.push_back(nullptr);
  entry_.init(static_cast<int>(args_.size()), argv_.data(), log_path_.c_str(), kMaxLogBytes);
  entry_.set_enable(true);
  // Admits passes levels at or above this one, so at kLogInfo (1) all three levels are written; at
  // 2, info messages would be dropped.
  entry_.set_level(kLogInfo);
}

void DebugLog::Detach() {
  // The library itself stays mapped: detached workers may be inside it while the
  // process ends, and the system releases it then.
  std::lock_guard<std::mutex> lock(mutex_);
  bound_.store(false, std::memory_order_release);
}

bool DebugLog::Admits(int level) const {
  if (!IsLoaded()) return false;
  return entry_.get_enable() && entry_.get_level() <= level;
}

void DebugLog::Write(const char* source, int line, int level, const char* format, ...) {
  if (!IsLoaded() || format == nullptr) return;
  char stack_buffer[1024];
  std::unique_ptr<char[]> heap_buffer;
  char* text = stack_buffer;
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  // vsnprintf returns the full length without the NUL; a 1500-character message overflows the
  // 1024-byte buffer, so a 1501-byte heap buffer is formatted again from the copied list, as the
  // first list has been used.
  int needed = std::vsnprintf(stack_buffer, sizeof stack_buffer, format, args);
  va_end(args);
  if (needed >= static_cast<int>(sizeof stack_buffer)) {
    heap_buffer.reset(new char[static_cast<std::size_t>(needed) + 1]);
    std::vsnprintf(heap_buffer.get(), static_cast<std::size_t>(needed) + 1, format, again);
    text = heap_buffer.get();
  }
  va_end(again);
  // A negative count means formatting failed, so nothing is written.
  if (needed < 0) return;
  // The finished text goes through "%s" so percent signs in it are not read as format directives
  // by the library.
  entry_.log_a(source != nullptr ? source : "", line, level, "%s", text);
}

std::string DebugLog::LogFilePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_path_;
}

}  // namespace vanto
