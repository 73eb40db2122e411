/*
 * Tests the last-acceleration store. Save writes each record into config/game.json as plain JSON
 * under "Game", replacing the element with the same game id. Load reads that file into CGameData's
 * last-acceleration records. If the game file is absent, Load copies only the "Game" array over
 * from the enciphered config/cache.json, and a cache without a usable array leaves no game file
 * and no records. ParseRecords turns a parsed root into records and drops elements it cannot use.
 */
#include "data/last_accel.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/app_paths.h"
#include "common/crypto.h"
#include "common/file_util.h"
#include "common/json_file.h"
#include "support/temp_dir.h"
#include "vanto_secrets.h"

namespace vanto::DataCenter {
namespace {

class LastAccelTest : public ::testing::Test {
 protected:
  // The base directory is set before any test body runs, so every path the store uses resolves
  // inside this fixture's temporary directory.
  LastAccelTest() { AppPaths::Get().SetBaseDirectory(dir_.path()); }
  std::string GameFile() const { return dir_.path() + "config/game.json"; }
  std::string CacheFile() const { return dir_.path() + "config/cache.json"; }
  testing::TempDir dir_;
};

LastAccelRecord Sample(uint32_t game_id) {
  LastAccelRecord r;
  r.game_id = game_id;
  r.area_id = 31;
  r.area_name = u"电信一区";
  r.server_name = u"艾欧尼亚";
  r.node_mode = 2;
  r.node_id = 1000123;
  r.accel_mode = 4;
  r.last_time = 1700000000123ULL;
  r.last_seconds = 5400;
  r.total_seconds = 10000000000ULL;  // beyond 32 bits
  return r;
}

void ExpectSame(const LastAccelRecord& a, const LastAccelRecord& b) {
  EXPECT_EQ(a.game_id, b.game_id);
  EXPECT_EQ(a.area_id, b.area_id);
  EXPECT_EQ(a.area_name, b.area_name);
  EXPECT_EQ(a.server_name, b.server_name);
  EXPECT_EQ(a.node_mode, b.node_mode);
  EXPECT_EQ(a.node_id, b.node_id);
  EXPECT_EQ(a.accel_mode, b.accel_mode);
  EXPECT_EQ(a.last_time, b.last_time);
  EXPECT_EQ(a.last_seconds, b.last_seconds);
  EXPECT_EQ(a.total_seconds, b.total_seconds);
}

// Two game ids across three saves leave two elements. The third save replaces game 10's element in
// place at index 0, and TotalAccelSecond keeps all 64 bits.
TEST_F(LastAccelTest, ASavedRecordIsWhatTheNextLoadReads) {
  ASSERT_TRUE(CLastAccelStore::Get().Save(Sample(10)));
  ASSERT_TRUE(CLastAccelStore::Get().Save(Sample(20)));
  LastAccelRecord changed = Sample(10);
  changed.server_name = u"黑色玫瑰";
  ASSERT_TRUE(CLastAccelStore::Get().Save(changed));

  Json::Value root;
  ASSERT_TRUE(ReadJsonFile(GameFile(), root));  // plain JSON
  ASSERT_EQ(root["Game"].size(), 2u);
  EXPECT_EQ(root["Game"][0]["LastServerID"].asString(), "黑色玫瑰");
  EXPECT_EQ(root["Game"][0]["TotalAccelSecond"].asUInt64(), 10000000000ULL);

  // The in-memory records are cleared first, so the lookups below can only succeed through Load
  // reading the file.
  CGameData::Get().ReplaceLastAccel({});
  CLastAccelStore::Get().Load();
  ASSERT_TRUE(CGameData::Get().LastAccel(10));
  ExpectSame(*CGameData::Get().LastAccel(10), changed);
  ExpectSame(*CGameData::Get().LastAccel(20), Sample(20));
}

// Elements that are not objects (7, "text") are skipped. Every member of the wrong JSON type keeps
// its default: a string area id, a numeric name, the negative, fractional and boolean values and a
// string second count all come out as zero or empty. The two elements with id 4 collapse into one
// record, and only the largest unsigned 64-bit value survives unchanged.
TEST_F(LastAccelTest, MembersOfTheWrongTypeStayZeroOrEmpty) {
  Json::Value root;
  ASSERT_TRUE(ParseJsonText(R"({"Game":[
      7,
      "text",
      {"Id":3,"LastAreaID":"5","LastAreaName":12,"LastServerID":"s","LastNodeMode":-1,
       "LastNodeID":2.5,"LastAccelMode":true,"LastAccelTime":-4,"LastAccelSecond":"9",
       "TotalAccelSecond":18446744073709551615},
      {"Id":4,"LastAreaName":"first"},
      {"Id":4,"LastAreaName":"second"}]})",
                            root));
  const std::vector<LastAccelRecord> records = CLastAccelStore::ParseRecords(root);
  ASSERT_EQ(records.size(), 2u);
  LastAccelRecord expected;
  expected.game_id = 3;
  expected.server_name = u"s";
  expected.total_seconds = 18446744073709551615ULL;
  ExpectSame(records[0], expected);
  EXPECT_EQ(records[1].game_id, 4u);
  EXPECT_EQ(records[1].area_name, u"second");  // a later element replaces an earlier one
}

