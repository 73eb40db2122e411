// The game data centre's stores: merge levels, the stale mark, snapshots, the search
// cache, the id lists and the per-game holders.
#include "data/game_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/app_paths.h"
#include "support/temp_dir.h"

namespace vanto::DataCenter {
namespace {

// Builds a bare record with only id, name and the two tag id lists set.
GameInfo Game(uint32_t id, const std::u16string& name, std::vector<std::u16string> first = {},
              std::vector<std::u16string> second = {}) {
  GameInfo game;
  game.id = id;
  game.name = name;
  game.first_ids = std::move(first);
  game.second_ids = std::move(second);
  return game;
}

// A detail-shaped record: first tag 9, one speed pattern, one area flagged kAvailableNormal and
// default_mode 4.
GameInfo Detail(uint32_t id, const std::u16string& name) {
  GameInfo game = Game(id, name, {u"9"});
  game.speed_patterns = {SpeedPattern{2, u"m2", u""}};
  GameArea area;
  area.id = 1;
  area.name = u"A";
  area.flags = kAvailableNormal;
  game.areas = {area};
  game.default_mode = 4;
  return game;
}

// A search-level store over a list-level record keeps the record and its level, merging in only
// the search's tags and free_day.
TEST(GameDataTest, ASearchDoesNotOverwriteAFullRecordButAddsItsTags) {
  CGameData data;
  GameInfo full = Game(10, u"Full", {u"9"}, {u"47"});
  full.keywords = u"kw";
  full.is_free = 1;
  data.StoreGames({full}, kLevelList);

  GameInfo found = Game(10, u"Search", {u"13", u"9", u"14"}, {u"48", u"47"});
  found.free_day = 7;
  data.StoreGames({found}, kLevelSearch);

  const GameSnapshot stored = data.Find(10);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->name, u"Full");
  EXPECT_EQ(stored->keywords, u"kw");
  EXPECT_EQ(stored->is_free, 1u);
  // The free-day rule runs first, then the new ids follow in their order.
  EXPECT_EQ(stored->first_ids, (std::vector<std::u16string>{u"9", u"14", u"13"}));
  EXPECT_EQ(stored->second_ids, (std::vector<std::u16string>{u"47", u"48"}));
  EXPECT_EQ(stored->free_day, 7);
  EXPECT_EQ(data.Level(10), kLevelList);
}

// A list or user-games store over a detail keeps the detail and only appends unseen first ids;
// when nothing is new, Find returns the very same snapshot.
TEST(GameDataTest, AListRefreshDoesNotOverwriteADetail) {
  CGameData data;
  data.StoreDetail(Detail(20, u"Detail"));
  const GameSnapshot before = data.Find(20);
  data.StoreGames({Game(20, u"List", {u"9"})}, kLevelList);  // nothing new to merge
  EXPECT_EQ(data.Find(20), before) << "an unchanged record is not even copied";
  data.StoreGames({Game(20, u"List", {u"11"})}, kLevelUserGames);

  const GameSnapshot stored = data.Find(20);
  EXPECT_EQ(stored->name, u"Detail");
  ASSERT_EQ(stored->areas.size(), 1u);
  ASSERT_EQ(stored->speed_patterns.size(), 1u);
  EXPECT_EQ(stored->first_ids, (std::vector<std::u16string>{u"9", u"11"}));
  EXPECT_TRUE(data.IsDetail(20));
}

// A store at the same or a higher level replaces the whole record, dropping its old tags; a lower
// level only merges, and the empty tag list adds nothing, so one tag stays.
TEST(GameDataTest, AStoreOfTheSameOrAHigherLevelReplacesTheRecord) {
  struct Case {
    uint32_t first, second;
    bool replaced;
    uint32_t level;
  } cases[] = {
      {kLevelSearch, kLevelSearch, true, kLevelSearch},
      {kLevelSearch, kLevelList, true, kLevelList},
      {kLevelList, kLevelList, true, kLevelList},
      {kLevelList, kLevelUserGames, true, kLevelUserGames},
      {kLevelUserGames, kLevelList, false, kLevelUserGames},
      {kLevelUserGames, kLevelSearch, false, kLevelUserGames},
  };
  for (const Case& c : cases) {
    CGameData data;
    data.StoreGames({Game(1, u"old", {u"9"})}, c.first);
    data.StoreGames({Game(1, u"new")}, c.second);
    EXPECT_EQ(data.Find(1)->name, c.replaced ? u"new" : u"old") << c.first << "->" << c.second;
    EXPECT_EQ(data.Find(1)->first_ids.size(), c.replaced ? 0u : 1u);
    EXPECT_EQ(data.Level(1), c.level);
  }
}

// Batch elements are applied one after another: the second id 1 replaces the first at the same
// level, while id 2 keeps the stored detail and merges tag 13.
TEST(GameDataTest, ABatchIsStoredInOrderWithTheSameRules) {
  CGameData data;
  data.StoreDetail(Detail(2, u"two"));
  data.StoreGames({Game(1, u"a"), Game(2, u"b", {u"13"}), Game(1, u"c"), Game(3, u"d")},
                  kLevelList);
  EXPECT_EQ(data.GameCount(), 3u);
  EXPECT_EQ(data.Find(1)->name, u"c");  // a later element of the same batch wins
  EXPECT_EQ(data.Find(2)->name, u"two");
  EXPECT_EQ(data.Find(2)->first_ids, (std::vector<std::u16string>{u"9", u"13"}));
  EXPECT_EQ(data.Level(3), kLevelList);
  // Level and Find return empty for an id never stored.
  EXPECT_FALSE(data.Level(4));
  EXPECT_FALSE(data.Find(4));
}

// MarkStale lowers a detail to kLevelUserGames without touching its content, so a list store still
// cannot replace it but a new detail does.
TEST(GameDataTest, TheStaleMarkLowersADetailToLevelTwoAndKeepsTheRecord) {
  CGameData data;
  data.MarkStale(30);
  EXPECT_FALSE(data.Find(30)) << "marking an unknown game inserts nothing";

  data.StoreDetail(Detail(30, u"D"));
  data.MarkStale(30);
  EXPECT_FALSE(data.IsDetail(30));
  EXPECT_EQ(data.Level(30), kLevelUserGames);
  EXPECT_EQ(data.Find(30)->areas.size(), 1u);

  data.StoreGames({Game(30, u"list")}, kLevelList);  // still richer than a list entry
  EXPECT_EQ(data.Find(30)->name, u"D");
  data.StoreDetail(Detail(30, u"again"));
  EXPECT_TRUE(data.IsDetail(30));
  EXPECT_EQ(data.Find(30)->name, u"again");
}

// Whichever store path is used, default_mode 3 and 7 are stored as 0, and free_day 0 and -20 as
// -1.
TEST(GameDataTest, StoredRecordsKeepTheirInvariants) {
  CGameData data;
  GameInfo odd = Game(40, u"");
  odd.default_mode = 3;
  odd.free_day = 0;
  GameInfo odd_detail = Game(41, u"");
  odd_detail.default_mode = 7;
  odd_detail.free_day = -20;
  data.StoreGames({odd}, kLevelList);
  data.StoreDetail(odd_detail);
  EXPECT_EQ(data.Find(40)->default_mode, 0u);
  EXPECT_EQ(data.Find(40)->free_day, -1);
  EXPECT_EQ(data.Find(41)->default_mode, 0u);
  EXPECT_EQ(data.Find(41)->free_day, -1);
}

// Find hands out a snapshot that a later store replaces rather than changes, so the held record
// keeps its name and area.
TEST(GameDataTest, AReaderKeepsItsSnapshotWhileANewerRecordIsStored) {
  CGameData data;
  data.StoreDetail(Detail(50, u"first"));
  const GameSnapshot held = data.Find(50);
  data.StoreDetail(Game(50, u"second"));
  EXPECT_EQ(held->name, u"first");
  EXPECT_EQ(held->areas.size(), 1u);
  EXPECT_EQ(data.Find(50)->name, u"second");
}

// UpdateGame returns false for an unknown id. When another store lands while the change runs, the
// change runs again on the newer record (runs is 2), so the detail's name survives with the new
// ip, the record stays under id 60 and nothing appears under 999.
TEST(GameDataTest, UpdateGameRedoesItsChangeOnARecordStoredMeanwhile) {
  CGameData data;
  EXPECT_FALSE(data.UpdateGame(
      60, [](GameInfo&) {}, kLevelDetail));

  data.StoreGames({Game(60, u"list")}, kLevelList);
  int runs = 0;
  const bool updated = data.UpdateGame(
      60,
      [&](GameInfo& game) {
        if (++runs == 1) {
          // Another download stores a newer record while this change is being made.
          std::thread([&] { data.StoreDetail(Detail(60, u"newer")); }).join();
        }
        for (GameArea& area : game.areas) area.ip = u"1.2.3.4";
        game.id = 999;  // cannot move the record to another key
      },
      kLevelDetail);
  EXPECT_TRUE(updated);
  EXPECT_EQ(runs, 2);
  const GameSnapshot stored = data.Find(60);
  EXPECT_EQ(stored->id, 60u);
  EXPECT_EQ(stored->name, u"newer");
  EXPECT_EQ(stored->areas.front().ip, u"1.2.3.4");
  EXPECT_TRUE(data.IsDetail(60));
  EXPECT_FALSE(data.Find(999));
}

// Each known requested id gives one snapshot in request order, repeats included, and unknown 9 is
// skipped.
TEST(GameDataTest, FindAllKeepsTheOrderAndSkipsUnknownIds) {
  CGameData data;
  data.StoreGames({Game(1, u"a"), Game(2, u"b"), Game(3, u"c")}, kLevelList);
  std::vector<std::u16string> names;
  for (const GameSnapshot& g : data.FindAll({3, 9, 1, 3, 2})) names.push_back(g->name);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"c", u"a", u"c", u"b"}));
}

