// Per-game local state through the real library: the last-acceleration records read at
// start-up (and carried over from the older client cache), launch paths that the next
// start reads, and the setting worker on a settings file under the base directory.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/crypto.h"
#include "e2e/kernel_harness.h"
#include "vanto_secrets.h"

namespace vanto::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Creates the parent folders first, so nested paths in a fresh base directory can be written. The
// temporary stream closes at the end of the statement, so the file is complete before the caller
// starts the kernel.
void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Waits (at most 10 s, a bound against hanging, not a measurement) for |done|.
template <typename Done>
bool Eventually(Done done) {
  // Polls every 5 ms until the deadline. The final check after the loop still accepts a condition
  // that became true just as time ran out.
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // Searching again from at + 1 counts overlapping matches, so "aa" is found twice in "aaa". The
  // tests use this to require that a log line appears exactly once.
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Game 10 fills every field, and its TotalAccelSecond needs more than 32 bits. Game 11 gives
// LastAreaID as text and has no time fields, which shows how the reader handles wrong types and
// missing fields.
constexpr const char* kGameArray = R"([
  {"Id":10,"LastAreaID":3,"LastAreaName":"电信一区华东","LastServerID":"艾欧尼亚",
   "LastNodeMode":2,"LastNodeID":1000001,"LastAccelMode":4,"LastAccelTime":1700000000123,
   "LastAccelSecond":3600,"TotalAccelSecond":10000000000},
  {"Id":11,"LastAreaID":"7","LastAreaName":"网通","LastServerID":"一服","LastNodeMode":0}
])";

struct LastAccel {
  bool found = false;
  // The non-zero fill values mark fields the library never wrote, so an untouched field cannot
  // pass by matching a zero. The area buffer has four units, so it holds three characters plus the
  // terminator.
  uint32_t area_id = 99, node_id = 99, mode = 99;
  VantoChar area[4] = {0x55, 0x55, 0x55, 0x55};
  VantoChar server[64] = {};
  uint8_t automatic = 9;
  uint64_t last = 9, seconds = 9, total = 9;
};

LastAccel ReadLastAccel(const KernelHarness& k, int game) {
  LastAccel r;
  // The capacities 4 and 64 are counts of VantoChar units, and they match the array sizes in
  // LastAccel.
  r.found = k.Bind<decltype(Vanto_GetGameLastAccelInfoEx)>("Vanto_GetGameLastAccelInfoEx")(
      game, &r.area_id, r.area, 4, r.server, 64, &r.node_id, &r.automatic, &r.mode, &r.last,
      &r.seconds, &r.total);
  return r;
}

// Game 10 as kGameArray holds it, with the area name cut to 3 units.
void ExpectGame10(const LastAccel& r) {
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.area_id, 3u);
  // "电信一区华东" is six units, but with a capacity of 4 the terminator takes one unit, so only the
  // first three are kept.
  EXPECT_EQ(std::u16string(r.area), u"电信一");
  EXPECT_EQ(std::u16string(r.server), u"艾欧尼亚");
  EXPECT_EQ(r.node_id, 1000001u);
  // LastNodeMode 2 gives automatic 0 here, while game 11's LastNodeMode 0 gives 1.
  EXPECT_EQ(r.automatic, 0);
  EXPECT_EQ(r.mode, 4u);
  EXPECT_EQ(r.last, 1700000000123ULL);
  EXPECT_EQ(r.seconds, 3600u);
  EXPECT_EQ(r.total, 10000000000ULL);
}

TEST(GameLocalE2e, TheLastAccelerationRecordsAreReadAtStartUpWithCutNames) {
  KernelHarness k;
  WriteFile(k.base() + "config/game.json", std::string(R"({"Game":)") + kGameArray + "}");
  // game.json already exists at this point, so an empty answer shows the records are loaded by
  // Vanto_Init and not on demand.
  EXPECT_FALSE(ReadLastAccel(k, 10).found);  // nothing before Vanto_Init
  k.Init();
  ExpectGame10(ReadLastAccel(k, 10));

  const LastAccel wrong_types = ReadLastAccel(k, 11);
  ASSERT_TRUE(wrong_types.found);
  EXPECT_EQ(wrong_types.area_id, 0u);  // a text where a number belongs
  EXPECT_EQ(std::u16string(wrong_types.area), u"网通");
  EXPECT_EQ(wrong_types.automatic, 1);  // "LastNodeMode" 0: chosen automatically

  // Game 12 has no record, so the lookup reports not found and does not return defaults.
  EXPECT_FALSE(ReadLastAccel(k, 12).found);
}

