// The series a node list pages through: the arranged order, the batches Next and More
// take with and without a filter, numbers that are no longer current, and the record of
// which nodes were tested.
#include "data/node_test_speed_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/app_paths.h"
#include "data/game_data.h"
#include "data/node_cache_data.h"
#include "support/temp_dir.h"

namespace vanto::DataCenter {
namespace {

constexpr uint32_t kGame = 61;
constexpr uint32_t kArea = 6100;
const ServerKey kServer{kGame, kArea, u"s1"};

std::u16string Num(uint32_t value) {
  const std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

// |count| nodes with ids 1.., every node whose id is in |hk| named "HK-<id>", the others
// "JP-<id>"; group, load and address make the pre-test order the id order.
std::vector<NodeInfo> MakeNodes(uint32_t count, const std::vector<bool>& hk = {}) {
  std::vector<NodeInfo> nodes;
  for (uint32_t id = 1; id <= count; ++id) {
    NodeInfo node;
    node.id = id;
    node.source = kNodeSourceNormal;
    const bool is_hk = id - 1 < hk.size() && hk[id - 1];
    node.name = (is_hk ? u"HK-" : u"JP-") + Num(id);
    node.ip = u"10.0.0." + Num(id);
    node.num = id;
    nodes.push_back(node);
  }
  return nodes;
}

SeriesSetup SeriesOf(std::vector<NodeInfo> nodes) {
  SeriesSetup setup;
  setup.game_id = kGame;
  setup.area_id = kArea;
  setup.server_name = u"s1";
  setup.server = kServer;
  setup.nodes = std::move(nodes);
  return setup;
}

std::vector<uint32_t> Range(uint32_t first, uint32_t last) {
  std::vector<uint32_t> ids;
  for (uint32_t id = first; id <= last; ++id) ids.push_back(id);
  return ids;
}

TEST(NodeTestSpeedData, TheStartTakesTheFirstTenAndMoreAddsToThePage) {
  CNodeTestSpeedData data;
  const SeriesBatch first = data.Start(SeriesOf(MakeNodes(23)));
  EXPECT_EQ(first.series, 1);
  EXPECT_EQ(first.index, 0u);
  EXPECT_EQ(first.node_ids, Range(1, 10));
  EXPECT_EQ(first.page_count, 10u);
  EXPECT_EQ(first.remaining, 13u);
  EXPECT_EQ(first.server, kServer);

  const std::optional<SeriesBatch> more = data.Advance(1, u"", BatchMove::kMore);
  ASSERT_TRUE(more);
  EXPECT_EQ(more->node_ids, Range(11, 20));
  EXPECT_EQ(more->index, 1u);
  EXPECT_EQ(more->page_count, 20u);
  EXPECT_EQ(data.Page(1), Range(1, 20));

  const std::optional<SeriesBatch> next = data.Advance(1, u"", BatchMove::kNext);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->node_ids, Range(21, 23));
  EXPECT_EQ(next->page_count, 3u);
  EXPECT_EQ(next->remaining, 0u);
  EXPECT_EQ(data.Page(1), Range(21, 23));

  // Nothing left: an empty batch, and the page stays.
  const std::optional<SeriesBatch> none = data.Advance(1, u"", BatchMove::kNext);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->node_ids.empty());
  EXPECT_EQ(none->index, 3u);
  EXPECT_EQ(data.Page(1), Range(21, 23));
}

TEST(NodeTestSpeedData, ANewFilterMatching25NodesGivesBatchesOf10And10And5) {
  // 40 nodes, 25 of them named HK-..., spread through the list.
  std::vector<bool> hk(40, false);
  int marked = 0;
  for (std::size_t i = 0; i < hk.size() && marked < 25; ++i) {
    if (i % 8 != 3) {
      hk[i] = true;
      ++marked;
    }
  }
  std::vector<uint32_t> expected;
  for (uint32_t id = 1; id <= 40; ++id) {
    if (hk[id - 1]) expected.push_back(id);
  }
  ASSERT_EQ(expected.size(), 25u);

  CNodeTestSpeedData data;
  const int32_t series = data.Start(SeriesOf(MakeNodes(40, hk))).series;
  std::vector<uint32_t> seen;
  std::vector<std::size_t> sizes;
  std::vector<uint32_t> remaining;
  for (;;) {
    // Lower case finds "HK": ASCII letters compare without case.
    const std::optional<SeriesBatch> batch = data.Advance(series, u"hk", BatchMove::kNext);
    ASSERT_TRUE(batch);
    if (batch->node_ids.empty()) break;
    sizes.push_back(batch->node_ids.size());
    remaining.push_back(batch->remaining);
    seen.insert(seen.end(), batch->node_ids.begin(), batch->node_ids.end());
    ASSERT_LT(sizes.size(), 5u);
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{10, 10, 5}));
  // The same filter in other case goes on where it was: nothing is left.
  const std::optional<SeriesBatch> same = data.Advance(series, u"Hk", BatchMove::kNext);
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->node_ids.empty());
  EXPECT_EQ(remaining, (std::vector<uint32_t>{15, 5, 0}));
  // From the top of the list, although the start's batch had passed some of them.
  EXPECT_EQ(seen, expected);
}

