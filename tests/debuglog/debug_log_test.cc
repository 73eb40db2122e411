// Tests for libVantoDebug.so. The library is loaded with dlopen and its entry
// points are bound by name, the same way the kernel binds them.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vanto/vanto_debug.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace fs = std::filesystem;

namespace {

// One pointer for each of the nine entry points; each stays null until Bind finds its symbol.
struct Api {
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

// dlsym returns void*, which is cast to the function pointer type; a missing symbol leaves the
// slot null for LoadApi to catch.
template <typename Fn>
void Bind(void* handle, const char* name, Fn* out) {
  *out = reinterpret_cast<Fn>(dlsym(handle, name));
}

// Loaded once and never unloaded: the library keeps process-wide state.
const Api* LoadApi() {
  // The static is set up once, on first use. A failed load stores nullptr for good, so every later
  // test fails its SetUp at ASSERT_NE as well.
  static const Api* api = []() -> const Api* {
    // RTLD_NOW resolves every symbol of the library at load time instead of on first call, so a
    // broken dependency shows up here.
    void* handle = dlopen(VANTO_DEBUG_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      ADD_FAILURE() << "dlopen failed: " << dlerror();
      return nullptr;
    }
    // The Api object, like the handle, is never released.
    auto* bound = new Api;
    Bind(handle, "Debug_Init", &bound->init);
    Bind(handle, "Debug_UnInit", &bound->uninit);
    Bind(handle, "Debug_IsInit", &bound->is_init);
    Bind(handle, "Debug_LogSetEnable", &bound->set_enable);
    Bind(handle, "Debug_LogGetEnable", &bound->get_enable);
    Bind(handle, "Debug_LogSetLevel", &bound->set_level);
    Bind(handle, "Debug_LogGetLevel", &bound->get_level);
    Bind(handle, "Debug_LogA", &bound->log_a);
    Bind(handle, "Debug_LogW", &bound->log_w);
    // The pointers are gathered into one array so that a single count detects any symbol that was
    // not found.
    const void* slots[] = {reinterpret_cast<const void*>(bound->init),
                           reinterpret_cast<const void*>(bound->uninit),
                           reinterpret_cast<const void*>(bound->is_init),
                           reinterpret_cast<const void*>(bound->set_enable),
                           reinterpret_cast<const void*>(bound->get_enable),
                           reinterpret_cast<const void*>(bound->set_level),
                           reinterpret_cast<const void*>(bound->get_level),
                           reinterpret_cast<const void*>(bound->log_a),
                           reinterpret_cast<const void*>(bound->log_w)};
    if (std::count(std::begin(slots), std::end(slots), nullptr) != 0) {
      ADD_FAILURE() << "an entry point is missing from " << VANTO_DEBUG_LIBRARY;
      return nullptr;
    }
    return bound;
  }();
  return api;
}

// A written line split into its thread id and everything after "[tid N] ".
struct Line {
  long tid = -1;
  std::string rest;
};

// Expects "[YYYY-MM-DD HH:MM:SS.mmm] [tid N] " in front of the text.
bool ParseLine(const std::string& text, Line* line) {
  // A template of the stamp: each '#' must be a digit and every other character must match
  // exactly, up to and including "[tid ".
  static const char kStamp[] = "[####-##-## ##:##:##.###] [tid ";  // # is a digit
  // sizeof counts the terminating NUL, so 1 is subtracted to get the length of the prefix.
  const std::size_t stamp_size = sizeof(kStamp) - 1;
  if (text.size() < stamp_size) return false;
  for (std::size_t i = 0; i < stamp_size; ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kStamp[i] == '#' ? !digit : text[i] != kStamp[i]) return false;
  }
  // The search starts after the prefix, so the first "] " found closes the thread id.
  const std::size_t end = text.find("] ", stamp_size);
  // end equal to stamp_size means "[tid ] " with an empty id.
  if (end == std::string::npos || end == stamp_size) return false;
  const std::string tid = text.substr(stamp_size, end - stamp_size);
  // Only digits are accepted, so stol never sees a sign, a space or letters.
  if (tid.find_first_not_of("0123456789") != std::string::npos) return false;
  line->tid = std::stol(tid);
  // 2 skips the "] " itself, leaving the level, source and text.
  line->rest = text.substr(end + 2);
  return true;
}

std::vector<std::string> ReadLines(const fs::path& path) {
  std::vector<std::string> lines;
  // Binary mode means no newline translation; getline removes only the '\n', so a stray '\r' would
  // stay in the text.
  std::ifstream in(path, std::ios::binary);
  for (std::string text; std::getline(in, text);) lines.push_back(text);
  return lines;
}

// Parses every line of |path|; a line without the full prefix fails the test.
std::vector<Line> ReadParsed(const fs::path& path) {
  std::vector<Line> parsed;
  // A malformed line is still pushed, so indexes into the result keep matching line numbers in the
  // file.
  for (const std::string& text : ReadLines(path)) {
    Line line;
    EXPECT_TRUE(ParseLine(text, &line)) << "malformed line: " << text;
    parsed.push_back(line);
  }
  return parsed;
}

// Under AddressSanitizer the leak scan at exit cannot stop threads that are
// busy writing; scanning early also skips the scan at exit.
void LeakScanNow() {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
}

std::string Header(const char* process) {
  // The line the library writes first after each open: "[-] log opened by " with the program name
  // and this process's pid, for example "[-] log opened by vanto-host, pid 4242".
  return std::string("[-] log opened by ") + process + ", pid " + std::to_string(getpid());
}

class DebugLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    api_ = LoadApi();
    ASSERT_NE(api_, nullptr);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The folder is named after both the pid and the test, so parallel runs and separate tests
    // never share a log; remove_all clears whatever a crashed earlier run left.
    dir_ = fs::temp_directory_path() /
           ("vanto_debug_" + std::to_string(getpid()) + "_" + info->name());
    fs::remove_all(dir_);
    log_ = dir_ / "logs" / "kernel.log";  // the "logs" folder does not exist yet
  }

  // Leaves the library closed, disabled and at level 1, as a fresh process has it.
  void TearDown() override {
    if (api_ != nullptr) {
      // Closing comes first, so nothing is written while enable and level are reset.
      api_->uninit();
      api_->set_enable(false);
      api_->set_level(1);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The default limit is 1u << 20, which is 1048576 bytes. argv is built from a writable char
  // array because init takes non-const char pointers.
  void Init(const fs::path& path, unsigned max_bytes = 1u << 20) {
    char name[] = "vanto-host";
    char* argv[] = {name, nullptr};
    api_->init(1, argv, path.c_str(), max_bytes);
  }

  std::vector<std::string> Texts(const fs::path& path) {
    std::vector<std::string> texts;
    for (const Line& line : ReadParsed(path)) texts.push_back(line.rest);
    return texts;
  }

  const Api* api_ = nullptr;
  fs::path dir_;
  fs::path log_;
};

TEST_F(DebugLogTest, WritesOnlyWhenOpenEnabledAndAtOrAboveLevel) {
  EXPECT_FALSE(api_->get_enable());
  EXPECT_EQ(api_->get_level(), 1);

  api_->set_enable(true);
  api_->log_a("early.cc", 1, 3, "before init");  // dropped: nothing is open
  api_->set_enable(false);
  EXPECT_FALSE(api_->is_init());

  Init(log_);
  ASSERT_TRUE(api_->is_init());

  struct Row {
    bool enable;
    int level;
    int message_level;
    bool written;
  };
  // A line is written only when logging is enabled and the message level is at least the set
  // level. For example, level 2 drops a level-1 message and writes a level-2 one, and the disabled
  // first row writes nothing even at level 3.
  const Row rows[] = {
      {false, 1, 3, false}, {true, 1, 1, true},  {true, 2, 1, false},
      {true, 2, 2, true},   {true, 3, 2, false}, {true, 3, 3, true},
  };
  // Init has already written the header line, so the expected texts start with it.
  std::vector<std::string> expected = {Header("vanto-host")};
  for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
    const Row& row = rows[i];
    api_->set_enable(row.enable);
    api_->set_level(row.level);
    EXPECT_EQ(api_->get_enable(), row.enable);
    EXPECT_EQ(api_->get_level(), row.level);
    api_->log_a("filter.cc", i, row.message_level, "row %d", i);
    if (row.written) {
      // Each kept line reads "[level] file:line text", for example "[2] filter.cc:3 row 3".
      expected.push_back("[" + std::to_string(row.message_level) +
                         "] filter.cc:" + std::to_string(i) + " row " + std::to_string(i));
    }
  }
  EXPECT_EQ(Texts(log_), expected);
}

