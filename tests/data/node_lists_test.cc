// A server's node lists over the catalogue and the node map: the first insertion of a
// node wins, each use sees its own nodes, the filter text, the pages of a batch, and the
// used and collected nodes leading it.
#include "data/node_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/app_paths.h"
#include "common/text.h"
#include "data/game_data.h"
#include "data/node_cache_data.h"
#include "support/temp_dir.h"

namespace vanto::DataCenter {
namespace {

// Games and areas with these ids are what StoreGame writes, while the ids 77 and 99 stand for an
// area and a game that the catalogue lacks.
constexpr uint32_t kGame = 31;
constexpr uint32_t kArea = 3100;

NodeInfo Node(uint32_t id, const std::u16string& name, uint32_t source = kNodeSourceNormal,
              uint32_t group = kNodeGroupOne, uint32_t num = 0) {
  NodeInfo node;
  node.id = id;
  node.name = name;
  node.source = source;
  node.group = group;
  node.num = num;
  node.ip = u"127.0.0." + Utf8ToUtf16(std::to_string(id % 250));
  return node;
}

// Game 31: area 3100 with servers "s1" (listing |s1_nodes|) and "s2" (none, its own
// entry 3101), and a server-less area 3200 listing node 9.
void StoreGame(const std::vector<uint32_t>& s1_nodes) {
  GameInfo game;
  game.id = kGame;
  // An entry's name is "area|server". Entries 3100 and 3101 share the area name 电信, so asking for
  // area 3100 also reaches server s2. Area 3200 has no "|" and therefore no server.
  game.areas = BuildAreas({{kArea, u"电信|s1", kAvailableNormal, 0, u"", s1_nodes},
                           {kArea + 1, u"电信|s2", kAvailableNormal, 0, u"", {}},
                           {3200, u"网通", kAvailableNormal, 0, u"", {9}}});
  CGameData::Get().StoreDetail(std::move(game));
}

std::vector<uint32_t> IdsOf(const std::vector<NodeInfo>& nodes) {
  std::vector<uint32_t> ids;
  for (const NodeInfo& node : nodes) ids.push_back(node.id);
  return ids;
}

TEST(NodeLists, ANodeKeepsWhatTheFirstListSaid) {
  CGameData& data = CGameData::Get();
  // InsertNodes returns how many ids were new. Here the second id 5 in the same call is ignored,
  // so the count is 1; in the next call only id 6 is new.
  EXPECT_EQ(data.InsertNodes({Node(5, u"first", kNodeSourceNormal, kNodeGroupOne),
                              Node(5, u"same answer, later array", kNodeSourceNormal, 2)}),
            1u);
  EXPECT_EQ(data.InsertNodes({Node(5, u"renamed", kNodeSourceExclusive, 2), Node(6, u"new")}), 1u);
  const std::optional<NodeInfo> node = data.FindNode(5);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->name, u"first");
  EXPECT_EQ(node->group, kNodeGroupOne);
  EXPECT_EQ(node->source, kNodeSourceNormal);
  // FindNodes skips ids that are not stored and keeps the order it was asked in, not id order.
  EXPECT_EQ(IdsOf(data.FindNodes({6, 404, 5})), (std::vector<uint32_t>{6, 5}));

