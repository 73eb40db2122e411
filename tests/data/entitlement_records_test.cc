// The views of the exclusive-IP list, the exclusive-IP state of a game, and the catalogue
// record of an own game.
#include "data/entitlement_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/game_data.h"
#include "data/user_entitlement_data.h"

namespace vanto::DataCenter {
namespace {

// Every entry gets the same over_time, so the cases differ only in game, server, minutes and
// nodes.
ExipEntry Entry(uint32_t game, uint32_t server, int32_t minutes, std::vector<uint32_t> nodes) {
  ExipEntry e;
  e.game_id = game;
  e.server_id = server;
  e.minutes = minutes;
  e.over_time = u"2031-01-01 00:00:00";
  e.node_ids = std::move(nodes);
  return e;
}

// Game 7 in effect on servers 71 and 72 (sharing node 1000002); server 73 expired; game 8
// expired only; game 9 in effect without nodes.
std::vector<ExipEntry> Sample() {
  return {Entry(7, 71, 100, {1000001, 1000002}), Entry(8, 81, 0, {1000010}),
          Entry(7, 72, 5, {1000002, 1000003}), Entry(7, 73, -4, {1000004}), Entry(9, 91, 30, {})};
}

// Reduces entries to their server ids in order, so filtered results compare compactly.
std::vector<uint32_t> Servers(const std::vector<ExipEntry>& entries) {
  std::vector<uint32_t> ids;
  for (const ExipEntry& e : entries) ids.push_back(e.server_id);
  return ids;
}

// An entry is in effect only with minutes above zero, so 0 (server 81) and -4 (server 73) are left
// out; the game filter keeps list order.
TEST(EntitlementViews, EntriesInEffectHaveMinutesLeft) {
  EXPECT_EQ(Servers(ExipEntriesInEffect(Sample())), (std::vector<uint32_t>{71, 72, 91}));
  EXPECT_EQ(Servers(ExipEntriesInEffect(Sample(), 7)), (std::vector<uint32_t>{71, 72}));
  EXPECT_TRUE(ExipEntriesInEffect(Sample(), 8).empty());
  EXPECT_TRUE(ExipEntriesInEffect({}, 7).empty());
}

// With server 0 the node ids of every in-effect server of the game are joined, and node 1000002,
// shared by servers 71 and 72, appears once; an expired server, a game with only expired entries
// or an unknown server gives none.
TEST(EntitlementViews, NodeIdsOfAServerOrOfTheWholeGame) {
  const std::vector<ExipEntry> entries = Sample();
  EXPECT_EQ(ExipNodeIds(entries, 7, 71), (std::vector<uint32_t>{1000001, 1000002}));
  EXPECT_EQ(ExipNodeIds(entries, 7, 0), (std::vector<uint32_t>{1000001, 1000002, 1000003}));
  EXPECT_TRUE(ExipNodeIds(entries, 7, 73).empty());  // expired
  EXPECT_TRUE(ExipNodeIds(entries, 8, 81).empty());
  EXPECT_TRUE(ExipNodeIds(entries, 7, 99).empty());
}

// Lack of support is reported before anything else, even when entries are in effect; otherwise no
// entry is NotOpened, only expired entries is Expired, entries in effect without nodes is NoNode,
// and the rest is Available.
TEST(EntitlementViews, StateSaysWhyAGameCannotUseExclusiveIp) {
  const std::vector<ExipEntry> entries = Sample();
  struct Case {
    uint32_t game;
    bool supports;
    int state;
  } cases[] = {
      {7, true, kExipAvailable},  {7, false, kExipGameNotSupported},
      {8, true, kExipExpired},    {9, true, kExipNoNode},
      {10, true, kExipNotOpened}, {10, false, kExipGameNotSupported},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExipState(entries, c.game, c.supports), c.state) << c.game << " " << c.supports;
  }
  // An expired entry listed before one in effect does not hide it.
  EXPECT_EQ(ExipState({Entry(5, 1, 0, {1000001}), Entry(5, 2, 9, {1000002})}, 5, true),
            kExipAvailable);
  EXPECT_EQ(ExipState({}, 5, true), kExipNotOpened);
}

// Node ids from 1000000 up are exclusive, and -1 is not treated as a large id.
TEST(EntitlementViews, ExclusiveNodesStartAtOneMillion) {
  EXPECT_FALSE(IsExipNode(999999));
  EXPECT_TRUE(IsExipNode(1000000));
  EXPECT_FALSE(IsExipNode(-1));
}

// MyGameRecord takes the entry's name and flags, keeps the listed record's keywords, free_day,
// areas and speed patterns, and appends entry first_ids not already listed (11) after the listed
// ones; without a listed record free_day defaults to -1.
TEST(EntitlementViews, AnOwnGameKeepsWhatTheListGaveIt) {
  GameInfo listed;
  listed.id = 4;
  listed.name = u"列表名";
  listed.keywords = u"list";
  listed.first_ids = {u"9", u"14"};
  listed.free_day = 7;
  listed.speed_patterns = {SpeedPattern{2, u"模式二", u""}};
  listed.areas.push_back(GameArea{});
  listed.areas[0].id = 40;

  MyGameEntry entry;
  entry.game_id = 4;
  entry.name = u"我的游戏名";
  entry.is_free = 1;
  entry.is_cdn = 1;
  entry.is_virtual = 1;
  entry.first_ids = {u"11", u"9"};

  const GameInfo mine = MyGameRecord(entry, &listed);
  EXPECT_EQ(mine.name, u"我的游戏名");
  EXPECT_EQ(mine.keywords, u"list");  // the entry left it out
  EXPECT_EQ(mine.is_free, 1u);
  EXPECT_EQ(mine.is_cdn, 1u);
  EXPECT_EQ(mine.is_virtual, 1u);
  EXPECT_EQ(mine.first_ids, (std::vector<std::u16string>{u"9", u"14", u"11"}));
  EXPECT_EQ(mine.free_day, 7);
  ASSERT_EQ(mine.areas.size(), 1u);
  EXPECT_EQ(mine.speed_patterns.size(), 1u);

  const GameInfo alone = MyGameRecord(entry, nullptr);
  EXPECT_EQ(alone.id, 4u);
  EXPECT_EQ(alone.keywords, u"");
  EXPECT_EQ(alone.free_day, -1);
  EXPECT_EQ(alone.first_ids, (std::vector<std::u16string>{u"11", u"9"}));
}

// Own games come first in the catalogue's MyDefaultGameIds, then default ids not yet shown: own
// {1,2} and default {3,1} give 1, 2, 3; after adding 5 and removing 1, own 2, 5 come before 3, 1.
TEST(UserEntitlementData, OwnGamesFeedTheCatalogueAndClearEmptiesEverything) {
  CGameData& catalogue = CGameData::Get();
  CUserEntitlementData& data = CUserEntitlementData::Get();
  catalogue.ReplaceDefaultList({3, 1});
  data.ReplaceOwnGames({1, 2});
  EXPECT_EQ(catalogue.MyDefaultGameIds(), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_TRUE(data.AddOwnGame(5));
  EXPECT_FALSE(data.AddOwnGame(5));
  EXPECT_TRUE(data.RemoveOwnGame(1));
  EXPECT_FALSE(data.RemoveOwnGame(1));
  EXPECT_EQ(catalogue.MyDefaultGameIds(), (std::vector<uint32_t>{2, 5, 3, 1}));

  data.ReplaceExipEntries(Sample());
  // Products are kept per game id: the empty list for game 7 is still stored, unlike unknown game
  // 8, and LastGameProducts is that empty list, the one stored last.
  data.ReplaceGameProducts(6, {GameProduct{}});
  data.ReplaceGameProducts(7, {});
  EXPECT_TRUE(data.LastGameProducts().empty());
  ASSERT_TRUE(data.GameProducts(6));
  EXPECT_EQ(data.GameProducts(6)->size(), 1u);
  ASSERT_TRUE(data.GameProducts(7));
  EXPECT_FALSE(data.GameProducts(8));
  data.ReplaceRedeemCards({RedeemCard{}});

  // Clear empties every store, and with no own games left MyDefaultGameIds falls back to the
  // default list alone.
  data.Clear();
  EXPECT_TRUE(data.ExipEntries().empty());
  EXPECT_FALSE(data.GameProducts(6));
  EXPECT_TRUE(data.RedeemCards().empty());
  EXPECT_TRUE(data.OwnGameIds().empty());
  EXPECT_EQ(catalogue.MyDefaultGameIds(), (std::vector<uint32_t>{3, 1}));
}

}  // namespace
}  // namespace vanto::DataCenter