TEST(GameDataTest, TheEleventhSearchKeyEvictsTheSmallestKeyNotTheOldest) {
  CGameData data;
  // Stored newest-smallest: the oldest key is the largest one.
  for (uint32_t key = 100; key > 90; --key) data.StoreSearchResult(key, {key});
  EXPECT_EQ(data.SearchKeys().size(), CGameData::kSearchCacheCapacity);
  // At capacity the new key 50 evicts the smallest held key 91, although 100 was stored first;
  // SearchKeys lists the keys in ascending order.
  data.StoreSearchResult(50, {1, 2});
  EXPECT_EQ(data.SearchKeys(), (std::vector<uint32_t>{50, 92, 93, 94, 95, 96, 97, 98, 99, 100}));
  EXPECT_FALSE(data.SearchResult(91));
  EXPECT_EQ(data.SearchResult(100), (std::vector<uint32_t>{100}));

  // Replacing a held key at capacity drops nothing.
  data.StoreSearchResult(100, {7, 8});
  EXPECT_EQ(data.SearchKeys().size(), CGameData::kSearchCacheCapacity);
  EXPECT_EQ(data.SearchResult(100), (std::vector<uint32_t>{7, 8}));
  EXPECT_TRUE(data.SearchResult(50));
  // A new key larger than all evicts the smallest (50), stored last but one.
  data.StoreSearchResult(200, {});
  EXPECT_FALSE(data.SearchResult(50));
  EXPECT_EQ(data.SearchResult(200), std::vector<uint32_t>{});
}

