// The catalogue query exports over the game data centre: records, two-call lists with
// both availability masks, the checks, and the designed real-data pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/app_paths.h"
#include "common/client_info.h"
#include "common/file_util.h"
#include "common/text.h"
#include "data/game_data.h"
#include "platform/fake/fake_platform.h"
#include "support/temp_dir.h"
#include "vanto/vanto_kernel.h"

namespace vanto::DataCenter {
namespace {

GameServer Server(uint32_t id, const std::u16string& name, uint32_t flags,
                  std::vector<uint32_t> nodes = {}, int32_t all = 0) {
  GameServer s;
  s.id = id;
  s.name = s.text = name;
  s.flags = flags;
  s.node_ids = std::move(nodes);
  s.is_all_server = all;
  s.ip = u"192.0.2." + Utf8ToUtf16(std::to_string(id));
  return s;
}

// Builds an area from its id, name, availability flags and servers; the area's own ip, node ids
// and all-server marker are left at their defaults for the caller to set.
GameArea Area(uint32_t id, const std::u16string& name, uint32_t flags,
              std::vector<GameServer> servers) {
  GameArea a;
  a.id = id;
  a.name = name;
  a.flags = flags;
  a.servers = std::move(servers);
  return a;
}

// Game 7: area 1 "电信" normal with s1 (normal), s2 (exclusive), s3 (both); area 2
// exclusive only with x1; area 3 (both) without servers standing for all servers.
GameInfo SampleGame() {
  GameInfo g;
  g.id = 7;
  g.name = u"游戏七";
  g.tips = u"tips!";
  // Modes 2 and 5 are the only listed modes, so mode 4 counts as unlisted in the checks below. The
  // default mode 5 is one of them.
  g.speed_patterns = {SpeedPattern{2, u"", u""}, SpeedPattern{5, u"", u""}};
  g.default_mode = 5;
  g.first_ids = {u"9", u"13"};
  g.second_ids = {u"49"};
  g.is_cdn = 1;
  // Flag bit 1 puts an entry in the plain lists and bit 2 in the Exip lists, so 3 appears in both.
  // s1 carries nodes 100 and 101, s2 carries 1000001, and s3 carries none.
  g.areas = {Area(1, u"电信", 1,
                  {Server(11, u"s1", 1, {100, 101}), Server(12, u"s2", 2, {1000001}),
                   Server(13, u"s3", 3)}),
             Area(2, u"独享", 2, {Server(21, u"x1", 2)}), Area(3, u"全区全服", 3, {})};
  // The server-less third area gets its own ip and node 300; the real-data and node checks read
  // these from the area itself.
  g.areas[2].is_all_server = 1;
  g.areas[2].ip = u"198.51.100.1";
  g.areas[2].node_ids = {300};
  return g;
}

// Each test points the base directory at a fresh temporary directory and stores game 7 through
// StoreDetail, which is what makes Vanto_IsDetailGameData(7) true.
class CatalogueApiTest : public ::testing::Test {
 protected:
  CatalogueApiTest() {
    AppPaths::Get().SetBaseDirectory(dir_.path());
    CGameData::Get().StoreDetail(SampleGame());
  }
  testing::TempDir dir_;
};

// Copies a zero-terminated VantoChar array into a u16string so results can be compared with u""
// literals.
std::u16string Text(const VantoChar* text) { return std::u16string(text); }

// Drives the two-call list convention: a null buffer asks only for the count, then a buffer of
// exactly that size is filled. first_result exposes the counting call's own result, which differs
// for lists that exist but are empty.
template <typename Item>
std::vector<Item> TwoCalls(const std::function<bool(Item*, unsigned*)>& list,
                           bool* first_result = nullptr) {
  unsigned count = 0;
  const bool counted = list(nullptr, &count);
  if (first_result) *first_result = counted;
  std::vector<Item> items(count);
  unsigned filled = count;
  // The filling call must succeed only when something was counted; for an empty list it is called
  // with capacity 0 and must return false.
  EXPECT_EQ(list(items.data(), &filled), count != 0);
  EXPECT_EQ(filled, count);
  return items;
}

std::vector<std::u16string> AreaNames(bool (*list)(int, GameAreaData*, unsigned*), int game) {
  std::vector<std::u16string> names;
  for (const GameAreaData& a :
       TwoCalls<GameAreaData>([&](GameAreaData*i, unsigned*c) { return list(game, i, c); })) {
    names.push_back(Text(a.name));
  }
  return names;
}

std::vector<std::u16string> ServerNames(bool (*list)(int, int, GameServerData*, unsigned*),
                                        int game, int area) {
  std::vector<std::u16string> names;
  for (const GameServerData& s : TwoCalls<GameServerData>(
           [&](GameServerData*i, unsigned*c) { return list(game, area, i, c); })) {
    // Every listed server must report text equal to name, as Server sets them both.
    EXPECT_EQ(Text(s.text), Text(s.name));
    names.push_back(Text(s.name));
  }
  return names;
}

TEST_F(CatalogueApiTest, GameRecordAndDetailFlag) {
  GameData data;
  // Filling the record with 0xff first means a field the export does not write would fail the
  // checks instead of passing by chance.
  std::memset(&data, 0xff, sizeof data);
  ASSERT_TRUE(Vanto_GetGameDataFromGameID(7, &data));
  EXPECT_EQ(data.id, 7u);
  EXPECT_EQ(Text(data.name), u"游戏七");
  EXPECT_TRUE(Vanto_IsDetailGameData(7));
  EXPECT_FALSE(Vanto_GetGameDataFromGameID(7, nullptr));
  EXPECT_FALSE(Vanto_GetGameDataFromGameID(8, &data));
  EXPECT_FALSE(Vanto_GetGameDataFromGameID(-7, &data));
  EXPECT_FALSE(Vanto_IsDetailGameData(8));
  // Marking the game stale clears only the detail flag; the record itself can still be read.
  CGameData::Get().MarkStale(7);
  EXPECT_FALSE(Vanto_IsDetailGameData(7));
  EXPECT_TRUE(Vanto_GetGameDataFromGameID(7, &data));
}

TEST_F(CatalogueApiTest, LongNamesAreCutToTheirArrays) {
  GameInfo g;
  g.id = 8;
  // 300 units overflow every array. The expected results keep 254 units of a game name and 255 of
  // an area name, a server name or a server text.
  g.name = std::u16string(300, u'名');
  g.areas = {Area(1, std::u16string(300, u'a'), 1, {Server(1, std::u16string(300, u's'), 1)})};
  CGameData::Get().StoreGames({g}, kLevelList);
  GameData game;
  ASSERT_TRUE(Vanto_GetGameDataFromGameID(8, &game));
  EXPECT_EQ(Text(game.name), std::u16string(254, u'名'));
  GameAreaData area;
  ASSERT_TRUE(Vanto_GetGameAreaData(8, 1, &area));
  EXPECT_EQ(Text(area.name), std::u16string(255, u'a'));
  GameServerData server;
  // A null server name selects the area's first server.
  ASSERT_TRUE(Vanto_GetGameServerData(8, 1, nullptr, &server));
  EXPECT_EQ(Text(server.name), std::u16string(255, u's'));
  EXPECT_EQ(Text(server.text), std::u16string(255, u's'));
  uint32_t area_id = 0;
  VantoChar name[VANTO_SERVER_NAME_CAPACITY];
  ASSERT_TRUE(Vanto_GetGameFirstAreaServerID(8, &area_id, name));
  EXPECT_EQ(Text(name), std::u16string(255, u's'));
}

TEST_F(CatalogueApiTest, AreaAndServerListsFollowTheMask) {
  // Plain lists keep flags 1 and 3, so the sample gives 电信 and 全区全服. Exip lists keep flags 2 and
  // 3, so the sample gives 独享 and 全区全服. Area 2 holds only the exclusive x1, so its plain server
  // list is empty.
  EXPECT_EQ(AreaNames(Vanto_GetGameAreaDataList, 7),
            (std::vector<std::u16string>{u"电信", u"全区全服"}));
  EXPECT_EQ(AreaNames(Vanto_GetGameAreaDataListExip, 7),
            (std::vector<std::u16string>{u"独享", u"全区全服"}));
  EXPECT_EQ(ServerNames(Vanto_GetGameServerDataList, 7, 1),
            (std::vector<std::u16string>{u"s1", u"s3"}));
  EXPECT_EQ(ServerNames(Vanto_GetGameServerDataListExip, 7, 1),
            (std::vector<std::u16string>{u"s2", u"s3"}));
  EXPECT_TRUE(ServerNames(Vanto_GetGameServerDataList, 7, 2).empty());

  // Capacity smaller than the list, zero capacity, null count, unknown keys.
  GameAreaData two[2];
  // A capacity of 1 against two available areas still succeeds: it writes the first area and
  // leaves count at the capacity.
  unsigned count = 1;
  EXPECT_TRUE(Vanto_GetGameAreaDataList(7, two, &count));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(two[0].id, 1u);
  count = 0;
  EXPECT_FALSE(Vanto_GetGameAreaDataList(7, two, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(Vanto_GetGameAreaDataList(7, two, nullptr));
  // An unknown game fails without touching count. A known area with no servers also fails, but it
  // sets count to 0.
  count = 5;
  EXPECT_FALSE(Vanto_GetGameAreaDataList(9, nullptr, &count));
  EXPECT_EQ(count, 5u);
  EXPECT_FALSE(Vanto_GetGameServerDataList(7, 9, nullptr, &count));
  count = 5;
  EXPECT_FALSE(Vanto_GetGameServerDataList(7, 3, nullptr, &count));  // an area without servers
  EXPECT_EQ(count, 0u);
}

// Single lookups find exclusive entries through the plain exports too, such as area 2 and server
// s2. An empty name picks the first server. A server from another area is not found.
TEST_F(CatalogueApiTest, SingleAreaAndServerIgnoreTheMask) {
  GameAreaData area;
  ASSERT_TRUE(Vanto_GetGameAreaData(7, 2, &area));
  EXPECT_EQ(area.id, 2u);
  EXPECT_EQ(Text(area.name), u"独享");
  EXPECT_FALSE(Vanto_GetGameAreaData(7, 4, &area));
  EXPECT_FALSE(Vanto_GetGameAreaData(7, 2, nullptr));

  GameServerData server;
  ASSERT_TRUE(Vanto_GetGameServerData(7, 1, u"s2", &server));
  EXPECT_EQ(Text(server.name), u"s2");
  ASSERT_TRUE(Vanto_GetGameServerData(7, 1, u"", &server));
  EXPECT_EQ(Text(server.name), u"s1");
  EXPECT_FALSE(Vanto_GetGameServerData(7, 1, u"x1", &server));
  EXPECT_FALSE(Vanto_GetGameServerData(7, 3, nullptr, &server));  // no servers at all
}

TEST_F(CatalogueApiTest, FirstAreaServerPerMask) {
  uint32_t area = 0;
  // Seeding the name with 'z' shows whether the export overwrote it.
  VantoChar name[VANTO_SERVER_NAME_CAPACITY] = {u'z', 0};
  // The plain export picks area 1 and s1. The Exip export skips area 1, whose flag is 1, and picks
  // area 2 with x1.
  ASSERT_TRUE(Vanto_GetGameFirstAreaServerID(7, &area, name));
  EXPECT_EQ(area, 1u);
  EXPECT_EQ(Text(name), u"s1");
  ASSERT_TRUE(Vanto_GetGameFirstAreaServerIDExip(7, &area, name));
  EXPECT_EQ(area, 2u);
  EXPECT_EQ(Text(name), u"x1");
  // Null outputs are accepted, and the call still reports that game 7 has an available area.
  EXPECT_TRUE(Vanto_GetGameFirstAreaServerID(7, nullptr, nullptr));
  EXPECT_FALSE(Vanto_GetGameFirstAreaServerID(9, &area, name));

  // The first available area has no available server: empty name, still true.
  GameInfo g;
  g.id = 9;
  // Area 4 has flags 0 and is skipped. Area 5 is chosen even though its only server is exclusive,
  // so the name comes back empty. No area has bit 2, so the Exip form fails.
  g.areas = {Area(4, u"a", 0, {}), Area(5, u"b", 1, {Server(1, u"only-exip", 2)})};
  CGameData::Get().StoreGames({g}, kLevelList);
  name[0] = u'z';
  ASSERT_TRUE(Vanto_GetGameFirstAreaServerID(9, &area, name));
  EXPECT_EQ(area, 5u);
  EXPECT_EQ(Text(name), u"");
  EXPECT_FALSE(Vanto_GetGameFirstAreaServerIDExip(9, &area, name));
}

// Each row gives one area, server and node with one mode, and the expected answer from every check
// export. Row 1: s1 is plain-only and node 100 is in its list, so all the plain checks pass and
// all the Exip checks fail. Row 3: s3 has no nodes, so only the node checks fail. Row 6: node
// 1000001 belongs to s2 in area 1, so it is not accepted in area 2. Rows 7 and 8: the all-server
// area accepts its own node 300 but not 301.
TEST_F(CatalogueApiTest, ChecksCombineModeAvailabilityAndNode) {
  struct Case {
    int area;
    const VantoChar* server;
    int node;
    int mode;
    bool valid, valid_exip, mode_valid, mode_valid_exip, node_valid, node_mode, node_mode_exip;
  } cases[] = {
      {1, u"s1", 100, 0, true, false, true, false, true, true, false},
      {1, nullptr, 101, 2, true, false, true, false, true, true, false},
      {1, u"s3", 100, 5, true, false, true, false, false, false, false},
      {1, u"s1", 100, 4, true, false, false, false, true, false, false},  // mode not listed
      {2, u"x1", 100, 2, false, true, false, true, false, false, false},
      {2, nullptr, 1000001, 2, false, true, false, true, false, false, false},
      {3, u"", 300, 2, true, true, true, true, true, true, true},
      {3, u"", 301, 0, true, true, true, true, false, false, false},
      {9, u"", 300, 0, false, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.area << " node " << c.node << " mode " << c.mode);
    EXPECT_EQ(Vanto_CheckGameAreaSvrValid(7, c.area, c.server), c.valid);
    EXPECT_EQ(Vanto_CheckGameAreaSvrValidExip(7, c.area, c.server), c.valid_exip);
    EXPECT_EQ(Vanto_CheckGameAreaSvrModeValid(7, c.area, c.server, c.mode), c.mode_valid);
    EXPECT_EQ(Vanto_CheckGameAreaSvrModeValidExip(7, c.area, c.server, c.mode), c.mode_valid_exip);
    EXPECT_EQ(Vanto_CheckGameAreaSvrNodeValid(7, c.area, c.server, c.node), c.node_valid);
    EXPECT_EQ(Vanto_CheckGameAreaSvrNodeModeValid(7, c.area, c.server, c.node, c.mode),
              c.node_mode);
    EXPECT_EQ(Vanto_CheckGameAreaSvrNodeModeValidExip(7, c.area, c.server, c.node, c.mode),
              c.node_mode_exip);
  }
}

// Game 10 has no speed patterns, so mode 0 fails while the plain check passes. Game 7 has modes
// and accepts 0. An area without servers is valid with a null server.
TEST_F(CatalogueApiTest, ModeZeroNeedsAGameWithModes) {
  GameInfo bare;
  bare.id = 10;
  bare.areas = {Area(1, u"a", 1, {})};
  CGameData::Get().StoreGames({bare}, kLevelList);
  EXPECT_TRUE(Vanto_CheckGameAreaSvrValid(10, 1, nullptr));
  EXPECT_FALSE(Vanto_CheckGameAreaSvrModeValid(10, 1, nullptr, 0));
  EXPECT_TRUE(Vanto_CheckGameAreaSvrModeValid(7, 1, nullptr, 0));
}

TEST_F(CatalogueApiTest, RealDataNamesTheEntryBehindAnAreaServer) {
  GameAreaServerRealData real;
  std::memset(&real, 0xff, sizeof real);
  // s2 yields its own id, flags and builder-made ip.
  ASSERT_TRUE(Vanto_GetGameAreaServerRealData(7, 1, u"s2", &real));
  EXPECT_EQ(real.areaId, 1u);
  EXPECT_EQ(real.serverId, 12u);
  EXPECT_EQ(real.flags, 2u);
  EXPECT_EQ(real.isAllServer, 0);
  EXPECT_EQ(Text(real.serverName), u"s2");
  EXPECT_EQ(Text(real.ip), u"192.0.2.12");

  ASSERT_TRUE(Vanto_GetGameAreaServerRealData(7, 1, nullptr, &real));
  EXPECT_EQ(Text(real.serverName), u"s1");
  EXPECT_EQ(real.serverId, 11u);

  // For the all-server area with an empty name, serverId 3 matches the area id, and flags, ip and
  // the marker come from the area. The server name comes back empty.
  ASSERT_TRUE(Vanto_GetGameAreaServerRealData(7, 3, u"", &real));
  EXPECT_EQ(real.serverId, 3u);
  EXPECT_EQ(real.isAllServer, 1);
  EXPECT_EQ(real.flags, 3u);
  EXPECT_EQ(Text(real.serverName), u"");
  EXPECT_EQ(Text(real.ip), u"198.51.100.1");

  // Naming any server in the server-less area fails.
  EXPECT_FALSE(Vanto_GetGameAreaServerRealData(7, 3, u"s1", &real));
  EXPECT_FALSE(Vanto_GetGameAreaServerRealData(7, 1, u"nobody", &real));
  EXPECT_FALSE(Vanto_GetGameAreaServerRealData(7, 1, u"s1", nullptr));
  EXPECT_FALSE(Vanto_GetGameAreaServerRealData(8, 1, u"s1", &real));
}

TEST_F(CatalogueApiTest, RealInfoListsTheEntrysNodeIds) {
  auto nodes = [](int area, const VantoChar* server) {
    // Lists the node ids of the entry behind an area and server through the two-call convention.
    return TwoCalls<uint32_t>([&](uint32_t* ids, unsigned* count) {
      return Vanto_GetGameAreaServerRealInfo(7, area, server, ids, count);
    });
  };
  EXPECT_EQ(nodes(1, u"s1"), (std::vector<uint32_t>{100, 101}));
  EXPECT_EQ(nodes(1, nullptr), (std::vector<uint32_t>{100, 101}));
  EXPECT_EQ(nodes(1, u"s2"), (std::vector<uint32_t>{1000001}));
  EXPECT_EQ(nodes(3, u""), (std::vector<uint32_t>{300}));
  bool listed = true;
  // s3 has no nodes, so the counting call itself returns false and the list is empty.
  EXPECT_TRUE(TwoCalls<uint32_t>(
                  [&](uint32_t* ids, unsigned* count) {
                    return Vanto_GetGameAreaServerRealInfo(7, 1, u"s3", ids, count);
                  },
                  &listed)
                  .empty());
  EXPECT_FALSE(listed);
  // An unknown server fails and leaves count at 3.
  unsigned count = 3;
  EXPECT_FALSE(Vanto_GetGameAreaServerRealInfo(7, 1, u"nobody", nullptr, &count));
  EXPECT_EQ(count, 3u);
  EXPECT_FALSE(Vanto_GetGameAreaServerRealInfo(7, 1, u"s1", nullptr, nullptr));
}

TEST_F(CatalogueApiTest, AllServerMarkers) {
  // Game 7 qualifies through area 3, which accepts a null server name. A named plain server and an
  // unknown area do not qualify.
  EXPECT_TRUE(Vanto_IsGameExistAllAreaServer(7));
  EXPECT_TRUE(Vanto_IsAllAreaServerGame(7, 3, nullptr));
  EXPECT_FALSE(Vanto_IsAllAreaServerGame(7, 1, u"s1"));
  EXPECT_FALSE(Vanto_IsAllAreaServerGame(7, 4, nullptr));
  EXPECT_FALSE(Vanto_IsGameExistAllAreaServer(8));
}

TEST_F(CatalogueApiTest, TipsFollowTheirOwnLengthConvention) {
  // The tips length counts the terminator, so "tips!" reports 6.
  unsigned length = 0;
  ASSERT_TRUE(Vanto_GetGameTips(7, nullptr, &length));
  EXPECT_EQ(length, 6u);  // "tips!" and its terminator
  VantoChar buffer[10];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // With room for 10, only six units are written, the last unit is set to 0, and length is left at
  // 10 rather than set to the text length.
  length = 10;
  ASSERT_TRUE(Vanto_GetGameTips(7, buffer, &length));
  EXPECT_EQ(Text(buffer), u"tips!");
  EXPECT_EQ(buffer[6], u'#') << "only the text and its terminator are copied";
  EXPECT_EQ(buffer[9], 0) << "the buffer's last unit is set to 0";
  EXPECT_EQ(length, 10u);
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // A length of 3 keeps "ti" plus a terminator and leaves buffer[3] untouched.
  length = 3;
  ASSERT_TRUE(Vanto_GetGameTips(7, buffer, &length));
  EXPECT_EQ(Text(buffer), u"ti");
  EXPECT_EQ(buffer[3], u'#');
  // A zero length fails without writing, so buffer[0] still holds the 't' from the earlier call.
  length = 0;
  EXPECT_FALSE(Vanto_GetGameTips(7, buffer, &length));
  EXPECT_EQ(buffer[0], u't');
  EXPECT_FALSE(Vanto_GetGameTips(7, buffer, nullptr));
  length = 10;
  EXPECT_FALSE(Vanto_GetGameTips(8, buffer, &length));
}

TEST_F(CatalogueApiTest, ModesAndGameProperties) {
  // Supported modes come back in their stored order, 2 then 5.
  EXPECT_EQ(TwoCalls<uint32_t>(
                [](uint32_t* m, unsigned* c) { return Vanto_GetGameSupportAccelMode(7, m, c); }),
            (std::vector<uint32_t>{2, 5}));
  uint32_t mode = 99;
  ASSERT_TRUE(Vanto_GetGameDefaultAccelMode(7, &mode));
  EXPECT_EQ(mode, 5u);
  EXPECT_FALSE(Vanto_GetGameDefaultAccelMode(7, nullptr));
  EXPECT_FALSE(Vanto_GetGameDefaultAccelMode(8, &mode));

  GameInfo three;
  three.id = 11;
  three.default_mode = 3;
  // Game 11 has no listed modes, so its stored default of 3 is reported as 0.
  CGameData::Get().StoreGames({three}, kLevelList);
  ASSERT_TRUE(Vanto_GetGameDefaultAccelMode(11, &mode));
  EXPECT_EQ(mode, 0u);

  // Game 7's sample data makes the CDN, national, console and Switch predicates true. Game 11
  // fails every predicate, and so does the unknown game 12.
  struct Case {
    bool (*test)(int);
    bool seven, eleven;
  } cases[] = {
      {Vanto_IsCDNGame, true, false},       {Vanto_IsNationalGame, true, false},
      {Vanto_IsOverseasGame, false, false}, {Vanto_IsConsoleGame, true, false},
      {Vanto_IsPsGame, false, false},       {Vanto_IsXboxGame, false, false},
      {Vanto_IsSwitchGame, true, false},    {Vanto_IsSteamDeckGame, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.test(7), c.seven);
    EXPECT_EQ(c.test(11), c.eleven);
    EXPECT_FALSE(c.test(12));
  }
}

TEST_F(CatalogueApiTest, FreeGamePredicatesReadTheClientType) {
  GameInfo limited;
  limited.id = 30;
  limited.is_free = 1;
  // Game 30 is free and also has a limited free period, so both predicates can be checked.
  ApplyFreeDay(limited, 7);
  CGameData::Get().StoreGames({limited}, kLevelList);
  // Before the identity is loaded (type 0) the personal rules apply.
  EXPECT_TRUE(Vanto_IsFreeGame(30));
  EXPECT_TRUE(Vanto_IsLimitTimeFreeGame(30));

  // After writing a client.json with install type 2 and loading it, the client type reads 2, and
  // both free predicates turn false for the same game.
  platform::FakePlatform fake;
  fake.executable_path = dir_.path() + "host";
  fake.Install();
  CreateDirectories(dir_.path() + "config/");
  std::ofstream(dir_.path() + "config/client.json") << R"({"Install":{"Type":2}})";
  ClientInfo::Get().Load(u"");
  ASSERT_EQ(Vanto_GetClientType(), 2);
  EXPECT_FALSE(Vanto_IsFreeGame(30));
  EXPECT_FALSE(Vanto_IsLimitTimeFreeGame(30));
  EXPECT_FALSE(Vanto_IsFreeGame(31));
}

TEST_F(CatalogueApiTest, CategoryListsAndGamesOfASubCategory) {
  // Game id 0 is stored like any other game, so the sub-category list below returns it.
  CGameData::Get().StoreGames({GameInfo{}}, kLevelList);  // id 0: a game like any other
  CGameData::Get().ReplaceCategories(
      {GameCategory{1,
                    u"网游",
                    {},
                    {GameSubCategory{11, u"射击", {7, 404, 0}}, GameSubCategory{12, u"空", {}}}},
       GameCategory{2, u"单机", {}, {}}});
  std::vector<uint32_t> ids;
  for (const GameCategoryData& c : TwoCalls<GameCategoryData>(Vanto_GetGameCategoryDataList)) {
    // The unary plus makes a prvalue copy of the field before push_back binds it by reference.
    ids.push_back(+c.id);
  }
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2}));
  const auto subs = TwoCalls<GameCategoryData>(
      [](GameCategoryData* i, unsigned* c) { return Vanto_GetGameSubCategoryDataList(1, i, c); });
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(Text(subs[0].name), u"射击");
  // A category with no sub-categories fails and sets count to 0. An unknown category fails and
  // leaves count at 4.
  unsigned count = 4;
  EXPECT_FALSE(Vanto_GetGameSubCategoryDataList(2, nullptr, &count));
  EXPECT_EQ(count, 0u);
  count = 4;
  EXPECT_FALSE(Vanto_GetGameSubCategoryDataList(3, nullptr, &count));
  EXPECT_EQ(count, 4u);