TEST_F(DebugLogTest, LineCarriesThreadLevelSourceAndText) {
  Init(log_);
  ASSERT_TRUE(api_->is_init());
  api_->set_enable(true);

  // A lone surrogate, a value above U+10FFFF and -1 are not valid code points, and each must come
  // out as U+FFFD.
  const std::wstring bad = {L'<', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000),
                            static_cast<wchar_t>(-1), L'>'};
  // 5000 narrow bytes and 3000 two-byte UTF-8 characters, which is 6000 bytes; the expected texts
  // show that such long messages arrive in full.
  const std::string long_narrow(5000, 'x');
  const std::wstring long_wide(3000, L'ж');
  std::string long_wide_utf8;
  for (int i = 0; i < 3000; ++i) long_wide_utf8 += "ж";

  struct Case {
    std::function<void()> log;
    std::string expected;
  };
  const Case cases[] = {
      {[&] { api_->log_a("kernel/Accel.cpp", 120, 3, "%s: %d", "创建日志目录失败", 13); },
       "[3] kernel/Accel.cpp:120 创建日志目录失败: 13"},
      {[&] { api_->log_w("kernel/Wide.cpp", 7, 2, L"宽字符 %ls %d ü", L"€𝄞", 5); },
       "[2] kernel/Wide.cpp:7 宽字符 €𝄞 5 ü"},
      {[&] { api_->log_w("kernel/Wide.cpp", 8, 1, L"%ls", bad.c_str()); },
       "[1] kernel/Wide.cpp:8 <\uFFFD\uFFFD\uFFFD>"},
      {[&] { api_->log_a("nl.cc", 2, 1, "ends with a line break\n"); },
       "[1] nl.cc:2 ends with a line break"},
      {[&] { api_->log_a("long.cc", 3, 1, "%s", long_narrow.c_str()); },
       "[1] long.cc:3 " + long_narrow},
      {[&] { api_->log_w("long.cc", 4, 1, L"%ls", long_wide.c_str()); },
       "[1] long.cc:4 " + long_wide_utf8},
      {[&] { api_->log_a(nullptr, 5, 1, nullptr); }, "[1] :5 "},
      {[&] { api_->log_w(nullptr, 6, 1, nullptr); }, "[1] :6 "},
  };
  for (const Case& c : cases) c.log();

  const std::vector<Line> lines = ReadParsed(log_);
  // One header plus one line for each case, in the order they were logged.
  ASSERT_EQ(lines.size(), std::size(cases) + 1);
  EXPECT_EQ(lines[0].rest, Header("vanto-host"));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // All cases run on this thread, so every line must carry its kernel thread id as gettid
    // returns it.
    EXPECT_EQ(lines[i + 1].tid, static_cast<long>(gettid()));
    EXPECT_EQ(lines[i + 1].rest, cases[i].expected);
  }
}