TEST(GameDataTest, CategoriesAreReplacedAsAWhole) {
  CGameData data;
  // Before any replacement Categories gives an empty list, not a null snapshot.
  EXPECT_TRUE(data.Categories()->empty());
  GameCategory c1{
      1, u"网游", {}, {GameSubCategory{11, u"射击", {5, 6}}, GameSubCategory{12, u"x", {}}}};
  GameCategory c2{2, u"主机", {}, {GameSubCategory{11, u"other", {7}}}};
  data.ReplaceCategories({c1, c2});
  const CategorySnapshot held = data.Categories();
  ASSERT_EQ(held->size(), 2u);
  // Sub-categories are looked up within a category, so sub id 11 is found separately under
  // categories 1 and 2, and an unknown category or sub id gives nothing.
  EXPECT_EQ(data.FindSubCategory(1, 11)->game_ids, (std::vector<uint32_t>{5, 6}));
  EXPECT_EQ(data.FindSubCategory(2, 11)->game_ids, (std::vector<uint32_t>{7}));
  EXPECT_FALSE(data.FindSubCategory(1, 13));
  EXPECT_FALSE(data.FindSubCategory(3, 11));
  EXPECT_EQ(data.SubCategories(1)->size(), 2u);
  EXPECT_FALSE(data.SubCategories(3));

  data.ReplaceCategories({c2});
  EXPECT_EQ(held->size(), 2u) << "a reader's snapshot is not changed by a replacement";
  EXPECT_FALSE(data.FindSubCategory(1, 11));
}

