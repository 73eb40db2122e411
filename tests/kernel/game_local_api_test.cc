// The per-game local state exports over the kernel's objects: the launch path chosen
// from the user's file and the game's launch entries, the setting list, the user's
// switches and the last-acceleration record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/app_paths.h"
#include "common/file_util.h"
#include "data/game_data.h"
#include "data/game_local_settings.h"
#include "kernel/game_setting_worker.h"
#include "support/temp_dir.h"
#include "vanto/vanto_kernel.h"

namespace vanto {
namespace {

using DataCenter::CGameData;
using DataCenter::GameInfo;
using DataCenter::GameSetting;
using DataCenter::LastAccelRecord;
using DataCenter::StartUrlGroup;

// dir_ is built before the constructor body runs, so its path is ready when the base directory is
// set. Every file the exports write then lands under it.
class GameLocalApiTest : public ::testing::Test {
 protected:
  GameLocalApiTest() { AppPaths::Get().SetBaseDirectory(dir_.path()); }
  // Stores a detail-level record with the given launch entries. In each entry the second field is
  // the platform, the third the startup text and the fourth the run parameters.
  static void StoreGame(uint32_t id, std::vector<StartUrlGroup> entries) {
    GameInfo game;
    game.id = id;
    game.name = u"game";
    game.start_url_groups = std::move(entries);
    CGameData::Get().StoreDetail(std::move(game));
  }
  testing::TempDir dir_;
};

struct Launch {
  bool found;
  int platform;
  std::u16string path;
  std::u16string run_param;
};

Launch GetLaunch(int game) {
  // -7 marks a platform that the call never wrote.
  Launch launch{false, -7, {}, {}};
  // Both buffers get the full capacity, and their texts are read back only when the call reports
  // success.
  VantoChar path[VANTO_GAME_PATH_CAPACITY];
  VantoChar run[VANTO_GAME_PATH_CAPACITY];
  launch.found = Vanto_GetGameStartupPath_V2(game, &launch.platform, path, VANTO_GAME_PATH_CAPACITY,
                                             run, VANTO_GAME_PATH_CAPACITY);
  if (launch.found) {
    launch.path = path;
    launch.run_param = run;
  }
  return launch;
}

TEST_F(GameLocalApiTest, TheLaunchComesFromTheUsersChoiceThenTheGamesEntries) {
  StoreGame(1, {{11, 2, u"steam://run/1", u"-a"}, {12, 3, u"epic://1", u"-b"}});
  StoreGame(2, {});

  // Only the catalogue: the first entry's platform and startup text.
  Launch l = GetLaunch(1);
  EXPECT_TRUE(l.found);
  EXPECT_EQ(l.platform, 2);
  EXPECT_EQ(l.path, u"steam://run/1");
  EXPECT_EQ(l.run_param, u"-a");

  // The user's path for that platform wins over the entry's startup text.
  Vanto_SetGameStartupPath(1, 2, u"/games/one/run.exe");
  l = GetLaunch(1);
  EXPECT_EQ(l.path, u"/games/one/run.exe");
  // The run parameters still come from the platform 2 entry.
  EXPECT_EQ(l.run_param, u"-a");

  // A selected platform without a path of the user's takes its entry.
  Vanto_SetGameStartupPathSelectPlatID(1, 3);
  EXPECT_EQ(Vanto_GetGameStartupPathSelectPlatID(1), 3);
  l = GetLaunch(1);
  EXPECT_EQ(l.platform, 3);
  EXPECT_EQ(l.path, u"epic://1");
  EXPECT_EQ(l.run_param, u"-b");

  // A selected platform with neither: nothing.
  Vanto_SetGameStartupPathSelectPlatID(1, 9);
  EXPECT_FALSE(GetLaunch(1).found);
  // ... until the user records a path for it; there is no entry, so no parameters.
  Vanto_SetGameStartupPath(1, 9, u"C:\\Other\\game.exe");
  l = GetLaunch(1);
  EXPECT_EQ(l.platform, 9);
  EXPECT_EQ(l.path, u"C:\\Other\\game.exe");
  EXPECT_EQ(l.run_param, u"");

  // A game without entries and without a selection: the lowest platform with a path.
  EXPECT_FALSE(GetLaunch(2).found);
  // Platform 4 has an empty path and is skipped. Of 5 and 7, the lower 5 is chosen.
  Vanto_SetGameStartupPath(2, 5, u"e");
  Vanto_SetGameStartupPath(2, 4, u"");
  Vanto_SetGameStartupPath(2, 7, u"g");
  l = GetLaunch(2);
  EXPECT_EQ(l.platform, 5);
  EXPECT_EQ(l.path, u"e");

  // A game the catalogue does not know works from the file alone.
  Vanto_SetGameStartupPath(77, 1, u"x");
  EXPECT_EQ(GetLaunch(77).path, u"x");
  // With no selection recorded, the selected platform reads 0.
  EXPECT_EQ(Vanto_GetGameStartupPathSelectPlatID(77), 0);
}

TEST_F(GameLocalApiTest, ALaunchTextIsNeverCutAndNullOutputsAreSkipped) {
  StoreGame(1, {{11, 2, u"steam://run/1", u"-abc"}});
  VantoChar path[14];
  VantoChar run[5];
  std::memset(path, 0x55, sizeof path);
  std::memset(run, 0x55, sizeof run);
  int platform = -1;
  // "steam://run/1" is 13 units: 13 does not hold its terminator.
  EXPECT_FALSE(Vanto_GetGameStartupPath_V2(1, &platform, path, 13, run, 5));
  // Here the path fits, but run needs 5 places for "-abc" and its terminator. Either shortfall
  // fails the whole call with nothing written, not even the platform.
  EXPECT_FALSE(Vanto_GetGameStartupPath_V2(1, &platform, path, 14, run, 4));
  EXPECT_EQ(platform, -1);
  EXPECT_EQ(path[0], 0x5555);
  EXPECT_EQ(run[0], 0x5555);
  EXPECT_TRUE(Vanto_GetGameStartupPath_V2(1, &platform, path, 14, run, 5));
  EXPECT_EQ(std::u16string(path), u"steam://run/1");
  EXPECT_EQ(std::u16string(run), u"-abc");
  // Null outputs are skipped, and the lookup still succeeds because the game has an entry.
  EXPECT_TRUE(Vanto_GetGameStartupPath_V2(1, nullptr, nullptr, 0, nullptr, 0));
  // A negative game id fails before any output is touched.
  EXPECT_FALSE(Vanto_GetGameStartupPath_V2(-1, &platform, path, 14, run, 5));
}

TEST_F(GameLocalApiTest, NegativeIdsNameNothingAndWriteNothing) {
  // Each setter ignores a negative game or platform id.
  Vanto_SetGameStartupPath(-1, 2, u"x");
  Vanto_SetGameStartupPath(1, -2, u"x");
  Vanto_SetGameStartupPathSelectPlatID(-1, 2);
  Vanto_SetGameLocalSetting(1, -1, true);
  // No settings file appears under the base directory's temp folder, so none of the calls above
  // wrote one.
  EXPECT_FALSE(FileExists(dir_.path() + "temp/gameconfig.json"));
  bool enabled = false;
  EXPECT_FALSE(Vanto_GetGameLocalSetting(-1, 1, &enabled));
  EXPECT_EQ(Vanto_GetGameStartupPathSelectPlatID(-1), 0);
  EXPECT_FALSE(Vanto_RestoreGameSetting(-1));
  EXPECT_FALSE(Vanto_ExecGameSetting(-1, 1, u"C:\\a|zh_CN"));
}

TEST_F(GameLocalApiTest, TheUsersSwitchIsReadBackOnlyOnceRecorded) {
  bool enabled = true;
  // Nothing is recorded yet, so the getter fails and leaves its output alone.
  EXPECT_FALSE(Vanto_GetGameLocalSetting(361, 1, &enabled));
  EXPECT_TRUE(enabled);  // untouched
  Vanto_SetGameLocalSetting(361, 1, false);
  EXPECT_TRUE(Vanto_GetGameLocalSetting(361, 1, &enabled));
  EXPECT_FALSE(enabled);
  Vanto_SetGameLocalSetting(361, 1, true);
  EXPECT_TRUE(Vanto_GetGameLocalSetting(361, 1, &enabled));
  EXPECT_TRUE(enabled);
  // Switches are kept per type, so type 2 is still unrecorded. A null output fails even where a
  // value exists.
  EXPECT_FALSE(Vanto_GetGameLocalSetting(361, 2, &enabled));
  EXPECT_FALSE(Vanto_GetGameLocalSetting(361, 1, nullptr));
}

TEST_F(GameLocalApiTest, TheSettingListIsATwoCallListOfCutRecords) {
  unsigned count = 9;
  // No settings are stored for game 5 yet, so the list resets count to 0 and fails.
  EXPECT_FALSE(Vanto_GetGameSettingDataList(5, nullptr, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(Vanto_GetGameSettingDataList(5, nullptr, nullptr));

  const std::u16string long_value(1500, u'v');
  // The first value is 1500 units long, and the copied record keeps 1023 of them.
  CGameData::Get().ReplaceGameSettings(5,
                                       {GameSetting{5, 1, u"开启游戏界面汉化", long_value, false},
                                        GameSetting{5, 2, u"Steam登录问题修复", u"tool", true}});
  ASSERT_TRUE(Vanto_GetGameSettingDataList(5, nullptr, &count));
  ASSERT_EQ(count, 2u);
  // With capacity 3 for two items, the count is lowered to the 2 written.
  std::vector<GameSettingData> items(3);
  count = 3;
  ASSERT_TRUE(Vanto_GetGameSettingDataList(5, items.data(), &count));
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(items[0].gameId, 5u);
  EXPECT_EQ(items[0].type, 1u);
  EXPECT_EQ(std::u16string(items[0].name), u"开启游戏界面汉化");
  EXPECT_EQ(std::u16string(items[0].value), long_value.substr(0, 1023));
  // enabled is copied as 0 or 1.
  EXPECT_EQ(items[0].enabled, 0);
  EXPECT_EQ(items[1].type, 2u);
  EXPECT_EQ(items[1].enabled, 1);
  // Capacity 1 takes only the first record, and the count reports 1.
  count = 1;
  ASSERT_TRUE(Vanto_GetGameSettingDataList(5, items.data(), &count));
  EXPECT_EQ(count, 1u);
}

TEST_F(GameLocalApiTest, ASettingIsHandedOverOnlyOnceTheWorkerRunsAndWithAValue) {
  CGameData::Get().ReplaceGameSettings(8, {GameSetting{8, 2, u"修复", u"tool", true}});
  EXPECT_FALSE(Vanto_ExecGameSetting(8, 2, nullptr));  // not started yet
  EXPECT_FALSE(Vanto_RestoreGameSetting(8));
  ASSERT_TRUE(GameSettingWorker::Get().Start());
  EXPECT_TRUE(Vanto_ExecGameSetting(8, 2, nullptr));  // the listed value
  EXPECT_FALSE(Vanto_ExecGameSetting(8, 1, u""));     // no value of that type listed
  // Game 9 has no listed settings, but the call is accepted when the value is given directly.
  EXPECT_TRUE(Vanto_ExecGameSetting(9, 1, u"C:\\a|zh_CN"));
  EXPECT_TRUE(Vanto_RestoreGameSetting(8));
  // Waits until the worker is idle, so none of its work runs after the fixture's directory goes
  // away.
  GameSettingWorker::Get().WaitIdle();
}

TEST_F(GameLocalApiTest, TheLastAccelerationIsCopiedWithCutTerminatedNames) {
  VantoChar area[4];
  VantoChar server[64];
  uint32_t area_id = 99, node = 99, mode = 99;
  uint8_t automatic = 9;
  uint64_t last = 9, seconds = 9, total = 9;
  // Before any record is stored the call fails and leaves area_id at 99.
  EXPECT_FALSE(Vanto_GetGameLastAccelInfoEx(10, &area_id, area, 4, server, 64, &node, &automatic,
                                            &mode, &last, &seconds, &total));
  EXPECT_EQ(area_id, 99u);

  LastAccelRecord record;
  record.game_id = 10;
  record.area_id = 3;
  record.area_name = u"电信一区华东";
  record.server_name = u"艾欧尼亚";
  record.node_mode = 2;
  record.node_id = 1000001;
  record.accel_mode = 4;
  record.last_time = 1700000000000ULL;
  record.last_seconds = 3600;
  record.total_seconds = 10000000000ULL;
  CGameData::Get().StoreLastAccel(record);

  ASSERT_TRUE(Vanto_GetGameLastAccelInfoEx(10, &area_id, area, 4, server, 64, &node, &automatic,
                                           &mode, &last, &seconds, &total));
  EXPECT_EQ(area_id, 3u);
  // Capacity 4 keeps three units of the area name plus the terminator.
  EXPECT_EQ(std::u16string(area), u"电信一");
  // The server name fits in 64 places, so it comes back whole.
  EXPECT_EQ(std::u16string(server), u"艾欧尼亚");
  EXPECT_EQ(node, 1000001u);
  EXPECT_EQ(automatic, 0);  // "LastNodeMode" 2 is not automatic
  EXPECT_EQ(mode, 4u);
  EXPECT_EQ(last, 1700000000000ULL);
  EXPECT_EQ(seconds, 3600u);
  EXPECT_EQ(total, 10000000000ULL);

  record.node_mode = 0;
  CGameData::Get().StoreLastAccel(record);
  VantoChar one[1] = {0x55};
  ASSERT_TRUE(Vanto_GetGameLastAccelInfoEx(10, nullptr, one, 1, nullptr, 0, nullptr, &automatic,
                                           nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(one[0], 0);  // capacity 1 holds the terminator only
  // Node mode 0 reads back as automatic 1.
  EXPECT_EQ(automatic, 1);
  // A negative game id fails even when every output is null.
  EXPECT_FALSE(Vanto_GetGameLastAccelInfoEx(-10, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr));
}

}  // namespace
}  // namespace vanto
