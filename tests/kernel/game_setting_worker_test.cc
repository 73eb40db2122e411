/*
 * Tests the game setting worker, a background thread that takes Exec and Restore jobs for a game
 * and a setting type. A type 1 value names a settings file by its Windows path and a locale after
 * "|". The worker rewrites that file's locale under the fake drive folder, saves the previous
 * value in CGameLocalSettings so Restore can put it back, and logs each outcome. Jobs are refused
 * until Start, and each helper waits for the worker to go idle so the file and log can be checked
 * at once.
 */
#include "kernel/game_setting_worker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "common/app_paths.h"
#include "common/debug_log.h"
#include "common/file_util.h"
#include "data/game_local_settings.h"
#include "platform/fake/fake_platform.h"
#include "support/temp_dir.h"

namespace vanto {
namespace {

namespace fs = std::filesystem;
using DataCenter::CGameLocalSettings;

// The value's path names drive C; SettingsFile shows where the fake platform keeps it under the
// base directory. kOriginal and kApplied differ only in the locale line.
constexpr const char* kSettingsPath = "C:\\ProgramData\\Game\\live.product_settings.yaml";
constexpr const char* kOriginal = "install: here\nsettings:\n  locale: \"en_US\"\n  volume: 3\n";
constexpr const char* kApplied = "install: here\nsettings:\n  locale: \"zh_CN\"\n  volume: 3\n";

// A base directory with the log open and one game settings file under drive C.
class GameSettingWorkerTest : public ::testing::Test {
 protected:
  GameSettingWorkerTest() {
    fs::copy_file(VANTO_DEBUG_LIB, dir_.path() + "libVantoDebug.so");
    fake_.Install();
    AppPaths::Get().SetBaseDirectory(dir_.path());
    DebugLog::Get().Load(dir_.path(), "libVantoDebug.so");
    DebugLog::Get().Open(dir_.path(), "vanto");
    // Every test starts from the original settings file.
    EXPECT_TRUE(ReplaceFileAtomically(SettingsFile(), kOriginal));
  }
  std::string SettingsFile() const {
    return dir_.path() + "drives/c/ProgramData/Game/live.product_settings.yaml";
  }
  std::string Log() const { return testing::ReadFile(DebugLog::Get().LogFilePath()); }
  // Runs one job to its end.
  void Exec(uint32_t game, uint32_t type, const std::string& value) {
    ASSERT_TRUE(worker().Exec(game, type, value));
    worker().WaitIdle();
  }
  void Restore(uint32_t game) {
    ASSERT_TRUE(worker().Restore(game));
    worker().WaitIdle();
  }
  // Every file under the base directory except the log.
  std::set<std::string> Files() const {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      const std::string path = entry.path().string();
      if (entry.is_regular_file() && path.find("/log/") == std::string::npos) files.insert(path);
    }
    return files;
  }
  static GameSettingWorker& worker() { return GameSettingWorker::Get(); }
  testing::TempDir dir_;
  platform::FakePlatform fake_;
};

// Before Start, Exec and Restore return false. The test expects a second Start to return true
// while the worker stays started.
TEST_F(GameSettingWorkerTest, NothingIsTakenBeforeTheThreadStarts) {
  EXPECT_FALSE(worker().IsStarted());
  EXPECT_FALSE(worker().Exec(10, 1, std::string(kSettingsPath) + "|zh_CN"));
  EXPECT_FALSE(worker().Restore(10));
  ASSERT_TRUE(worker().Start());
  ASSERT_TRUE(worker().Start());  // a second start keeps the one thread
  EXPECT_TRUE(worker().IsStarted());
}

TEST_F(GameSettingWorkerTest, ALocaleSettingIsAppliedAndPutBack) {
  ASSERT_TRUE(worker().Start());
  Exec(361, 1, std::string(kSettingsPath) + "|zh_CN");
  EXPECT_EQ(testing::ReadFile(SettingsFile()), kApplied);
  // The saved value is the same path with the locale the file held before, en_US.
  EXPECT_EQ(CGameLocalSettings::Get().SavedValue(361, 1), std::string(kSettingsPath) + "|en_US");
  EXPECT_NE(Log().find("执行游戏设置成功(gameid: 361, type: 1)"), std::string::npos) << Log();

  // Applying again (even another locale) keeps the original as the value to put back.
  Exec(361, 1, std::string(kSettingsPath) + "|ja_JP");
  EXPECT_EQ(CGameLocalSettings::Get().SavedValue(361, 1), std::string(kSettingsPath) + "|en_US");

  Restore(361);
  EXPECT_EQ(testing::ReadFile(SettingsFile()), kOriginal);
  // A finished Restore clears the saved value, which is why the second Restore leaves the file
  // untouched.
  EXPECT_EQ(CGameLocalSettings::Get().SavedValue(361, 1), std::nullopt);
  EXPECT_NE(Log().find("还原游戏设置成功(gameid: 361, type: 1)"), std::string::npos) << Log();

  // Nothing left to put back: the file stays.
  Restore(361);
  EXPECT_EQ(testing::ReadFile(SettingsFile()), kOriginal);
}

TEST_F(GameSettingWorkerTest, AValueNamingAnythingOutsideItsDriveFolderWritesNothing) {
  testing::TempDir outside;
  const std::string victim = outside.path() + "victim.yaml";
  ASSERT_TRUE(ReplaceFileAtomically(victim, kOriginal));
  fs::create_symlink(victim, dir_.path() + "drives/c/ProgramData/Game/escape.yaml");
  ASSERT_TRUE(worker().Start());
  const std::set<std::string> before = Files();

  // A symlink leading out of the folder, ".." climbing out, an absolute path outside, a newline
  // adding a line, a missing locale and an extra field: each must be refused.
  const std::string values[] = {
      "C:\\ProgramData\\Game\\escape.yaml|zh_CN",
      "C:\\ProgramData\\..\\..\\..\\victim.yaml|zh_CN",
      victim + "|zh_CN",
      std::string(kSettingsPath) + "|zh_CN\nvolume: 0",
      std::string(kSettingsPath),
      std::string(kSettingsPath) + "|zh_CN|x",
  };
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    Exec(7, 1, value);
  }
  EXPECT_EQ(testing::ReadFile(victim), kOriginal);
  EXPECT_EQ(testing::ReadFile(SettingsFile()), kOriginal);
  EXPECT_EQ(Files(), before);  // not even temp/gameconfig.json
  std::size_t refused = 0;
  const std::string log = Log();
  // Counts each refusal line by searching again just past the previous hit; the count must equal
  // the number of values.
  for (auto at = log.find("执行游戏设置失败(gameid: 7, type: 1)"); at != std::string::npos;
       at = log.find("执行游戏设置失败(gameid: 7, type: 1)", at + 1)) {
    ++refused;
  }
  EXPECT_EQ(refused, std::size(values)) << log;
}