  // Measurements are folded into the stored node.
  EXPECT_TRUE(data.UpdateNode(5, [](NodeInfo& n) { n.AddProbeResult(42); }));
  // An id that is not stored makes UpdateNode report false.
  EXPECT_FALSE(data.UpdateNode(404, [](NodeInfo&) {}));
  // A single probe of 42 makes the delay 42, since it is the mean over one answered sample.
  EXPECT_EQ(data.FindNode(5)->delay, 42u);
}

TEST(NodeLists, EachUseListsItsOwnNodesSortedAndFiltered) {
  StoreGame({1, 2, 3, 1000001, 404});
  CGameData::Get().InsertNodes({Node(1, u"Guangzhou-HK", kNodeSourceNormal, 1),
                                Node(2, u"香港 hk2", kNodeSourceNormal, 0, 5),
                                Node(3, u"上海", kNodeSourceNormal, 0, 1),
                                Node(1000001, u"独享HK", kNodeSourceExclusive)});
  std::optional<ServerNodeList> normal =
      ListServerNodes(kGame, kArea, u"", NodeUse::kNormal, NodeOrder::kBatch);
  ASSERT_TRUE(normal);
  EXPECT_EQ(normal->server, (ServerKey{kGame, kArea, u"s1"}));        // "" is the first server
  // Group is compared before load: 3 (group 0, load 1), then 2 (group 0, load 5), then 1 (group 1,
  // load 0). The exclusive node 1000001 is left out of normal use.
  EXPECT_EQ(IdsOf(normal->nodes), (std::vector<uint32_t>{3, 2, 1}));  // 404 is not stored

  std::optional<ServerNodeList> hk =
      ListServerNodes(kGame, kArea, u"s1", NodeUse::kNormal, NodeOrder::kBatch, u"hK");
  ASSERT_TRUE(hk);
  // "hK" matches "Guangzhou-HK" and "香港 hk2" regardless of ASCII case. "独享HK" also matches, but it
  // is an exclusive node.
  EXPECT_EQ(IdsOf(hk->nodes), (std::vector<uint32_t>{2, 1}));

  std::optional<ServerNodeList> exclusive =
      ListServerNodes(kGame, kArea, u"s1", NodeUse::kExclusive, NodeOrder::kPreTest);
  ASSERT_TRUE(exclusive);
  EXPECT_EQ(IdsOf(exclusive->nodes), (std::vector<uint32_t>{1000001}));

  // An unknown server, area or game gives no list at all.
  EXPECT_FALSE(ListServerNodes(kGame, kArea, u"s9", NodeUse::kNormal, NodeOrder::kBatch));
  EXPECT_FALSE(ListServerNodes(kGame, 77, u"", NodeUse::kNormal, NodeOrder::kBatch));
  EXPECT_FALSE(ListServerNodes(99, kArea, u"", NodeUse::kNormal, NodeOrder::kBatch));
  std::optional<ServerNodeList> empty =
      ListServerNodes(kGame, kArea, u"s2", NodeUse::kNormal, NodeOrder::kBatch);
  // A known server with no listed ids gives a present but empty list, unlike the unknown cases
  // above.
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->nodes.empty());

  EXPECT_TRUE(HasServerNodes(kGame, kArea, u"s1", NodeUse::kNormal));
  // "" resolves to s1, whose listing holds the stored exclusive node 1000001.
  EXPECT_TRUE(HasServerNodes(kGame, kArea, u"", NodeUse::kExclusive));
  EXPECT_FALSE(HasServerNodes(kGame, kArea, u"s2", NodeUse::kNormal));
  // Only stored nodes count, so a listing of unstored ids has no nodes.
  EXPECT_FALSE(HasServerNodes(kGame, 3200, u"", NodeUse::kNormal));  // node 9 not stored
  CGameData::Get().InsertNodes({Node(9, u"网通节点")});
  EXPECT_TRUE(HasServerNodes(kGame, 3200, u"", NodeUse::kNormal));
  EXPECT_FALSE(HasServerNodes(kGame, 3200, u"", NodeUse::kExclusive));

  // FindListedNode needs the node to be both stored and listed by the server.
  ASSERT_TRUE(FindListedNode(kGame, kArea, u"s1", 1000001));
  EXPECT_FALSE(FindListedNode(kGame, kArea, u"s1", 9));  // stored, but not listed here
  EXPECT_FALSE(FindListedNode(kGame, kArea, u"s1", 404));
}

TEST(NodeLists, TwentyFiveMatchingNodesMakePagesOfTenTenAndFive) {
  std::vector<uint32_t> ids;
  std::vector<NodeInfo> nodes;
  // Every multiple of 6 (6, 12, 18, 24, 30) is named 其他, which leaves 25 matches. Load equals id
  // and all nodes share group 0, so batch order is id order.
  for (uint32_t i = 1; i <= 30; ++i) {
    ids.push_back(i);
    // Five nodes do not match the filter; the others are in service order by load.
    nodes.push_back(Node(i, i % 6 == 0 ? u"其他" : u"线路" + Utf8ToUtf16(std::to_string(i)),
                         kNodeSourceNormal, 0, i));
  }
  StoreGame(ids);
  CGameData::Get().InsertNodes(nodes);
  NodeBatchRequest request;
  request.filter = u"线路";
  std::vector<uint32_t> seen;
  for (uint32_t page = 0; page < 4; ++page) {
    request.index = page;
    const std::optional<ServerNodeList> batch =
        NodeBatch(kGame, kArea, u"s1", NodeUse::kNormal, request);
    ASSERT_TRUE(batch);
    // With the default size of 10, the 25 matches give pages 0 and 1 ten nodes each, page 2 five,
    // and page 3 none.
    EXPECT_EQ(batch->nodes.size(), page < 2 ? 10u : page == 2 ? 5u : 0u) << page;
    for (const NodeInfo& node : batch->nodes) seen.push_back(node.id);
  }
  std::vector<uint32_t> expected;
  for (uint32_t i = 1; i <= 30; ++i) {
    if (i % 6 != 0) expected.push_back(i);
  }
  EXPECT_EQ(seen, expected);

  request.size = 0;  // the default page size
  request.index = 1;
  EXPECT_EQ(NodeBatch(kGame, kArea, u"s1", NodeUse::kNormal, request)->nodes.size(), 10u);
  request.size = 7;
  request.index = 3;
  // With pages of 7, index 3 skips 21 matches, which leaves 25 - 21 = 4.
  EXPECT_EQ(NodeBatch(kGame, kArea, u"s1", NodeUse::kNormal, request)->nodes.size(), 4u);
  // index times size, 0xFFFFFFFF × 7, does not fit in 32 bits, yet the page still comes back
  // empty.
  request.index = 0xFFFFFFFFu;  // far past the end, without overflow
  EXPECT_TRUE(NodeBatch(kGame, kArea, u"s1", NodeUse::kNormal, request)->nodes.empty());
  // A valid request still gets no list for an unknown area.
  EXPECT_FALSE(NodeBatch(kGame, 77, u"s1", NodeUse::kNormal, request));
}

