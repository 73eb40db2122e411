// VantoDebug: the diagnostic log behind include/vanto/vanto_debug.h.
//
// Lines go through one spdlog logger with a size-limited rotating file sink.
// The kernel's worker threads are detached and may keep logging while the
// process runs its static destructors, so nothing on the log path may depend
// on an object with a static destructor:
//   - the library state is a heap object that is never freed;
//   - the logger is built directly and never registered with spdlog's global
//     registry (whose destructor runs at exit), and spdlog::shutdown is never
//     called;
//   - the enable flag and level are plain atomics.
// A log call takes a reference to the current logger under a short lock, so
// Debug_UnInit can drop the file while other threads are still writing to it;
// the file is closed by whichever thread releases the last reference.

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "vanto/vanto_debug.h"

namespace {

// Older files kept beside the current one: kernel.log, kernel.1.log .. kernel.3.log.
constexpr std::size_t kRotatedFiles = 3;
// Used when the host passes a size limit of 0.
constexpr unsigned kDefaultMaxBytes = 10u * 1024u * 1024u;
// Lines shorter than this are formatted without touching the heap.
constexpr std::size_t kStackChars = 1024;
// Upper bound for one wide line; vswprintf cannot report the length it needs,
// so the buffer is grown step by step up to this size.
constexpr std::size_t kMaxWideChars = 1u << 20;

// Time with milliseconds, kernel thread id, then the text built by AppendPrefix
// and the message:
// "[2026-12-04 10:11:12.345] [tid 1234] [1] kernel/Accel.cpp:120 text"
constexpr const char* kPattern = "[%Y-%m-%d %H:%M:%S.%e] [tid %t] %v";

struct State {
  std::atomic<bool> enabled{false};
  std::atomic<int> level{1};
  std::atomic<bool> open{false};

  std::mutex init_mutex;    // serialises Debug_Init / Debug_UnInit
  std::mutex logger_mutex;  // guards |logger| itself, held only to copy or swap it
  std::shared_ptr<spdlog::logger> logger;
};

State& GetState() {
  // Deliberately leaked: see the note at the top of the file.
  static State* const state = new State;
  return *state;
}

std::shared_ptr<spdlog::logger> CurrentLogger(State& state) {
  std::lock_guard<std::mutex> lock(state.logger_mutex);
  return state.logger;
}

bool ShouldWrite(State& state, int level) {
  return state.open.load(std::memory_order_acquire) &&
         state.enabled.load(std::memory_order_relaxed) &&
         level >= state.level.load(std::memory_order_relaxed);
}

// The pattern prints our own level number; spdlog's level only matters to spdlog.
spdlog::level::level_enum ToSpdlogLevel(int level) {
  if (level >= 3) return spdlog::level::err;
  if (level == 2) return spdlog::level::info;
  return spdlog::level::debug;
}

// A small growable text buffer that starts on the stack.
class LineBuffer {
 public:
  LineBuffer() = default;
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  std::string_view view() const {
    return std::string_view(heap_.empty() ? stack_ : heap_.data(), size_);
  }

  void Append(const char* data, std::size_t n) {
    if (size_ + n <= sizeof(stack_) && heap_.empty()) {
      std::memcpy(stack_ + size_, data, n);
    } else {
      if (heap_.empty()) heap_.assign(stack_, size_);
      heap_.append(data, n);
    }
    size_ += n;
  }
  void Append(std::string_view text) { Append(text.data(), text.size()); }

  // Appends printf-style output. Returns false when the format cannot be applied.
  bool AppendV(const char* format, va_list args) {
    char local[kStackChars];
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(local, sizeof(local), format, copy);
    va_end(copy);
    if (needed < 0) return false;
    if (static_cast<std::size_t>(needed) < sizeof(local)) {
      Append(local, static_cast<std::size_t>(needed));
      return true;
    }
    std::string big(static_cast<std::size_t>(needed) + 1, '\0');
    va_copy(copy, args);
    const int written = std::vsnprintf(&big[0], big.size(), format, copy);
    va_end(copy);
    if (written < 0) return false;
    Append(big.data(), std::min(static_cast<std::size_t>(written), big.size() - 1));
    return true;
  }

