/*
 * Tests SettingStore, which keeps the user settings in memory, reads them from the enciphered
 * config/setting.json under the AppPaths base directory, and saves the whole record whenever a
 * setter runs, along with a plain JSON mirror at temp/cache. Each test gets a fresh temporary base
 * directory and a FakePlatform whose OS facts and network adapters decide what the store does with
 * mode four and FEC. Load falls back to defaults for any unreadable or mistyped file, and copies
 * an older config/cache.json only when no setting file exists yet. Setters work with or without a
 * prior Load, and several threads may call them at once.
 */
#include "common/setting_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/app_paths.h"
#include "common/crypto.h"
#include "common/file_util.h"
#include "common/json_file.h"
#include "platform/fake/fake_platform.h"
#include "support/temp_dir.h"
#include "vanto_secrets.h"

namespace vanto {
namespace {

using testing::TempDir;

// Two fixed OS fact sets: under kWindows7 a saved Mode4Enhance of 1 survives, under kWindows10 it
// becomes 0.
const platform::OsFacts kWindows7{false, 6, 1, 1, ""};
const platform::OsFacts kWindows10{false, 10, 0, 0, ""};

// A parse failure is recorded as a test failure, but the helper still returns the null value so
// the caller goes on.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(ParseJsonText(text, value)) << text;
  return value;
}

class SettingStoreTest : public ::testing::Test {
 protected:
  // The base directory is set before any store resolves a path. Tests may change fake_ fields
  // after Install, and the store sees the new values on its next query.
  SettingStoreTest() {
    AppPaths::Get().SetBaseDirectory(dir_.path());
    fake_.os_facts = kWindows10;
    fake_.adapters = std::vector<platform::AdapterInfo>{};
    fake_.Install();
  }

  std::string Path(const std::string& relative) const { return dir_.path() + relative; }

  void WriteEnciphered(const std::string& relative, const std::string& bytes) {
    // Enciphers with the key the store reads, so the store sees exactly these bytes once
    // deciphered.
    ASSERT_TRUE(ReplaceFileAtomically(Path(relative), Encipher(bytes, secrets::kConfigKey)));
  }
  void WriteSettingFile(const std::string& json) { WriteEnciphered("config/setting.json", json); }

  Json::Value ReadSettingFile() const {
    Json::Value root;
    // Reads back under the same key; on failure the test fails and a null value is returned.
    EXPECT_TRUE(ReadJsonFile(Path("config/setting.json"), root, secrets::kConfigKey));
    return root;
  }

  TempDir dir_;
  platform::FakePlatform fake_;
};

TEST_F(SettingStoreTest, WithoutAnyFileEveryFieldHasItsDefault) {
  SettingStore store;
  store.Load();
  const Settings s = store.Snapshot();
  EXPECT_TRUE(s.close_to_tray);
  EXPECT_TRUE(s.auto_zoom);
  EXPECT_EQ(s.zoom_size, -1);
  EXPECT_EQ(s.fec_shut, kFecShutAutomatic);
  EXPECT_EQ(s.console_mode, 1);
  EXPECT_FALSE(s.not_remind);
  EXPECT_FALSE(s.auto_run);
  EXPECT_TRUE(s.create_desktop_link);
  EXPECT_EQ(s.mode4_enhance, 0);
  EXPECT_EQ(s.udp_to_tcp, 0);
  EXPECT_TRUE(s.auto_find_game);
  EXPECT_TRUE(s.sticky_key);
  EXPECT_FALSE(s.win_key);
  // Nothing to migrate: no file appears.
  EXPECT_FALSE(FileExists(Path("config/setting.json")));
}

// Windows 7 facts keep the file's Mode4Enhance of 1; under the fixture's Windows 10 default it
// would load as 0.
TEST_F(SettingStoreTest, ReadsEveryMemberOfItsType) {
  fake_.os_facts = kWindows7;
  // File names differ from field names: NotRemid fills not_remind and TurnOffMin fills
  // close_to_tray.
  WriteSettingFile(R"({"Setting":{"NotRemid":true,"TurnOffMin":false,"AutoRun":true,
      "CreateDesktopLink":false,"ConsoleMode":0,"Mode4Enhance":1,"UdpToTcp":1,
      "AutoZoom":false,"ZoomSize":150,"FecShut":0,"AutoFindGame":false,"StickyKey":false,
      "WinKey":true}})");
  SettingStore store;
  store.Load();
  Settings expected;
  expected.not_remind = true;
  expected.close_to_tray = false;
  expected.auto_run = true;
  expected.create_desktop_link = false;
  expected.console_mode = 0;
  expected.mode4_enhance = 1;
  expected.udp_to_tcp = 1;
  expected.auto_zoom = false;
  expected.zoom_size = 150;
  expected.fec_shut = 0;
  expected.auto_find_game = false;
  expected.sticky_key = false;
  expected.win_key = true;
  // The whole struct is compared at once, so a field loaded into the wrong member shows up here.
  EXPECT_TRUE(store.Snapshot() == expected);
}