TEST(NodeTestSpeedData, AChangedFilterEmptiesThePageAndStartsOver) {
  CNodeTestSpeedData data;
  std::vector<bool> hk(30, false);
  hk[0] = hk[4] = hk[25] = true;
  const int32_t series = data.Start(SeriesOf(MakeNodes(30, hk))).series;
  ASSERT_TRUE(data.Advance(series, u"", BatchMove::kMore));
  ASSERT_EQ(data.Page(series).size(), 20u);

  std::optional<SeriesBatch> batch = data.Advance(series, u"HK", BatchMove::kMore);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->node_ids, (std::vector<uint32_t>{1, 5, 26}));
  EXPECT_EQ(data.Page(series), (std::vector<uint32_t>{1, 5, 26}));

  // A filter nothing matches: no nodes and an empty page.
  batch = data.Advance(series, u"没有", BatchMove::kNext);
  ASSERT_TRUE(batch);
  EXPECT_TRUE(batch->node_ids.empty());
  EXPECT_EQ(batch->remaining, 0u);
  EXPECT_TRUE(data.Page(series).empty());

  // Back to no filter: the top of the list again.
  batch = data.Advance(series, u"", BatchMove::kNext);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->node_ids, Range(1, 10));
}

TEST(NodeTestSpeedData, OnlyTheCurrentSeriesIsServed) {
  CNodeTestSpeedData data;
  const int32_t first = data.Start(SeriesOf(MakeNodes(15))).series;
  const int32_t second = data.Start(SeriesOf(MakeNodes(15))).series;
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(data.CurrentSeries(), second);
  EXPECT_FALSE(data.IsCurrent(first));
  EXPECT_FALSE(data.Advance(first, u"", BatchMove::kNext));  // replaced
  EXPECT_FALSE(data.Stop(first));
  EXPECT_TRUE(data.Page(first).empty());
  EXPECT_FALSE(data.Advance(0, u"", BatchMove::kNext));
  EXPECT_FALSE(data.Advance(second + 1, u"", BatchMove::kNext));

  EXPECT_TRUE(data.Stop(second));
  EXPECT_FALSE(data.IsCurrent(second));
  EXPECT_FALSE(data.Advance(second, u"", BatchMove::kMore));  // stopped
  EXPECT_FALSE(data.Stop(second));
  EXPECT_EQ(data.CurrentSeries(), 0);

  const int32_t third = data.Start(SeriesOf(MakeNodes(3))).series;
  EXPECT_EQ(third, second + 1);  // numbers are never handed out twice
  data.StopCurrent();
  EXPECT_FALSE(data.IsCurrent(third));
}