TEST_F(GameSettingWorkerTest, APutBackValueIsCheckedLikeANewOne) {
  // temp/gameconfig.json is a plain file: a value planted there gets the same checks.
  testing::TempDir outside;
  const std::string victim = outside.path() + "victim.yaml";
  ASSERT_TRUE(ReplaceFileAtomically(victim, kOriginal));
  ASSERT_TRUE(CGameLocalSettings::Get().SetSavedValue(5, 1, victim + "|zh_CN"));
  ASSERT_TRUE(CGameLocalSettings::Get().SetSavedValue(
      6, 1, "C:\\ProgramData\\Game\\live.product_settings.yaml|x\ny: 1"));
  ASSERT_TRUE(worker().Start());
  Restore(5);
  Restore(6);
  EXPECT_EQ(testing::ReadFile(victim), kOriginal);
  EXPECT_EQ(testing::ReadFile(SettingsFile()), kOriginal);
  EXPECT_TRUE(CGameLocalSettings::Get().SavedValue(5, 1));  // kept: nothing was put back
  EXPECT_NE(Log().find("还原游戏设置失败(gameid: 5, type: 1)"), std::string::npos) << Log();
}

// Type 2 is logged as not run on this platform and type 9 as an unknown type, and neither job
// creates or changes a file.
TEST_F(GameSettingWorkerTest, ARepairToolSettingRunsNothingAndSaysSo) {
  ASSERT_TRUE(worker().Start());
  const std::set<std::string> before = Files();
  Exec(22, 2, "toolbox\\steam_repair.bat");
  Exec(22, 9, "whatever");
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(testing::ReadFile(SettingsFile()), kOriginal);
  EXPECT_NE(Log().find("游戏设置未执行(gameid: 22, type: 2)：本平台不运行修复工具"),
            std::string::npos)
      << Log();
  EXPECT_NE(Log().find("执行游戏设置失败(gameid: 22, type: 9)：未知的设置类型"), std::string::npos)
      << Log();
}

TEST_F(GameSettingWorkerTest, WhenThePreviousValueCannotBeSavedTheFileIsNotChanged) {
  // A folder where temp/gameconfig.json should be makes saving it fail.
  fs::create_directories(dir_.path() + "temp/gameconfig.json");
  ASSERT_TRUE(worker().Start());
  // The save of the previous value fails and is logged, and the file is left unchanged, so no
  // change is made without a value to put back.
  Exec(361, 1, std::string(kSettingsPath) + "|zh_CN");
  EXPECT_EQ(testing::ReadFile(SettingsFile()), kOriginal);
  EXPECT_NE(Log().find("保存原值失败"), std::string::npos) << Log();
}

}  // namespace
}  // namespace vanto