TEST_F(SettingStoreTest, BrokenOrMistypedFilesGiveTheDefaults) {
  // 200 opening brackets with no closing ones: deep and unterminated at once.
  const std::string deep(200, '[');
  struct Case {
    const char* name;
    std::string bytes;
    bool enciphered;
  } cases[] = {
      {"Setting is an array", R"({"Setting":[{"AutoRun":true,"ZoomSize":5}]})", true},
      {"Setting is a string", R"({"Setting":"AutoRun"})", true},
      {"root is an array", R"([{"Setting":{"AutoRun":true}}])", true},
      {"members of other types",
       R"({"Setting":{"AutoRun":1,"TurnOffMin":"false","ZoomSize":1.5,"ConsoleMode":true,
           "FecShut":"0","AutoZoom":null,"NotRemid":[true],"UdpToTcp":5000000000,
           "Mode4Enhance":{"v":1},"WinKey":0}})",
       true},
      {"truncated", R"({"Setting":{"AutoRun":true,"ZoomSize":)", true},
      {"garbage", "\x01\xFF\xFEgarbage\x80", true},
      {"plain JSON where cipher text belongs", R"({"Setting":{"AutoRun":true}})", false},
      {"not Base64 at all", "\xFF\xFE\x00\x01", false},
      {"nested two hundred deep", deep, true},
      {"huge", "{\"Setting\":{\"AutoRun\":true,\"x\":\"" + std::string(4 << 20, 'x'), true},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    // Cases that skip enciphering write raw bytes, so the decipher step itself must fail, not just
    // the JSON parse.
    if (c.enciphered) {
      WriteSettingFile(c.bytes);
    } else {
      ASSERT_TRUE(ReplaceFileAtomically(Path("config/setting.json"), c.bytes));
    }
    SettingStore store;
    store.Load();
    // Even a half-good file yields exactly the defaults: in the mistyped case a 1 is not taken for
    // true, 1.5 is not truncated, and 5000000000, beyond int range, is not kept.
    EXPECT_TRUE(store.Snapshot() == Settings{}) << c.name;
  }
}

// The shared JSON reader must turn a parser's nesting limit into "unreadable" too.
TEST_F(SettingStoreTest, AFileNestedBeyondTheParsersLimitGivesTheDefaults) {
  WriteSettingFile(std::string(5000, '['));
  SettingStore store;
  // A reader that throws on deep nesting would fail here; Load must swallow it and keep the
  // defaults.
  EXPECT_NO_THROW(store.Load());
  EXPECT_TRUE(store.Snapshot() == Settings{});
}

TEST_F(SettingStoreTest, AByteOrderMarkIsNoObstacle) {
  // A UTF-8 byte order mark inside the deciphered text is skipped before parsing.
  WriteSettingFile("\xEF\xBB\xBF{\"Setting\":{\"AutoRun\":true}}");
  SettingStore store;
  store.Load();
  EXPECT_TRUE(store.AutoRun());
}