// The cache is written enciphered with the config key, as the store expects to read it. Load
// copies its "Game" array verbatim into game.json and then loads records from it.
TEST_F(LastAccelTest, TheFirstStartCarriesTheGameArrayOverFromTheOlderCache) {
  Json::Value cache;
  ASSERT_TRUE(ParseJsonText(R"({"User":{"Id":"protected","Token":"protected"},
      "Netbar":{"Key":"k"},
      "Game":[{"Id":15,"LastAreaID":2,"LastAreaName":"网通","LastServerID":"一服",
               "LastNodeMode":0,"LastNodeID":9,"LastAccelMode":2,"LastAccelTime":1700000000,
               "LastAccelSecond":60,"TotalAccelSecond":600,"Extra":"kept"}]})",
                            cache));
  ASSERT_TRUE(WriteJsonFile(CacheFile(), cache, secrets::kConfigKey));

  CLastAccelStore::Get().Load();

  Json::Value migrated;
  ASSERT_TRUE(ReadJsonFile(GameFile(), migrated));
  // Comparing the whole arrays shows the copy keeps members the store does not read, such as
  // "Extra".
  EXPECT_EQ(migrated["Game"], cache["Game"]);
  EXPECT_FALSE(migrated.isMember("User"));  // the credentials stay in the cache only
  EXPECT_FALSE(migrated.isMember("Netbar"));
  const auto record = CGameData::Get().LastAccel(15);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->area_name, u"网通");
  EXPECT_EQ(record->server_name, u"一服");
  EXPECT_EQ(record->total_seconds, 600u);
}

// game.json already exists here, so the cache's game 1 is never loaded and game 2 comes from the
// file.
TEST_F(LastAccelTest, AnExistingGameFileIsNeverReplacedByTheCache) {
  Json::Value cache;
  ASSERT_TRUE(ParseJsonText(R"({"Game":[{"Id":1}]})", cache));
  ASSERT_TRUE(WriteJsonFile(CacheFile(), cache, secrets::kConfigKey));
  ASSERT_TRUE(ReplaceFileAtomically(GameFile(), R"({"Game":[{"Id":2}]})"));
  CLastAccelStore::Get().Load();
  EXPECT_FALSE(CGameData::Get().LastAccel(1));
  EXPECT_TRUE(CGameData::Get().LastAccel(2));
}

// The cases run in order in one directory, each overwriting the cache left by the one before. They
// are: no cache at all, enciphered text that is not JSON, an empty "Game" array, and a cache
// without "Game". None of them may create game.json or yield records.
TEST_F(LastAccelTest, WithoutAUsableCacheNoGameFileIsCreated) {
  const char* caches[] = {nullptr, "plain, not enciphered", R"({"Game":[]})", R"({"User":{}})"};
  for (const char* text : caches) {
    SCOPED_TRACE(text == nullptr ? "no cache" : text);
    if (text != nullptr) {
      ASSERT_TRUE(ReplaceFileAtomically(CacheFile(), Encipher(text, secrets::kConfigKey)));
    }
    CLastAccelStore::Get().Load();
    EXPECT_FALSE(FileExists(GameFile()));
    EXPECT_TRUE(CGameData::Get().AllLastAccel().empty());
  }
}

// Save keeps other top-level members such as "Version" and appends a new game id after the
// elements already in the file.
TEST_F(LastAccelTest, SavingKeepsOtherMembersOfTheFile) {
  ASSERT_TRUE(ReplaceFileAtomically(GameFile(), R"({"Version":3,"Game":[{"Id":2}]})"));
  CLastAccelStore::Get().Load();
  ASSERT_TRUE(CLastAccelStore::Get().Save(Sample(5)));
  Json::Value root;
  ASSERT_TRUE(ReadJsonFile(GameFile(), root));
  EXPECT_EQ(root["Version"].asInt(), 3);
  ASSERT_EQ(root["Game"].size(), 2u);
  EXPECT_EQ(root["Game"][0]["Id"].asUInt(), 2u);
  EXPECT_EQ(root["Game"][1]["Id"].asUInt(), 5u);
}

// Each thread saves five distinct ids, t*10+i+1, giving 1–5, 11–15, 21–25 and 31–35. All 20 must
// be in the file afterwards, so no save may drop another thread's record.
TEST_F(LastAccelTest, ConcurrentSavesLeaveEveryRecordInTheFile) {
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (uint32_t i = 0; i < 5; ++i) CLastAccelStore::Get().Save(Sample(t * 10 + i + 1));
    });
  }
  for (std::thread& thread : threads) thread.join();
  Json::Value root;
  ASSERT_TRUE(ReadJsonFile(GameFile(), root));
  EXPECT_EQ(CLastAccelStore::ParseRecords(root).size(), 20u);
}

}  // namespace
}  // namespace vanto::DataCenter