TEST(NodeLists, LeadingNodesComeFirstOnceAndOnlyWhileListed) {
  std::vector<NodeInfo> sorted;
  for (uint32_t id : {1, 2, 3, 4, 5}) sorted.push_back(Node(id, u"n"));
  NodeBatchRequest request;
  request.size = 3;
  // The leading ids are kept in their order. Id 9 is not in the sorted list and the second 4
  // repeats, so the composed order is 4, 2, 1, 3, 5, cut into pages of three.
  EXPECT_EQ(IdsOf(ComposeBatch(sorted, {4, 9, 2, 4}, request)), (std::vector<uint32_t>{4, 2, 1}));
  request.index = 1;
  EXPECT_EQ(IdsOf(ComposeBatch(sorted, {4, 9, 2, 4}, request)), (std::vector<uint32_t>{3, 5}));
}

TEST(NodeLists, TheOptionsPutCollectedThenUsedNodesFirst) {
  testing::TempDir dir;
  // The node cache works inside the fresh temporary base directory.
  AppPaths::Get().SetBaseDirectory(dir.path());
  StoreGame({1, 2, 3, 4, 5, 6});
  // Nodes 2 to 6 pass the literal source 1 and still appear in the normal listing. Their load is
  // their id.
  CGameData::Get().InsertNodes({Node(1, u"a", kNodeSourceNormal, 0, 1), Node(2, u"b", 1, 0, 2),
                                Node(3, u"c", 1, 0, 3), Node(4, u"d", 1, 0, 4),
                                Node(5, u"e", 1, 0, 5), Node(6, u"f", 1, 0, 6)});
  CNodeCacheData& cache = CNodeCacheData::Get();
  ASSERT_TRUE(cache.AddCollectedNode(kGame, kArea, u"s1", 5));
  ASSERT_TRUE(cache.AddCollectedNode(kGame, kArea, u"", 3));  // "" is s1
  cache.AddUsedNode(kGame, kArea, u"s1", 6, u"f", 1);
  // Node 5 is both collected and used, so it leads only once.
  cache.AddUsedNode(kGame, kArea, u"s1", 5, u"e", 1);       // collected as well
  cache.AddUsedNode(kGame, kArea, u"s2", 2, u"b", 1);       // another server
  cache.AddUsedNode(kGame, kArea, u"s1", 404, u"gone", 1);  // no longer listed

  auto ids = [](uint32_t options, const std::u16string& filter = u"") {
    NodeBatchRequest request;
    request.options = options;
    request.filter = filter;
    return IdsOf(NodeBatch(kGame, kArea, u"s1", NodeUse::kNormal, request)->nodes);
  };
  EXPECT_EQ(ids(0), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  // Collected nodes lead in the order they were added (5, then 3), followed by the rest in load
  // order.
  EXPECT_EQ(ids(kBatchCollectedFirst), (std::vector<uint32_t>{5, 3, 1, 2, 4, 6}));
  // The used node added last leads: 5, then 6. Node 404 is not listed and node 2 was used on s2,
  // so neither moves.
  EXPECT_EQ(ids(kBatchUsedFirst), (std::vector<uint32_t>{5, 6, 1, 2, 3, 4}));
  // Collected nodes come first, then used nodes that are not already placed (6), then 1, 2, 4.
  EXPECT_EQ(ids(kBatchCollectedFirst | kBatchUsedFirst), (std::vector<uint32_t>{5, 3, 6, 1, 2, 4}));
  // The filter applies to leading nodes too.
  EXPECT_EQ(ids(kBatchCollectedFirst | kBatchUsedFirst, u"f"), (std::vector<uint32_t>{6}));
}

}  // namespace
}  // namespace vanto::DataCenter