TEST_F(SettingStoreTest, ModeFourEnhancementSurvivesOnlyOnOldWorkstations) {
  struct Case {
    const char* name;
    platform::OsFacts facts;
    int expected;
  } cases[] = {
      {"Windows 7", kWindows7, 1},
      {"Windows XP", {false, 5, 1, 3, ""}, 1},
      {"Windows 8", {false, 6, 2, 0, ""}, 0},
      {"Windows 10", kWindows10, 0},
      {"Server 2008 R2", {true, 6, 1, 1, ""}, 0},
  };
  // One file, reloaded under each set of facts, so only the platform changes between cases.
  WriteSettingFile(R"({"Setting":{"Mode4Enhance":1}})");
  for (const Case& c : cases) {
    fake_.os_facts = c.facts;
    SettingStore store;
    store.Load();
    EXPECT_EQ(store.Snapshot().mode4_enhance, c.expected) << c.name;
    // Mode4Enhance() is the boolean view, true exactly when the loaded value is above 0.
    EXPECT_EQ(store.Mode4Enhance(), c.expected > 0) << c.name;
  }
}

TEST_F(SettingStoreTest, ThisPlatformCountsAsTooNewForModeFour) {
  WriteSettingFile(R"({"Setting":{"Mode4Enhance":1}})");
  // A null platform makes the store query the real system, which here counts as too new.
  platform::SetForTesting(nullptr);  // the real facts
  SettingStore store;
  store.Load();
  EXPECT_FALSE(store.Mode4Enhance());
  // The fake is reinstalled so the rest of the fixture again runs against it.
  fake_.Install();
}

TEST_F(SettingStoreTest, TheOlderCacheFileIsCopiedWholeWhenNoSettingFileExists) {
  const Json::Value older = Parse(
      R"({"Setting":{"AutoRun":true,"ZoomSize":120},"User":{"LoginType":"phone"},"Game":[1,2]})");
  ASSERT_TRUE(WriteJsonFile(Path("config/cache.json"), older, secrets::kConfigKey));
  SettingStore store;
  store.Load();
  EXPECT_TRUE(store.AutoRun());
  EXPECT_EQ(store.ZoomSize(), 120);
  // The whole older file is copied, User and Game members included, not just the Setting object.
  EXPECT_EQ(ReadSettingFile(), older);

  // Once the file exists the older one is ignored.
  Json::Value changed = older;
  changed["Setting"]["AutoRun"] = false;
  ASSERT_TRUE(WriteJsonFile(Path("config/cache.json"), changed, secrets::kConfigKey));
  SettingStore again;
  again.Load();
  // The second store reads the copy, so AutoRun stays true despite the changed cache.json.
  EXPECT_TRUE(again.AutoRun());
}

TEST_F(SettingStoreTest, AnUnreadableOlderCacheFileIsNotCopied) {
  ASSERT_TRUE(ReplaceFileAtomically(Path("config/cache.json"), "not enciphered JSON"));
  SettingStore store;
  store.Load();
  // A cache.json that cannot be read is not copied, and no setting file is created.
  EXPECT_FALSE(FileExists(Path("config/setting.json")));
  EXPECT_TRUE(store.Snapshot() == Settings{});
}

TEST_F(SettingStoreTest, SavingKeepsOtherMembersAndWritesTheMirror) {
  WriteSettingFile(R"({"Other":5,"Setting":{"Extra":"x","AutoRun":false,"ZoomSize":80}})");
  // The mirror is seeded with members of its own to show a save merges into it instead of
  // replacing it.
  ASSERT_TRUE(ReplaceFileAtomically(Path("temp/cache"), R"({"Keep":1,"Setting":{"Own":2}})"));
  SettingStore store;
  store.Load();
  // The setter saves at once; no Save call follows.
  store.SetAutoRun(true);

  const Json::Value root = ReadSettingFile();
  EXPECT_EQ(root["Other"], 5);
  const Json::Value& setting = root["Setting"];
  EXPECT_EQ(setting["Extra"], "x");
  EXPECT_EQ(setting["AutoRun"], true);
  EXPECT_EQ(setting["ZoomSize"], 80);
  EXPECT_EQ(setting.size(), 14u);  // the thirteen and "Extra"
  const std::string stored = testing::ReadFile(Path("config/setting.json"));
  EXPECT_EQ(stored.find("AutoRun"), std::string::npos);  // enciphered on disk

  Json::Value mirror;
  ASSERT_TRUE(ReadJsonFile(Path("temp/cache"), mirror));  // plain JSON
  EXPECT_EQ(mirror["Keep"], 1);
  EXPECT_EQ(mirror["Setting"]["Own"], 2);
  EXPECT_EQ(mirror["Setting"]["AutoRun"], true);
  EXPECT_EQ(mirror["Setting"]["ZoomSize"], 80);
  // The mirror receives only these nine settings.
  for (const char* first_nine :
       {"NotRemid", "TurnOffMin", "AutoRun", "CreateDesktopLink", "ConsoleMode", "Mode4Enhance",
        "UdpToTcp", "AutoZoom", "ZoomSize"}) {
    EXPECT_TRUE(mirror["Setting"].isMember(first_nine)) << first_nine;
  }
  for (const char* rest : {"FecShut", "AutoFindGame", "StickyKey", "WinKey"}) {
    EXPECT_FALSE(mirror["Setting"].isMember(rest)) << rest;
  }
}