  void AppendUtf8(char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    char out[4];
    std::size_t n;
    if (cp < 0x80) {
      out[0] = static_cast<char>(cp);
      n = 1;
    } else if (cp < 0x800) {
      out[0] = static_cast<char>(0xC0 | (cp >> 6));
      out[1] = static_cast<char>(0x80 | (cp & 0x3F));
      n = 2;
    } else if (cp < 0x10000) {
      out[0] = static_cast<char>(0xE0 | (cp >> 12));
      out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out[2] = static_cast<char>(0x80 | (cp & 0x3F));
      n = 3;
    } else {
      out[0] = static_cast<char>(0xF0 | (cp >> 18));
      out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out[3] = static_cast<char>(0x80 | (cp & 0x3F));
      n = 4;
    }
    Append(out, n);
  }

  // wchar_t is UTF-32 here; anything that is not a valid code point becomes U+FFFD.
  void AppendWide(const wchar_t* text, std::size_t n) {
    static_assert(sizeof(wchar_t) == 4, "wide text is expected to be UTF-32");
    for (std::size_t i = 0; i < n; ++i) {
      const auto value = static_cast<std::int64_t>(text[i]);
      AppendUtf8(value < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(value));
    }
  }

  // Appends wprintf-style output as UTF-8. Returns false when the format cannot
  // be applied.
  bool AppendWideV(const wchar_t* format, va_list args) {
    wchar_t local[kStackChars];
    va_list copy;
    va_copy(copy, args);
    int written = std::vswprintf(local, kStackChars, format, copy);
    va_end(copy);
    if (written >= 0) {
      AppendWide(local, static_cast<std::size_t>(written));
      return true;
    }
    // -1 means either "too long" or "bad conversion"; only a bigger buffer tells.
    for (std::size_t chars = kStackChars * 8; chars <= kMaxWideChars; chars *= 4) {
      std::wstring big(chars, L'\0');
      va_copy(copy, args);
      written = std::vswprintf(&big[0], chars, format, copy);
      va_end(copy);
      if (written >= 0) {
        AppendWide(big.data(), static_cast<std::size_t>(written));
        return true;
      }
    }
    return false;
  }

  // Line breaks at the end of a message would leave empty lines in the file.
  void TrimTrailingNewlines() {
    const char* data = heap_.empty() ? stack_ : heap_.data();
    while (size_ > 0 && (data[size_ - 1] == '\n' || data[size_ - 1] == '\r')) --size_;
    if (!heap_.empty()) heap_.resize(size_);
  }

 private:
  char stack_[kStackChars];
  std::size_t size_ = 0;
  std::string heap_;
};

// "[<level>] <source>:<line> " in front of every message.
void AppendPrefix(LineBuffer& buffer, const char* source_file, int line, int level) {
  char prefix[64];
  int n = std::snprintf(prefix, sizeof(prefix), "[%d] ", level);
  if (n > 0) buffer.Append(prefix, std::min(static_cast<std::size_t>(n), sizeof(prefix) - 1));
  if (source_file != nullptr) buffer.Append(source_file, std::strlen(source_file));
  n = std::snprintf(prefix, sizeof(prefix), ":%d ", line);
  if (n > 0) buffer.Append(prefix, std::min(static_cast<std::size_t>(n), sizeof(prefix) - 1));
}

void Write(State& state, int level, const LineBuffer& buffer) {
  const std::shared_ptr<spdlog::logger> logger = CurrentLogger(state);
  if (!logger) return;  // closed meanwhile
  logger->log(ToSpdlogLevel(level),
              spdlog::string_view_t(buffer.view().data(), buffer.view().size()));
}

std::string ProcessName(int argc, char** argv) {
  if (argc > 0 && argv != nullptr && argv[0] != nullptr && argv[0][0] != '\0') return argv[0];
  return program_invocation_name != nullptr ? program_invocation_name : "(unknown)";
}

void LogOpenFailure(const char* log_path, const char* reason) {
  std::fprintf(stderr, "VantoDebug: cannot open log '%s': %s\n",
               log_path != nullptr ? log_path : "", reason);
}

}  // namespace

