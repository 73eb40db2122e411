// The node exports over the node map and the node cache: one node's summed figures for
// the server named, the batch list's two-call convention, and the cached lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/app_paths.h"
#include "data/game_data.h"
#include "data/node_cache_data.h"
#include "support/temp_dir.h"
#include "vanto/vanto_kernel.h"

namespace vanto::DataCenter {
namespace {

// Game 51 owns both areas used here, 5100 for s1 and 5101 for s2, so every query below names the
// same game and area while only the server changes.
constexpr int kGame = 51;
constexpr int kArea = 5100;

// Game 51: area 5100 with servers s1 (nodes 1, 2, 3) and s2 (node 3 only).
struct ApiFixture {
  testing::TempDir dir;
  ApiFixture() {
    // The paths are pointed at the fresh temporary directory before any data is stored, so each
    // test starts from an empty base.
    AppPaths::Get().SetBaseDirectory(dir.path());
    GameInfo game;
    game.id = kGame;
    // The server name is the part of the area name after '|', and node 3 is listed by both areas;
    // the expectations on s2 and on node 3 rely on that.
    game.areas = BuildAreas({{kArea, u"电信|s1", kAvailableNormal, 0, u"", {1, 2, 3}},
                             {kArea + 1, u"电信|s2", kAvailableNormal, 0, u"", {3}}});
    CGameData::Get().StoreDetail(std::move(game));
    std::vector<NodeInfo> nodes;
    for (uint32_t id : {1u, 2u, 3u}) {
      NodeInfo node;
      node.id = id;
      node.source = kNodeSourceNormal;
      // Appending one char16_t digit works only because the ids are 1 to 3; node 2 gets the name
      // checked below.
      node.name = u"节点" + std::u16string(1, static_cast<char16_t>(u'0' + id));
      // Node 2 therefore carries num 20, which every case expects whatever server is named.
      node.num = id * 10;
      node.type = 1;
      nodes.push_back(node);
    }
    CGameData::Get().InsertNodes(nodes);
  }
};

TEST(NodesApi, ANodesFiguresAddTheServicesForTheServerNamedToTheClients) {
  ApiFixture f;
  // The service figures are set for s1 only. The expected losses show the client's share is 1: 3 +
  // 1 = 4 for s1, and the client's 1 alone for any other server.
  CGameData::Get().UpdateNode(2, [](NodeInfo& node) {
    node.SetService(ServerKey{kGame, kArea, u"s1"}, {120, 3});
    node.AddRunStatistics(35, 1, 4);
  });
  struct Case {
    const char16_t* server;
    uint32_t delay;
    uint32_t loss;
  };
  // The loss column follows the same sum as the delay column: 3 + 1 = 4 for s1, 0 + 1 = 1 where
  // the service has nothing.
  const Case cases[] = {
      {u"s1", 155, 4},     // the service's 120 + the client's 35
      {nullptr, 155, 4},   // the first server is s1
      {u"s2", 535, 1},     // nothing measured for s2: 500 stands in
      {u"other", 535, 1},  // a server the catalogue does not know
  };
  for (const Case& c : cases) {
    // Zero-initialised, so a field the call left unwritten would read as 0 and fail the checks.
    NodeData data{};
    ASSERT_TRUE(Vanto_GetNodeData(kGame, kArea, c.server, 2, &data));
    EXPECT_EQ(data.id, 2u);
    EXPECT_EQ(std::u16string(data.name), u"节点2");
    EXPECT_EQ(data.delay, c.delay);
    EXPECT_EQ(data.loss, c.loss);
    EXPECT_EQ(data.num, 20u);
  }
  // The page carries the same figures.
  NodeData page[3] = {};
  // The count goes in as the room in the array and comes back as the number of items written.
  unsigned count = 3;
  ASSERT_TRUE(
      Vanto_GetGameNodeDataListFromFilterBatch(kGame, kArea, u"", u"节点2", 0, 0, 0, page, &count));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(page[0].delay, 155u);
}

TEST(NodesApi, TheBatchListFollowsTheListConvention) {
  ApiFixture f;
  unsigned count = 0;
  // The two numbers before the array are the page index and the page size. With a null array only
  // the count is written: page 0 of size 2 over s1's three nodes holds 2.
  EXPECT_TRUE(Vanto_GetGameNodeDataListFromFilterBatch(kGame, kArea, u"s1", nullptr, 0, 0, 2,
                                                       nullptr, &count));
  EXPECT_EQ(count, 2u);
  // Page 1 holds only the third node.
  EXPECT_TRUE(Vanto_GetGameNodeDataListFromFilterBatch(kGame, kArea, u"s1", nullptr, 0, 1, 2,
                                                       nullptr, &count));
  EXPECT_EQ(count, 1u);
  // Page 2 starts past all three nodes, so the call fails and zeroes the count.
  EXPECT_FALSE(Vanto_GetGameNodeDataListFromFilterBatch(kGame, kArea, u"s1", nullptr, 0, 2, 2,
                                                        nullptr, &count));
  EXPECT_EQ(count, 0u);

  NodeData items[3] = {};
  count = 0;  // an array with no room
  // A page size of 0 asks for the whole list, yet a count of 0 leaves no room, so the call fails.
  EXPECT_FALSE(Vanto_GetGameNodeDataListFromFilterBatch(kGame, kArea, u"s1", nullptr, 0, 0, 0,
                                                        items, &count));
  EXPECT_EQ(count, 0u);
  count = 2;  // less room than the page
  // The room of 2 caps the copy at the first two nodes, in id order.
  EXPECT_TRUE(Vanto_GetGameNodeDataListFromFilterBatch(kGame, kArea, u"s1", nullptr, 0, 0, 0, items,
                                                       &count));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(items[0].id, 1u);
  EXPECT_EQ(items[1].id, 2u);

  count = 7;
  // Area 99 is not in the game, so the call fails.
  EXPECT_FALSE(
      Vanto_GetGameNodeDataListFromFilterBatch(kGame, 99, u"s1", nullptr, 0, 0, 0, items, &count));
  // The Exip variant refuses a request that succeeds without it, just as its existence check does
  // for s2 below.
  EXPECT_FALSE(Vanto_GetGameNodeDataListFromFilterBatchExip(kGame, kArea, u"s1", nullptr, 0, 0, 0,
                                                            items, &count));
  // A null count pointer is refused.
  EXPECT_FALSE(Vanto_GetGameNodeDataListFromFilterBatch(kGame, kArea, u"s1", nullptr, 0, 0, 0,
                                                        items, nullptr));
  // s2 exists because it lists node 3.
  EXPECT_TRUE(Vanto_IsExistGameServerNodeData(kGame, kArea, u"s2"));
  EXPECT_FALSE(Vanto_IsExistGameServerNodeDataExip(kGame, kArea, u"s2"));
}

TEST(NodesApi, CachedListsGiveCurrentNamesAndLeaveUnknownKeysUntouched) {
  ApiFixture f;
  CachedNodeData items[4] = {};
  unsigned count = 4;
  // With nothing cached, both lists fail and leave the count at the caller's 4.
  EXPECT_FALSE(Vanto_GetGameUsedNodeDataList(kGame, items, &count));
  EXPECT_EQ(count, 4u);
  EXPECT_FALSE(Vanto_GetGameCollectNodeDataList(kGame, kArea, u"s1", items, &count));
  EXPECT_EQ(count, 4u);

  // Node 3 is recorded under a name other than its current one, and node 9 is not in the node map.
  CNodeCacheData::Get().AddUsedNode(kGame, kArea, u"s1", 3, u"旧名", 1);
  CNodeCacheData::Get().AddUsedNode(kGame, kArea, u"s1", 9, u"不再列出", 5);
  // Only s2's listed node can be collected, which is why node 1 is refused below.
  ASSERT_TRUE(Vanto_AddGameCollectNodeData(kGame, kArea, u"s2", 3));
  EXPECT_FALSE(Vanto_AddGameCollectNodeData(kGame, kArea, u"s2", 1));  // s2 lists only 3

  count = 4;
  // The used list takes only the game, so entries of every area and server come back.
  ASSERT_TRUE(Vanto_GetGameUsedNodeDataList(kGame, items, &count));
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(items[0].nodeId, 9);
  EXPECT_EQ(std::u16string(items[0].nodeName), u"不再列出");
  EXPECT_EQ(items[1].nodeId, 3);
  // Node 3's name comes from the node map, not from the name passed to AddUsedNode. Node 9, which
  // the map lacks, keeps its stored name.
  EXPECT_EQ(std::u16string(items[1].nodeName), u"节点3");
  EXPECT_EQ(std::u16string(items[1].serverName), u"s1");
  EXPECT_EQ(items[1].areaId, kArea);

  count = 0;
  // A null array with a count of 0 still returns true and reports the one collected node.
  EXPECT_TRUE(Vanto_GetGameCollectNodeDataList(kGame, kArea, u"s2", nullptr, &count));
  EXPECT_EQ(count, 1u);
  EXPECT_TRUE(Vanto_RemoveGameCollectNodeData(kGame, kArea, u"s2", 3));
  // The node is already gone, so a second removal fails.
  EXPECT_FALSE(Vanto_RemoveGameCollectNodeData(kGame, kArea, u"s2", 3));
}

}  // namespace
}  // namespace vanto::DataCenter