TEST_F(SettingStoreTest, AMirrorThatCannotBeWrittenDoesNotStopTheSave) {
  // A folder in the mirror's place makes its write fail, yet the setting file is still saved, even
  // without a prior Load.
  ASSERT_TRUE(CreateDirectories(Path("temp/cache/")));  // a folder where the file belongs
  SettingStore store;
  store.SetNotRemind(true);
  EXPECT_EQ(ReadSettingFile()["Setting"]["NotRemid"], true);
}

TEST_F(SettingStoreTest, ModeFourIsSavedOnlyWhereItApplies) {
  for (const auto& [facts, saved] : {std::pair{kWindows7, 1}, std::pair{kWindows10, 0}}) {
    fake_.os_facts = facts;
    SettingStore store;
    // The saved value depends on the facts: 1 under Windows 7, 0 under Windows 10.
    store.SetMode4Enhance(true);
    EXPECT_TRUE(store.Mode4Enhance());  // the session keeps what was set
    EXPECT_EQ(ReadSettingFile()["Setting"]["Mode4Enhance"], saved);
  }
}

TEST_F(SettingStoreTest, AFailedWriteKeepsTheValueAndTheNextSaveWritesIt) {
  // A file where the config folder belongs makes every save fail.
  ASSERT_TRUE(ReplaceFileAtomically(Path("config"), "a file where the folder belongs"));
  SettingStore store;
  store.SetAutoRun(true);
  EXPECT_TRUE(store.AutoRun());
  // Save returns false while the value set above stays in memory.
  EXPECT_FALSE(store.Save());
  std::filesystem::remove(Path("config"));
  // Once the blocker is gone the next setter writes the whole record, AutoRun included.
  store.SetNotRemind(true);
  const Json::Value setting = ReadSettingFile()["Setting"];
  EXPECT_EQ(setting["AutoRun"], true);
  EXPECT_EQ(setting["NotRemid"], true);
}

TEST_F(SettingStoreTest, ConsoleOldModeIsAnyPositiveValue) {
  struct Case {
    const char* file;
    bool expected;
  } cases[] = {
      {R"({"Other":1})", true},  // default 1
      {R"({"Setting":{"ConsoleMode":1}})", true},
      {R"({"Setting":{"ConsoleMode":2}})", true},
      {R"({"Setting":{"ConsoleMode":0}})", false},
      {R"({"Setting":{"ConsoleMode":-1}})", false},
  };
  for (const Case& c : cases) {
    WriteSettingFile(c.file);
    SettingStore store;
    store.Load();
    EXPECT_EQ(store.ConsoleOldMode(), c.expected) << c.file;
  }
  SettingStore store;
  for (bool value : {false, true, false}) {
    store.SetConsoleOldMode(value);
    EXPECT_EQ(store.ConsoleOldMode(), value);
    // The boolean is saved as 1 or 0.
    EXPECT_EQ(ReadSettingFile()["Setting"]["ConsoleMode"], value ? 1 : 0);
  }
}