TEST(GameLocalE2e, TheFirstStartCarriesTheRecordsOverFromTheOlderClientCache) {
  KernelHarness k;
  const std::string cache = std::string(R"({"User":{"Id":"x","Token":"y","LoginType":"phone"},)") +
                            R"("Game":)" + kGameArray + "}";
  // The older cache is enciphered with the config key and also holds a User section with a Token.
  // Only the Game records should move into game.json.
  WriteFile(k.base() + "config/cache.json", Encipher(cache, secrets::kConfigKey));
  k.Init();
  ExpectGame10(ReadLastAccel(k, 10));

  const std::string migrated = ReadFile(k.base() + "config/game.json");
  // These searches expect the exact spacing " : " that the written game.json uses.
  EXPECT_NE(migrated.find("\"LastServerID\" : \"艾欧尼亚\""), std::string::npos) << migrated;
  EXPECT_NE(migrated.find("\"TotalAccelSecond\" : 10000000000"), std::string::npos) << migrated;
  EXPECT_EQ(migrated.find("Token"), std::string::npos) << migrated;

  // The next start reads game.json itself, even with the cache gone.
  KernelHarness next(HarnessOptions{false});
  // Only game.json is copied into the second base directory, with no cache.json beside it, so the
  // values it reads can only come from game.json.
  fs::create_directories(next.base() + "config");
  fs::copy_file(k.base() + "config/game.json", next.base() + "config/game.json",
                fs::copy_options::none);
  next.Init();
  ExpectGame10(ReadLastAccel(next, 10));
}

TEST(GameLocalE2e, LaunchPathsAndTheSelectedPlatformPersist) {
  KernelHarness first;
  first.Init();
  // Game 10 gets two platform paths, 3 and then 1, and platform 3 is then selected. The reader
  // must return the selected path, not the one written last.
  first.Bind<decltype(Vanto_SetGameStartupPath)>("Vanto_SetGameStartupPath")(10, 3,
                                                                             u"D:\\游戏\\a.exe");
  first.Bind<decltype(Vanto_SetGameStartupPath)>("Vanto_SetGameStartupPath")(10, 1, u"/opt/a");
  first.Bind<decltype(Vanto_SetGameStartupPathSelectPlatID)>(
      "Vanto_SetGameStartupPathSelectPlatID")(10, 3);
  first.Bind<decltype(Vanto_SetGameLocalSetting)>("Vanto_SetGameLocalSetting")(10, 1, true);
  // The file is read straight after the setters return, with no waiting, so the setters write
  // temp/gameconfig.json before they return.
  const std::string file = ReadFile(first.base() + "temp/gameconfig.json");
  EXPECT_NE(file.find("\"startuppath\""), std::string::npos) << file;

  KernelHarness second(HarnessOptions{false});
  fs::create_directories(second.base() + "temp");
  fs::copy_file(first.base() + "temp/gameconfig.json", second.base() + "temp/gameconfig.json");
  second.Init();
  EXPECT_EQ(second.Bind<decltype(Vanto_GetGameStartupPathSelectPlatID)>(
                "Vanto_GetGameStartupPathSelectPlatID")(10),
            3);
  int platform = 0;
  VantoChar path[VANTO_GAME_PATH_CAPACITY];
  VantoChar run[VANTO_GAME_PATH_CAPACITY];
  auto launch = second.Bind<decltype(Vanto_GetGameStartupPath_V2)>("Vanto_GetGameStartupPath_V2");
  // The result is platform 3 with its Windows path and an empty run text, even though "/opt/a" for
  // platform 1 was set later.
  ASSERT_TRUE(launch(10, &platform, path, VANTO_GAME_PATH_CAPACITY, run, VANTO_GAME_PATH_CAPACITY));
  EXPECT_EQ(platform, 3);
  EXPECT_EQ(std::u16string(path), u"D:\\游戏\\a.exe");
  EXPECT_EQ(std::u16string(run), u"");
  bool enabled = false;
  EXPECT_TRUE(second.Bind<decltype(Vanto_GetGameLocalSetting)>("Vanto_GetGameLocalSetting")(
      10, 1, &enabled));
  EXPECT_TRUE(enabled);
  // Game 11 never had a platform selected, so the getter gives 0.
  EXPECT_EQ(second.Bind<decltype(Vanto_GetGameStartupPathSelectPlatID)>(
                "Vanto_GetGameStartupPathSelectPlatID")(11),
            0);
}

// The two texts differ only in the locale value. Comparing whole files therefore also checks that
// "install" and "volume" are left alone.
constexpr const char* kOriginal = "install: here\nsettings:\n  locale: \"en_US\"\n  volume: 3\n";
constexpr const char* kApplied = "install: here\nsettings:\n  locale: \"zh_CN\"\n  volume: 3\n";