TEST_F(DebugLogTest, SecondInitIsIgnoredAndUnInitCloses) {
  const fs::path other = dir_ / "other.log";
  Init(log_);
  // A second Init while a log is open does nothing: the other path is never created.
  Init(other);
  EXPECT_TRUE(api_->is_init());
  EXPECT_FALSE(fs::exists(other));

  api_->set_enable(true);
  api_->log_a("a.cc", 1, 1, "kept");
  api_->uninit();
  EXPECT_FALSE(api_->is_init());
  api_->log_a("a.cc", 2, 1, "dropped after close");
  api_->uninit();  // closing twice is harmless

  Init(log_);  // reopening appends
  EXPECT_TRUE(api_->is_init());
  api_->log_a("a.cc", 3, 1, "reopened");
  // The line logged while closed is absent, and the reopen shows up as a second header in the same
  // file.
  const std::vector<std::string> expected = {Header("vanto-host"), "[1] a.cc:1 kept",
                                             Header("vanto-host"), "[1] a.cc:3 reopened"};
  EXPECT_EQ(Texts(log_), expected);
}

TEST_F(DebugLogTest, UnusablePathLeavesLogClosed) {
  fs::create_directories(dir_);
  // A regular file stands where a folder is needed, so the log folder cannot be created below it.
  std::ofstream(dir_ / "blocker") << "a file, not a folder";
  Init(dir_ / "blocker" / "kernel.log");
  EXPECT_FALSE(api_->is_init());
  api_->set_enable(true);
  // No expectation follows: the test passes if logging while closed returns without a crash.
  api_->log_a("a.cc", 1, 3, "dropped");
  api_->log_w("a.cc", 2, 3, L"dropped");
}