// An explicit FecShut decides: 0 gives false, and 1 and 7 both give true. A setter overrides
// whatever was loaded. With neither, these cases give false only when an adapter with both of its
// flags set is present, as in the first case.
TEST_F(SettingStoreTest, CloseFecDecision) {
  const platform::AdapterInfo wifi{"wlan0", "AABBCCDDEEFF", true, true, "pci"};
  const platform::AdapterInfo wired{"eth0", "001122334455", true, false, "pci"};
  const platform::AdapterInfo idle_wifi{"wlan1", "AABBCCDDEE00", false, true, "usb"};
  const platform::AdapterInfo idle_wired{"eth1", "001122334400", false, false, "pci"};
  struct Case {
    const char* name;
    const char* file;         // null: no file
    std::optional<bool> set;  // the setter's argument, if called
    std::vector<platform::AdapterInfo> adapters;
    bool expected;
  } cases[] = {
      {"fresh install on Wi-Fi", nullptr, std::nullopt, {idle_wired, wifi}, false},
      {"fresh install wired", nullptr, std::nullopt, {idle_wifi, wired}, true},
      {"fresh install, no default route", nullptr, std::nullopt, {idle_wifi}, true},
      {"set false on Wi-Fi", nullptr, false, {wifi}, false},
      {"set false wired", nullptr, false, {wired}, false},
      {"set true on Wi-Fi", nullptr, true, {wifi}, true},
      {"file says never", R"({"Setting":{"FecShut":0}})", std::nullopt, {wired}, false},
      {"file says always", R"({"Setting":{"FecShut":1}})", std::nullopt, {wifi}, true},
      {"file says 7", R"({"Setting":{"FecShut":7}})", std::nullopt, {wifi}, true},
  };
  for (const Case& c : cases) {
    // Setters save, so the file is removed first to keep one case from leaking into the next.
    std::filesystem::remove(Path("config/setting.json"));
    if (c.file != nullptr) WriteSettingFile(c.file);
    fake_.adapters = c.adapters;
    SettingStore store;
    store.Load();
    if (c.set) store.SetCloseFecFlag(*c.set);
    EXPECT_EQ(store.CloseFecFlag(), c.expected) << c.name;
  }
}

TEST_F(SettingStoreTest, TheWirelessTestIsMadeOnce) {
  fake_.adapters = std::vector<platform::AdapterInfo>{{"wlan0", "AABB", true, true, "pci"}};
  SettingStore store;
  EXPECT_FALSE(store.CloseFecFlag());
  fake_.adapters = std::vector<platform::AdapterInfo>{{"eth0", "CCDD", true, false, "pci"}};
  // The answer from the first adapter list sticks: changing the adapters afterwards does not
  // change the result.
  EXPECT_FALSE(store.CloseFecFlag());
}

TEST_F(SettingStoreTest, ConcurrentSettersLeaveTheLatestRecordOnDisk) {
  SettingStore store;
  using Setter = void (SettingStore::*)(bool);
  const std::pair<Setter, const char*> setters[] = {
      {&SettingStore::SetNotRemind, "NotRemid"},
      {&SettingStore::SetAutoRun, "AutoRun"},
      {&SettingStore::SetCloseToTray, "TurnOffMin"},
      {&SettingStore::SetAutoZoom, "AutoZoom"},
  };
  // Rounds of simultaneous setters: whichever save finishes last must carry them all.
  for (int round = 0; round < 10; ++round) {
    // Values alternate by round so a leftover write from the round before would show as a
    // mismatch.
    const bool value = round % 2 == 0;
    // All threads spin on this flag, so the four setters start as close together as possible.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (const auto& [setter, member] : setters) {
      // The setter is copied into its own capture because a structured binding cannot be captured
      // directly before C++20.
      threads.emplace_back([&store, &go, setter = setter, value] {
        while (!go.load()) std::this_thread::yield();
        (store.*setter)(value);
      });
    }
    go = true;
    const Settings seen = store.Snapshot();  // reads run beside the writers
    (void)seen;
    // After every save has finished, both the file and the mirror must carry all four values; a
    // save built from an older record that finished last would lose one of them.
    for (std::thread& t : threads) t.join();
    const Json::Value setting = ReadSettingFile()["Setting"];
    Json::Value mirror;
    ASSERT_TRUE(ReadJsonFile(Path("temp/cache"), mirror));
    for (const auto& [setter, member] : setters) {
      EXPECT_EQ(setting[member], value) << "round " << round << " " << member;
      EXPECT_EQ(mirror["Setting"][member], value) << "round " << round << " " << member;
    }
  }
}

}  // namespace
}  // namespace vanto
