/*
 * Tests the debug log, which loads a separate logging library, writes one file per base name and
 * day under log/, and filters lines by a level that the library holds. LogFixture copies a built
 * library into a temporary base directory and installs a fake platform. The tests then use that
 * platform to bind library entry points directly, to make directory creation fail, and to read
 * debug output. Open and Write do nothing unless Load found the library. VLOG evaluates its
 * arguments only when the level is admitted.
 */
#include "common/debug_log.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fake/fake_platform.h"
#include "support/temp_dir.h"

namespace vanto {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::TodayStamp;

// A base directory holding a copy of the log library.
struct LogFixture {
  TempDir dir;
  platform::FakePlatform fake;
  // By default this copies the working library under the name Load looks for; the death test
  // passes a broken build instead.
  LogFixture(const char* library = VANTO_DEBUG_LIB, const char* name = "libVantoDebug.so") {
    fs::copy_file(library, dir.path() + name);
    fake.Install();
  }
};

// A global counter of how often VLOG arguments are evaluated, so it is reset before use.
int g_evaluations = 0;
int Counted() { return ++g_evaluations; }

TEST(DebugLog, PathCarriesTheBaseNameAndTheDate) {
  // Month and day are padded to two digits, so 2027, 1, 31 gives 20270131.
  EXPECT_EQ(DebugLog::LogFilePathFor("/b/", "trace", 2026, 12, 4), "/b/log/trace_20261204.log");
  EXPECT_EQ(DebugLog::LogFilePathFor("/b/", "vanto", 2027, 1, 31), "/b/log/vanto_20270131.log");
}

TEST(DebugLog, WritesAdmittedLinesToTheDaysFileAndOpensOnce) {
  LogFixture f;
  DebugLog log;
  log.Load(f.dir.path(), "libVantoDebug.so");
  ASSERT_TRUE(log.IsLoaded());
  log.Open(f.dir.path(), "trace");
  const std::string path = f.dir.path() + "log/trace_" + TodayStamp() + ".log";
  EXPECT_EQ(log.LogFilePath(), path);
  log.Write("kernel/Accel.cpp", 42, kLogInfo, "加速开始 %d", 7);
  log.Open(f.dir.path(), "other");  // already open: nothing changes
  EXPECT_EQ(log.LogFilePath(), path);
  EXPECT_FALSE(fs::exists(f.dir.path() + "log/other_" + TodayStamp() + ".log"));
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("kernel/Accel.cpp"), std::string::npos);
  EXPECT_NE(text.find("加速开始 7"), std::string::npos);
}

TEST(DebugLog, SkipsFormattingBelowTheLevel) {
  LogFixture f;
  DebugLog log;
  log.Load(f.dir.path(), "libVantoDebug.so");
  log.Open(f.dir.path(), "vanto");
  // Binds the level setter by loading the same library file through the fake platform. The level
  // set here is the one the log object consults, as the Admits checks show.
  auto set_level = reinterpret_cast<Debug_LogSetLevel_Fn>(
      f.fake.BindByName(f.fake.LoadLibrary(f.dir.path() + "libVantoDebug.so"), "Debug_LogSetLevel"));
  ASSERT_NE(set_level, nullptr);
  set_level(3);
  EXPECT_FALSE(log.Admits(kLogInfo));
  EXPECT_FALSE(log.Admits(kLogDetail));
  EXPECT_TRUE(log.Admits(kLogError));
  g_evaluations = 0;
  // VLOG goes through the process-wide facade; load it the same way.
  DebugLog::Get().Load(f.dir.path(), "libVantoDebug.so");
  DebugLog::Get().Open(f.dir.path(), "vanto");
  set_level(3);
  VLOG("kernel/User.cpp", kLogInfo, "%d", Counted());
  VLOG("kernel/User.cpp", kLogDetail, "%d", Counted());
  EXPECT_EQ(g_evaluations, 0);
  VLOG("kernel/User.cpp", kLogError, "%d", Counted());
  EXPECT_EQ(g_evaluations, 1);
}

TEST(DebugLog, MissingLibraryLeavesLoggingOff) {
  TempDir dir;
  DebugLog log;
  log.Load(dir.path(), "libVantoDebug.so");
  EXPECT_FALSE(log.IsLoaded());
  log.Open(dir.path(), "vanto");
  EXPECT_FALSE(log.Admits(kLogError));
  log.Write("kernel/Game.cpp", 1, kLogError, "dropped");
  EXPECT_FALSE(fs::exists(dir.path() + "log"));
}

TEST(DebugLog, AnUncreatableLogDirectoryKeepsTheLogClosed) {
  LogFixture f;
  f.fake.failing_directories.push_back(f.dir.path() + "log");
  DebugLog log;
  log.Load(f.dir.path(), "libVantoDebug.so");
  log.Open(f.dir.path(), "vanto");
  EXPECT_EQ(log.LogFilePath(), "");
  const auto outputs = f.fake.DebugOutputs();
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0], "创建日志目录失败");
}

TEST(DebugLogDeathTest, ALibraryLackingAnEntryPointEndsTheProcess) {
  EXPECT_EXIT(
      {
        LogFixture f(VANTO_BROKEN_DEBUG_LIB);
        DebugLog log;
        log.Load(f.dir.path(), "libVantoDebug.so");
      },
      ::testing::ExitedWithCode(255), "dll not found api - \"Debug_LogW\"");
}

}  // namespace
}  // namespace vanto