TEST_F(DebugLogTest, ConcurrentLinesStayWhole) {
  constexpr int kThreads = 40;
  constexpr int kLinesPerThread = 250;
  const std::string payload(60, 'p');
  // A 64 MiB limit: 10000 lines of roughly 110 bytes come to about 1.1 MB, so no rotation happens
  // and every line stays in one file.
  Init(log_, 64u << 20);
  api_->set_enable(true);

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLinesPerThread; ++i) {
        if (i % 2 == 0) {
          // The levels cycle through 1, 2 and 3; all are written because TearDown of the previous
          // test, or a fresh process, leaves the level at 1.
          api_->log_a("conc.cc", t, 1 + i % 3, "t=%d i=%d %s", t, i, payload.c_str());
        } else {
          // In a wide format, %s without a length modifier takes a narrow string, so the narrow
          // payload is passed unchanged.
          api_->log_w("conc.cc", t, 1 + i % 3, L"t=%d i=%d %s", t, i, payload.c_str());
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::set<std::pair<int, int>> seen;
  const std::vector<Line> lines = ReadParsed(log_);
  // Exactly one header plus 40 × 250 = 10000 lines; a torn or merged line would fail ParseLine or
  // change this count.
  ASSERT_EQ(lines.size(), 1u + kThreads * kLinesPerThread);
  for (std::size_t n = 1; n < lines.size(); ++n) {
    int level = 0, source_line = -1, t = -1, i = -1, consumed = 0;
    // %n stores how many characters were consumed, so the rest can be compared with the payload;
    // it does not add to the count that sscanf returns, hence 4.
    const int fields = std::sscanf(lines[n].rest.c_str(), "[%d] conc.cc:%d t=%d i=%d %n", &level,
                                   &source_line, &t, &i, &consumed);
    ASSERT_EQ(fields, 4) << lines[n].rest;
    EXPECT_EQ(level, 1 + i % 3);
    // Each thread passed its index t as the source line number.
    EXPECT_EQ(source_line, t);
    EXPECT_EQ(lines[n].rest.substr(static_cast<std::size_t>(consumed)), payload);
    seen.emplace(t, i);
  }
  // 10000 distinct (t, i) pairs mean no line was lost or written twice.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLinesPerThread));
}

TEST_F(DebugLogTest, UnInitWhileOtherThreadsLogIsSafe) {
  // Enabled before any Init, so the threads log both while the file is closed and while it is
  // open.
  api_->set_enable(true);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      while (!stop.load()) api_->log_a("race.cc", t, 2, "racing line from %d", t);
    });
  }
  for (int round = 0; round < 20; ++round) {
    // Twenty open and close cycles run while eight threads keep logging; each open appends another
    // header.
    Init(log_);
    EXPECT_TRUE(api_->is_init());
    api_->uninit();
  }
  stop = true;
  for (std::thread& thread : threads) thread.join();
  // The result is discarded; ReadParsed fails the test on any line that was cut short.
  ReadParsed(log_);  // every line is whole
}