extern "C" {

void Debug_Init(int argc, char** argv, const char* log_path, unsigned max_bytes) {
  try {
    State& state = GetState();
    std::lock_guard<std::mutex> init_lock(state.init_mutex);
    if (state.open.load(std::memory_order_acquire)) return;
    if (log_path == nullptr || log_path[0] == '\0') {
      LogOpenFailure(log_path, "no path given");
      return;
    }

    const std::filesystem::path path(log_path);
    if (path.has_parent_path()) {
      std::error_code ec;
      std::filesystem::create_directories(path.parent_path(), ec);
      // A failure here shows up as a failure to open the file below.
    }

    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        log_path, max_bytes != 0 ? max_bytes : kDefaultMaxBytes, kRotatedFiles);
    auto logger = std::make_shared<spdlog::logger>("vanto", std::move(sink));
    logger->set_pattern(kPattern);
    logger->set_level(spdlog::level::trace);  // filtering is done here, not by spdlog
    logger->flush_on(spdlog::level::trace);   // every line reaches the file at once

    char header[256];
    const std::string process = ProcessName(argc, argv);
    std::snprintf(header, sizeof(header), "[-] log opened by %.180s, pid %ld", process.c_str(),
                  static_cast<long>(::getpid()));
    logger->log(spdlog::level::info, spdlog::string_view_t(header, std::strlen(header)));

    {
      std::lock_guard<std::mutex> lock(state.logger_mutex);
      state.logger = std::move(logger);
    }
    state.open.store(true, std::memory_order_release);
  } catch (const std::exception& e) {
    LogOpenFailure(log_path, e.what());
  } catch (...) {
    LogOpenFailure(log_path, "unknown error");
  }
}

void Debug_UnInit(void) {
  try {
    State& state = GetState();
    std::lock_guard<std::mutex> init_lock(state.init_mutex);
    state.open.store(false, std::memory_order_release);
    std::shared_ptr<spdlog::logger> logger;
    {
      std::lock_guard<std::mutex> lock(state.logger_mutex);
      logger.swap(state.logger);
    }
    // Threads still writing hold their own reference; the last one closes the file.
    if (logger) logger->flush();
  } catch (...) {
  }
}

bool Debug_IsInit(void) { return GetState().open.load(std::memory_order_acquire); }

void Debug_LogSetEnable(bool enable) {
  GetState().enabled.store(enable, std::memory_order_relaxed);
}

bool Debug_LogGetEnable(void) { return GetState().enabled.load(std::memory_order_relaxed); }

void Debug_LogSetLevel(int level) { GetState().level.store(level, std::memory_order_relaxed); }

int Debug_LogGetLevel(void) { return GetState().level.load(std::memory_order_relaxed); }

void Debug_LogA(const char* source_file, int line, int level, const char* format, ...) {
  try {
    State& state = GetState();
    if (!ShouldWrite(state, level)) return;
    LineBuffer buffer;
    AppendPrefix(buffer, source_file, line, level);
    if (format != nullptr) {
      va_list args;
      va_start(args, format);
      const bool ok = buffer.AppendV(format, args);
      va_end(args);
      if (!ok) {
        buffer.Append("(unformattable) ");
        buffer.Append(format, std::strlen(format));
      }
    }
    buffer.TrimTrailingNewlines();
    Write(state, level, buffer);
  } catch (...) {
  }
}

void Debug_LogW(const char* source_file, int line, int level, const wchar_t* format, ...) {
  try {
    State& state = GetState();
    if (!ShouldWrite(state, level)) return;
    LineBuffer buffer;
    AppendPrefix(buffer, source_file, line, level);
    if (format != nullptr) {
      va_list args;
      va_start(args, format);
      const bool ok = buffer.AppendWideV(format, args);
      va_end(args);
      if (!ok) {
        buffer.Append("(unformattable) ");
        buffer.AppendWide(format, std::wcslen(format));
      }
    }
    buffer.TrimTrailingNewlines();
    Write(state, level, buffer);
  } catch (...) {
  }
}

}  // extern "C"