// DefaultList keeps the list as given, repeats included, while MyDefaultGameIds puts the own-games
// source first and drops every repeat, keeping each id's first place: {9,5,9,1} then {4,2,5,4}
// gives 9, 5, 1, 4, 2; a null source means no own games.
TEST(GameDataTest, MyDefaultListsOwnGamesThenTheDefaultListWithoutRepeats) {
  CGameData data;
  data.ReplaceDefaultList({4, 2, 5, 4});
  EXPECT_EQ(data.DefaultList(), (std::vector<uint32_t>{4, 2, 5, 4}));
  EXPECT_EQ(data.MyDefaultGameIds(), (std::vector<uint32_t>{4, 2, 5}));
  data.SetOwnGamesSource([] { return std::vector<uint32_t>{9, 5, 9, 1}; });
  EXPECT_EQ(data.OwnGameIds(), (std::vector<uint32_t>{9, 5, 9, 1}));
  EXPECT_EQ(data.MyDefaultGameIds(), (std::vector<uint32_t>{9, 5, 1, 4, 2}));
  data.SetOwnGamesSource(nullptr);
  EXPECT_EQ(data.MyDefaultGameIds(), (std::vector<uint32_t>{4, 2, 5}));
}

// One record is kept per game id, a second store replacing the first; AllLastAccel lists them by
// ascending game id, ReplaceLastAccel drops games missing from the new list, and 1 << 40 checks
// totals beyond 32 bits.
TEST(GameDataTest, LastAccelerationRecordsOnePerGame) {
  CGameData data;
  EXPECT_FALSE(data.LastAccel(3));
  LastAccelRecord a;
  a.game_id = 3;
  a.server_name = u"s1";
  a.total_seconds = 1ull << 40;
  data.StoreLastAccel(a);
  a.area_name = u"东区";
  data.StoreLastAccel(a);
  LastAccelRecord b;
  b.game_id = 1;
  data.StoreLastAccel(b);
  EXPECT_EQ(data.LastAccel(3)->area_name, u"东区");
  EXPECT_EQ(data.LastAccel(3)->total_seconds, 1ull << 40);
  const std::vector<LastAccelRecord> all = data.AllLastAccel();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].game_id, 1u);
  EXPECT_EQ(all[1].game_id, 3u);
  data.ReplaceLastAccel({b});
  EXPECT_FALSE(data.LastAccel(3));
  EXPECT_TRUE(data.LastAccel(1));
}