  ids.clear();
  // Sub-category 11 names 7, 404 and 0. The unknown 404 is dropped and the others keep their
  // order.
  for (const GameData& g : TwoCalls<GameData>([](GameData*i, unsigned*c) {
         return Vanto_GetGameDataListFromSubCategoryID(1, 11, i, c);
       })) {
    ids.push_back(g.id);
  }
  EXPECT_EQ(ids, (std::vector<uint32_t>{7, 0})) << "the unknown game 404 is skipped";
  // Category 2 has no sub-category 11, and sub-category 12 is empty, so both fail.
  EXPECT_FALSE(Vanto_GetGameDataListFromSubCategoryID(2, 11, nullptr, &count));
  EXPECT_FALSE(Vanto_GetGameDataListFromSubCategoryID(1, 12, nullptr, &count));
}

TEST_F(CatalogueApiTest, SearchAndMyDefaultLists) {
  GameInfo a;
  a.id = 40;
  a.name = u"forty";
  CGameData::Get().StoreGames({a}, kLevelSearch);
  // Search result 3 names 40, 41 and 7. Game 41 is unknown and dropped, so the search list is
  // "forty" and then 游戏七.
  CGameData::Get().StoreSearchResult(3, {40, 41, 7});
  auto names = [](const std::vector<GameData>& games) {
    std::vector<std::u16string> out;
    for (const GameData& g : games) out.push_back(Text(g.name));
    return out;
  };
  EXPECT_EQ(names(TwoCalls<GameData>(
                [](GameData* i, unsigned* c) { return Vanto_GetGameListFromSearch(3, i, c); })),
            (std::vector<std::u16string>{u"forty", u"游戏七"}));
  unsigned count = 2;
  EXPECT_FALSE(Vanto_GetGameListFromSearch(4, nullptr, &count));

  // With no default list yet, the counting call finds 0 and the empty filling call must return
  // false.
  EXPECT_TRUE(TwoCalls<GameData>(Vanto_GetGameListFromMyDefault).empty());
  CGameData::Get().ReplaceDefaultList({7, 41, 40});
  CGameData::Get().SetOwnGamesSource([] { return std::vector<uint32_t>{40}; });
  // The default list names 7 first, but the only own game, 40, comes first in the result. The
  // unknown 41 is dropped.
  EXPECT_EQ(names(TwoCalls<GameData>(Vanto_GetGameListFromMyDefault)),
            (std::vector<std::u16string>{u"forty", u"游戏七"}));
}

// Only game 7 exists here, with no categories, default list or search results stored. Each of
// these lists fails, and the category count is reset to 0. Game 1 is unknown, so both of its
// predicates are false.
TEST_F(CatalogueApiTest, QueriesBeforeAnyDownloadAnswerEmpty) {
  unsigned count = 9;
  EXPECT_FALSE(Vanto_GetGameCategoryDataList(nullptr, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(Vanto_GetGameListFromMyDefault(nullptr, &count));
  EXPECT_FALSE(Vanto_GetGameListFromSearch(0, nullptr, &count));
  EXPECT_FALSE(Vanto_IsFreeGame(1));
  EXPECT_FALSE(Vanto_IsGameExistAllAreaServer(1));
}

}  // namespace
}  // namespace vanto::DataCenter