// A started kernel with one game settings file under drive C of its base directory.
struct SettingScenario {
  KernelHarness k;
  std::string settings_file;
  SettingScenario()
      : settings_file(k.base() + "drives/c/ProgramData/Game/live.product_settings.yaml") {
    WriteFile(settings_file, kOriginal);
    k.Init();
  }
  bool Exec(int game, int type, const std::u16string& value) const {
    // The return value only says the request was accepted. The file changes later on a worker,
    // which is why the tests wait with Eventually.
    return k.Bind<decltype(Vanto_ExecGameSetting)>("Vanto_ExecGameSetting")(game, type,
                                                                            value.c_str());
  }
  bool Restore(int game) const {
    return k.Bind<decltype(Vanto_RestoreGameSetting)>("Vanto_RestoreGameSetting")(game);
  }
};

TEST(GameLocalE2e, ALocaleSettingIsAppliedToItsFileAndPutBack) {
  SettingScenario s;
  // The value is "<Windows path>|<locale>".
  const std::u16string value = u"C:\\ProgramData\\Game\\live.product_settings.yaml|zh_CN";
  ASSERT_TRUE(s.Exec(361, 1, value));
  ASSERT_TRUE(Eventually([&] { return ReadFile(s.settings_file) == kApplied; }))
      << ReadFile(s.settings_file) << s.k.ReadLog();
  const std::string local = ReadFile(s.k.base() + "temp/gameconfig.json");
  EXPECT_NE(local.find(std::string("live.product_settings.yaml|en_US")), std::string::npos)
      << local;

  ASSERT_TRUE(s.Restore(361));
  ASSERT_TRUE(Eventually([&] { return ReadFile(s.settings_file) == kOriginal; }))
      << ReadFile(s.settings_file) << s.k.ReadLog();
  ASSERT_TRUE(Eventually([&] { return Count(s.k.ReadLog(), "还原游戏设置成功") == 1; }))
      << s.k.ReadLog();
  // After a successful restore the recorded en_US value is gone from gameconfig.json.
  EXPECT_EQ(ReadFile(s.k.base() + "temp/gameconfig.json").find("en_US"), std::string::npos);
}

TEST(GameLocalE2e, TheWorkerRefusesAFileOutsideItsDriveFolder) {
  SettingScenario s;
  TempDir outside;
  const std::string victim = outside.path() + "victim.yaml";
  WriteFile(victim, kOriginal);
  fs::create_symlink(victim, s.k.base() + "drives/c/ProgramData/Game/link.yaml");
  // The three values are a link inside the drive folder that leads outside it, a path that climbs
  // out with "..", and a locale carrying a newline that would add a YAML line.
  const std::u16string values[] = {
      u"C:\\ProgramData\\Game\\link.yaml|zh_CN",
      u"C:\\ProgramData\\..\\..\\..\\..\\victim.yaml|zh_CN",
      u"C:\\ProgramData\\Game\\live.product_settings.yaml|zh_CN\nvolume: 0",
  };
  // Each request is accepted at once, and the refusal only shows up later as a log line. The wait
  // therefore looks for exactly one failure line per value.
  for (const std::u16string& value : values) ASSERT_TRUE(s.Exec(7, 1, value));
  ASSERT_TRUE(Eventually([&] {
    return Count(s.k.ReadLog(), "执行游戏设置失败(gameid: 7, type: 1)") == std::size(values);
  })) << s.k.ReadLog();
  EXPECT_EQ(ReadFile(victim), kOriginal);
  EXPECT_EQ(ReadFile(s.settings_file), kOriginal);
  // No refused setting may leave a restore record behind.
  EXPECT_FALSE(fs::exists(s.k.base() + "temp/gameconfig.json"));
}

TEST(GameLocalE2e, ARepairToolSettingRunsNothingAndIsLogged) {
  SettingScenario s;
  // Type 2 names a batch file under toolbox. The worker only logs that it did not run it.
  ASSERT_TRUE(s.Exec(22, 2, u"toolbox\\steam_repair.bat"));
  ASSERT_TRUE(Eventually([&] {
    return Count(s.k.ReadLog(), "游戏设置未执行(gameid: 22, type: 2)：本平台不运行修复工具") == 1;
  })) << s.k.ReadLog();
  EXPECT_EQ(ReadFile(s.settings_file), kOriginal);
  EXPECT_FALSE(fs::exists(s.k.base() + "temp/gameconfig.json"));
  // Neither the settings file, a restore record, nor a toolbox folder may appear after the
  // request.
  EXPECT_FALSE(fs::exists(s.k.base() + "toolbox"));
}

}  // namespace
}  // namespace vanto::testing