// Settings are keyed by game and type: storing type 2 again replaces it in its first place.
// ReplaceGameSettings sets game 22 over the elements' 0 and keeps the later of two with the same
// type.
TEST(GameDataTest, GameSettingsOnePerGameAndType) {
  CGameData data;
  data.StoreGameSetting(GameSetting{22, 2, u"修复", u"tool", true});
  data.StoreGameSetting(GameSetting{22, 1, u"汉化", u"a|zh_CN", false});
  data.StoreGameSetting(GameSetting{22, 2, u"修复2", u"tool2", false});
  std::vector<GameSetting> list = data.GameSettings(22);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, u"修复2");
  EXPECT_EQ(list[1].type, 1u);
  EXPECT_EQ(data.FindGameSetting(22, 1)->value, u"a|zh_CN");
  EXPECT_FALSE(data.FindGameSetting(23, 1));

  data.ReplaceGameSettings(
      22, {GameSetting{0, 1, u"x", u"", true}, GameSetting{0, 1, u"y", u"", true}});
  list = data.GameSettings(22);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].game_id, 22u);
  EXPECT_EQ(list[0].name, u"y");
  data.ReplaceGameSettings(22, {});
  EXPECT_TRUE(data.GameSettings(22).empty());
}

TEST(GameDataTest, TheGameFileLiesInTheConfigFolder) {
  testing::TempDir dir;
  AppPaths::Get().SetBaseDirectory(dir.path());
  // The game file is config/game.json under the base directory set in AppPaths.
  EXPECT_EQ(CGameData::Get().GameFilePath(), dir.path() + "config/game.json");
}

// Stores of every kind racing with queries: run under ThreadSanitizer, and the final
// levels show that no store lowered a level.
TEST(GameDataTest, ConcurrentStoresAndQueriesKeepEveryRecordWhole) {
  CGameData data;
  constexpr uint32_t kGames = 200;
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  // Three writers store all 200 games at search, list and user-games level for 20 rounds each,
  // storing a search result every round as well.
  for (uint32_t level : {kLevelSearch, kLevelList, kLevelUserGames}) {
    threads.emplace_back([&, level] {
      for (int round = 0; round < 20; ++round) {
        std::vector<GameInfo> batch;
        for (uint32_t id = 0; id < kGames; ++id) {
          batch.push_back(Game(id, u"L", {level == kLevelSearch ? u"14" : u"9"}));
        }
        data.StoreGames(std::move(batch), level);
        data.StoreSearchResult(level * 100 + round, {1, 2, 3});
      }
    });
  }
  threads.emplace_back([&] {
    for (int round = 0; round < 20; ++round) {
      // Every seventh id also gets a detail, racing with the list stores.
      for (uint32_t id = 0; id < kGames; id += 7) data.StoreDetail(Detail(id, u"D"));
      data.ReplaceCategories({GameCategory{1, u"c", {}, {}}});
      data.ReplaceDefaultList({1, 2});
    }
  });
  // The reader loops until all writers are done, checking that each snapshot is one whole record.
  threads.emplace_back([&] {
    std::size_t seen = 0;
    do {
      for (uint32_t id = 0; id < kGames; ++id) {
        if (const GameSnapshot g = data.Find(id)) {
          // A record is one store's whole record: a detail always has its area.
          if (g->name == u"D") {
            EXPECT_EQ(g->areas.size(), 1u);
          }
          seen += g->first_ids.size();
        }
      }
      seen += data.FindAll({1, 2, 3}).size() + data.SearchKeys().size() +
              data.Categories()->size() + data.MyDefaultGameIds().size();
    } while (!done.load());
    (void)seen;
  });
  // Every thread but the last is a writer; done is set only after they have all joined, so the
  // reader's last pass sees the final state.
  for (std::size_t i = 0; i + 1 < threads.size(); ++i) threads[i].join();
  done = true;
  threads.back().join();
  for (uint32_t id = 0; id < kGames; ++id) {
    // Ids divisible by 7 end at detail level and the rest at user-games level, the highest the
    // list writers use, whatever order the stores landed in.
    EXPECT_EQ(data.Level(id), id % 7 == 0 ? kLevelDetail : kLevelUserGames) << id;
  }
  // The search cache ends at its capacity, never above it.
  EXPECT_EQ(data.SearchKeys().size(), CGameData::kSearchCacheCapacity);
}

}  // namespace
}  // namespace vanto::DataCenter