TEST_F(DebugLogTest, RotatesAtSizeLimitAndKeepsFewFiles) {
  constexpr unsigned kLimit = 4096;
  Init(log_, kLimit);
  api_->set_enable(true);
  const std::string payload(80, 'r');
  // 400 lines of about 100 bytes give about 40 KB against a 4096-byte limit.
  constexpr int kLines = 400;  // about ten times the limit
  for (int i = 0; i < kLines; ++i) api_->log_a("rot.cc", i, 1, "%s", payload.c_str());

  std::vector<fs::path> files;
  // Every file in the log folder is listed, the rotated ones as well as the current one.
  for (const auto& entry : fs::directory_iterator(log_.parent_path()))
    files.push_back(entry.path());
  EXPECT_GE(files.size(), 2u);
  EXPECT_LE(files.size(), 4u);  // the current file and at most three older ones
  for (const fs::path& file : files) {
    // No file, current or rotated, may grow past the limit, and each must hold only whole lines.
    EXPECT_LE(fs::file_size(file), kLimit) << file;
    ReadParsed(file);
  }
  const std::vector<std::string> current = Texts(log_);
  ASSERT_FALSE(current.empty());
  // The last line logged must be found in the current file, so rotation moves older text away from
  // log_.
  EXPECT_EQ(current.back(), "[1] rot.cc:" + std::to_string(kLines - 1) + " " + payload);
}

// Detached threads may still log while the process runs its static destructors.
TEST_F(DebugLogTest, LoggingDuringProcessExitDoesNotCrash) {
  // The "threadsafe" style starts the death test by running the test binary again instead of
  // forking a process that already runs threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test afresh; the path set here first is kept there, so the
  // child writes into this process's folder, which is removed with the test.
  ASSERT_EQ(setenv("VANTO_DEBUG_TEST_EXIT_LOG", log_.c_str(), 0), 0);
  EXPECT_EXIT(
      {
        LeakScanNow();
        Init(std::getenv("VANTO_DEBUG_TEST_EXIT_LOG"));
        api_->set_enable(true);
        static std::atomic<int> started{0};
        for (int t = 0; t < 8; ++t) {
          // The Api pointer is copied into the lambda and started is static, so the detached
          // threads never touch the fixture or a local that goes away.
          std::thread([api = api_, t] {
            api->log_a("exit.cc", t, 1, "started");
            started.fetch_add(1);
            for (;;) api->log_w("exit.cc", t, 1, L"still logging %d", t);
          }).detach();
        }
        while (started.load() < 8) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  unsetenv("VANTO_DEBUG_TEST_EXIT_LOG");
  // The parent checks that the child created the log at the shared path.
  EXPECT_TRUE(fs::exists(log_));
}

TEST(DebugLogExports, OnlyTheEntryPointsAreExported) {
  // nm lists the library's dynamic symbols; the test is skipped where the tool is not installed.
  if (std::system("command -v nm >/dev/null 2>&1") != 0) GTEST_SKIP() << "nm not available";
  const std::string command =
      std::string("nm -D --defined-only '") + VANTO_DEBUG_LIBRARY + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> exported;
  char buffer[512];
  while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
    std::string line(buffer);
    // Trailing line breaks are removed; for a line made only of them, npos + 1 wraps to 0 and the
    // whole line is erased.
    line.erase(line.find_last_not_of("\r\n") + 1);
    // A line of nm output ends with the symbol name, so the text after the last space is taken.
    const std::size_t space = line.find_last_of(' ');
    if (!line.empty()) exported.insert(line.substr(space == std::string::npos ? 0 : space + 1));
  }
  EXPECT_EQ(pclose(pipe), 0);
  const std::set<std::string> expected = {
      "Debug_Init",         "Debug_UnInit",       "Debug_IsInit",
      "Debug_LogSetEnable", "Debug_LogGetEnable", "Debug_LogSetLevel",
      "Debug_LogGetLevel",  "Debug_LogA",         "Debug_LogW"};
  // Equality of the sets means no other defined dynamic symbol is exported.
  EXPECT_EQ(exported, expected);
}

}  // namespace
