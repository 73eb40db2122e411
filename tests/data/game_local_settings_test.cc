/*
 * Tests the per-game local settings kept in temp/gameconfig.json under the base directory. The
 * root is an object keyed by game id text: "locals" holds "startuppath" by platform id and
 * "select", and "setting" holds, per type id, an "enable" switch and a "value". Each test points
 * the base directory at a fresh temporary folder, plants file text with ReplaceFileAtomically and
 * checks results with ReadJsonFile. Getters reflect text planted between calls, setters keep every
 * unrelated member, and a step of the wrong type reads as absent and is replaced on the next
 * write.
 */
#include "data/game_local_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/app_paths.h"
#include "common/file_util.h"
#include "common/json_file.h"
#include "support/temp_dir.h"

namespace vanto::DataCenter {
namespace {

class GameLocalSettingsTest : public ::testing::Test {
 protected:
  // dir_ is constructed before this body runs, so its path is valid here.
  GameLocalSettingsTest() { AppPaths::Get().SetBaseDirectory(dir_.path()); }
  std::string Path() const { return dir_.path() + "temp/gameconfig.json"; }
  // ASSERT inside a void helper returns only from the helper; the calling test goes on.
  void WriteFile(const std::string& json) { ASSERT_TRUE(ReplaceFileAtomically(Path(), json)); }
  Json::Value ReadBack() const {
    Json::Value root;
    // EXPECT rather than ASSERT because the helper returns a value; a failed read yields a null
    // root.
    EXPECT_TRUE(ReadJsonFile(Path(), root));
    return root;
  }
  CGameLocalSettings& local() { return CGameLocalSettings::Get(); }
  testing::TempDir dir_;
};

// The path is stored as UTF-8 text under game "10", platform "3"; another platform or another game
// reads as nullopt.
TEST_F(GameLocalSettingsTest, TheLaunchPathOfPlatform3ForGame10CreatesItsMembers) {
  ASSERT_TRUE(local().SetStartupPath(10, 3, u"D:\\游戏\\game.exe"));
  const Json::Value root = ReadBack();
  ASSERT_TRUE(root["10"]["locals"]["startuppath"]["3"].isString());
  EXPECT_EQ(root["10"]["locals"]["startuppath"]["3"].asString(), "D:\\游戏\\game.exe");
  EXPECT_EQ(local().StartupPath(10, 3), u"D:\\游戏\\game.exe");
  EXPECT_EQ(local().StartupPath(10, 4), std::nullopt);
  EXPECT_EQ(local().StartupPath(11, 3), std::nullopt);
}

TEST_F(GameLocalSettingsTest, EachWriteKeepsEverythingElseInTheFile) {
  // Planted members the setters do not own: "mine" inside the game and "other" at the root, both
  // of which must survive four writes.
  WriteFile(R"({"7":{"locals":{"select":2},"mine":true},"other":[1,2]})");
  ASSERT_TRUE(local().SetStartupPath(7, 1, u"a"));
  ASSERT_TRUE(local().SetSelectedPlatform(8, 5));
  ASSERT_TRUE(local().SetSettingEnabled(7, 1, true));
  ASSERT_TRUE(local().SetSavedValue(7, 1, "C:\\x.yaml|en_US"));
  const Json::Value root = ReadBack();
  EXPECT_EQ(root["7"]["locals"]["select"].asInt(), 2);
  EXPECT_TRUE(root["7"]["mine"].asBool());
  EXPECT_EQ(root["other"].size(), 2u);
  // The switch is stored as the number 1, not a JSON boolean.
  EXPECT_EQ(root["7"]["setting"]["1"]["enable"], Json::Value(1));
  EXPECT_EQ(local().SelectedPlatform(7), 2u);
  EXPECT_EQ(local().SelectedPlatform(8), 5u);
  EXPECT_EQ(local().StartupPath(7, 1), u"a");
  EXPECT_EQ(local().SavedValue(7, 1), "C:\\x.yaml|en_US");
}

// Each file breaks the path at a different step: game not an object, locals an array, string where
// an object or number belongs, a non-string path and a negative select, a root array, invalid text
// and an empty file.
TEST_F(GameLocalSettingsTest, AStepOfTheWrongTypeReadsAsNotFoundAndIsReplacedOnWrite) {
  const char* files[] = {
      R"({"10":5})",
      R"({"10":{"locals":[1]}})",
      R"({"10":{"locals":{"startuppath":"x","select":"2"}}})",
      R"({"10":{"locals":{"startuppath":{"3":7},"select":-1}}})",
      R"([{"10":{}}])",
      "not json",
      "",
  };
  for (const char* file : files) {
    SCOPED_TRACE(file);
    WriteFile(file);
    EXPECT_EQ(local().StartupPath(10, 3), std::nullopt);
    EXPECT_TRUE(local().StartupPaths(10).empty());
    EXPECT_EQ(local().SelectedPlatform(10), std::nullopt);
    EXPECT_EQ(local().SettingEnabled(10, 1), std::nullopt);
    // The setter succeeds even over an unparseable file, replacing the broken step with the
    // objects it needs.
    ASSERT_TRUE(local().SetStartupPath(10, 3, u"p"));
    EXPECT_EQ(local().StartupPath(10, 3), u"p");
  }
}

// Numbers read as true when non-zero; text is read as a decimal integer, so "00" is false and "-3"
// true, while "on", empty text, a lone "-", null, objects and arrays read as absent.
TEST_F(GameLocalSettingsTest, TheSwitchReadsNumbersBooleansAndDecimalText) {
  struct Case {
    const char* enable;
    std::optional<bool> expected;
  } cases[] = {
      {"1", true},
      {"0", false},
      {"2", true},
      {"true", true},
      {"false", false},
      {"\"1\"", true},
      {"\"0\"", false},
      {"\"00\"", false},
      {"\"-3\"", true},
      {"\"on\"", std::nullopt},
      {"\"\"", std::nullopt},
      {"\"-\"", std::nullopt},
      {"null", std::nullopt},
      {"{}", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.enable);
    // Builds {"4":{"setting":{"1":{"enable":X}}}} with X taken verbatim as JSON text.
    WriteFile(std::string(R"({"4":{"setting":{"1":{"enable":)") + c.enable + "}}}}");
    EXPECT_EQ(local().SettingEnabled(4, 1), c.expected);
  }
}

TEST_F(GameLocalSettingsTest, TheSwitchIsWrittenAsANumber) {
  ASSERT_TRUE(local().SetSettingEnabled(4, 2, false));
  EXPECT_EQ(ReadBack()["4"]["setting"]["2"]["enable"], Json::Value(0));
  EXPECT_EQ(local().SettingEnabled(4, 2), false);
  ASSERT_TRUE(local().SetSettingEnabled(4, 2, true));
  EXPECT_EQ(local().SettingEnabled(4, 2), true);
}

// Only types with a numeric key and a "value" member are listed: "2" lacks a value and "z" is not
// a number.
TEST_F(GameLocalSettingsTest, SavedValuesAreListedAndClearedWithoutAddingMembers) {
  WriteFile(R"({"5":{"setting":{"1":{"enable":1,"value":"C:\\a|en"},"2":{"enable":0},
                                "12":{"value":"x"},"z":{"value":"y"}}}})");
  EXPECT_EQ(local().TypesWithSavedValue(5), (std::vector<uint32_t>{1, 12}));
  EXPECT_TRUE(local().TypesWithSavedValue(6).empty());
  ASSERT_TRUE(local().ClearSavedValue(5, 1));
  // Clearing on a game with no entry returns true without creating one.
  ASSERT_TRUE(local().ClearSavedValue(9, 1));  // an absent game stays absent
  const Json::Value root = ReadBack();
  EXPECT_FALSE(root["5"]["setting"]["1"].isMember("value"));
  EXPECT_EQ(root["5"]["setting"]["1"]["enable"], Json::Value(1));
  EXPECT_FALSE(root.isMember("9"));
  EXPECT_EQ(local().TypesWithSavedValue(5), (std::vector<uint32_t>{12}));
}

// Skipped: key "x" is not a number, "4" holds a number rather than text, and "99999999999" exceeds
// 32 bits.
TEST_F(GameLocalSettingsTest, PathsOfAGameAreListedByPlatform) {
  WriteFile(
      R"({"3":{"locals":{"startuppath":{"2":"b","1":"a","x":"c","4":5,"99999999999":"d"}}}})");
  const auto paths = local().StartupPaths(3);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths.at(1), u"a");
  EXPECT_EQ(paths.at(2), u"b");
}

// Four threads each set ten platforms on their own game; all 40 entries remain only if each
// read-modify-write finishes before the next starts.
TEST_F(GameLocalSettingsTest, ConcurrentSettersKeepEveryChange) {
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (uint32_t i = 0; i < 10; ++i) local().SetStartupPath(100 + t, i, u"p");
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (uint32_t t = 0; t < 4; ++t) EXPECT_EQ(local().StartupPaths(100 + t).size(), 10u);
}

}  // namespace
}  // namespace vanto::DataCenter