TEST(NodeTestSpeedData, TheLatestSeriesOfAServerNamesTheNodesItTested) {
  CNodeTestSpeedData data;
  const ServerKey other{kGame, kArea, u"s2"};
  data.MarkTested(1, kServer, {3, 1}, 1000);
  data.MarkTested(1, kServer, {1, 7}, 1005);
  data.MarkTested(1, other, {9}, 1006);
  EXPECT_EQ(data.TestedNodes(kServer), (std::vector<uint32_t>{3, 1, 7}));
  EXPECT_EQ(data.TestedAt(1), 1005u);
  EXPECT_EQ(data.TestedAt(3), 1000u);
  EXPECT_FALSE(data.TestedAt(4));

  // A newer series of the server replaces the list; the other server keeps its own.
  data.MarkTested(2, kServer, {5}, 1010);
  EXPECT_EQ(data.TestedNodes(kServer), (std::vector<uint32_t>{5}));
  EXPECT_EQ(data.TestedNodes(other), (std::vector<uint32_t>{9}));
  EXPECT_TRUE(data.TestedNodes(ServerKey{kGame, kArea, u"s3"}).empty());
}

TEST(NodeTestSpeedData, TheArrangedListLeadsWithCollectedThenUsedNodes) {
  testing::TempDir dir;
  AppPaths::Get().SetBaseDirectory(dir.path());
  CNodeCacheData::Get().Load();
  GameInfo game;
  game.id = kGame;
  game.areas = BuildAreas({{kArea, u"电信|s1", kAvailableNormal, 0, u"", {1, 2, 3, 4, 5, 6}}});
  CGameData::Get().StoreDetail(std::move(game));
  std::vector<NodeInfo> nodes = MakeNodes(6);
  nodes[1].group = 1;                      // node 2 after the group-0 nodes
  nodes[2].num = 1200;                     // node 3 overloaded: last
  nodes[5].source = kNodeSourceExclusive;  // node 6 is not a normal node
  nodes[0].AddRunStatistics(40, 0, 1);     // measurements do not matter before a test
  CGameData::Get().InsertNodes(nodes);

  auto ids = [](uint32_t options) {
    std::optional<ServerNodeList> list =
        ArrangeSeriesNodes(kGame, kArea, u"", NodeUse::kNormal, options);
    std::vector<uint32_t> out;
    if (!list) return out;
    EXPECT_EQ(list->server, kServer);
    for (const NodeInfo& node : list->nodes) {
      out.push_back(node.id);
      EXPECT_EQ(node.samples.size(), 0u);  // the series keeps no stale measurements
    }
    return out;
  };
  EXPECT_EQ(ids(0), (std::vector<uint32_t>{1, 4, 5, 2, 3}));

  ASSERT_TRUE(CNodeCacheData::Get().AddCollectedNode(kGame, kArea, u"s1", 5));
  CNodeCacheData::Get().AddUsedNode(kGame, kArea, u"s1", 4, u"JP-4", 1);
  CNodeCacheData::Get().AddUsedNode(kGame, kArea, u"s1", 3, u"JP-3", 1);
  EXPECT_EQ(ids(0), (std::vector<uint32_t>{1, 4, 5, 2, 3}));
  EXPECT_EQ(ids(kBatchCollectedFirst), (std::vector<uint32_t>{5, 1, 4, 2, 3}));
  EXPECT_EQ(ids(kBatchUsedFirst), (std::vector<uint32_t>{3, 4, 1, 5, 2}));
  EXPECT_EQ(ids(kBatchCollectedFirst | kBatchUsedFirst), (std::vector<uint32_t>{5, 3, 4, 1, 2}));

  EXPECT_FALSE(ArrangeSeriesNodes(kGame, kArea, u"s9", NodeUse::kNormal, 0));
  EXPECT_FALSE(ArrangeSeriesNodes(kGame + 1, kArea, u"", NodeUse::kNormal, 0));
  const std::optional<ServerNodeList> exclusive =
      ArrangeSeriesNodes(kGame, kArea, u"", NodeUse::kExclusive, 0);
  ASSERT_TRUE(exclusive);
  ASSERT_EQ(exclusive->nodes.size(), 1u);
  EXPECT_EQ(exclusive->nodes[0].id, 6u);
}

}  // namespace
}  // namespace vanto::DataCenter
