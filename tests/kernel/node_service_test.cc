// The node downloads against the service simulator: what the jobs send, what they merge
// into the catalogue and store in the node map, the kept answers they fall back to, the
// failures that change nothing, and the node cache names they refresh.
#include "kernel/node_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/app_paths.h"
#include "common/client_info.h"
#include "common/debug_log.h"
#include "common/json_file.h"
#include "common/result_codes.h"
#include "common/text.h"
#include "data/game_data.h"
#include "data/game_details_cache.h"
#include "data/node_cache_data.h"
#include "data/node_lists.h"
#include "kernel/game_service.h"
#include "net/http_transport.h"
#include "platform/fake/fake_platform.h"
#include "sim/simulator.h"
#include "support/sim_service.h"
#include "support/temp_dir.h"

namespace vanto {
namespace {

using DataCenter::CGameData;
using DataCenter::GameDetailsCache;
using DataCenter::NodeFileKind;
using DataCenter::NodeInfo;
using DataCenter::NodeUse;
using sim::Fault;

// Service paths of the normal and the exclusive node jobs, used to count and inspect the
// simulator's requests and to aim faults at them.
constexpr char kNormalPath[] = "/api/v1/node/server_to_node";
constexpr char kExclusivePath[] = "/api/v1/node/server_vir_node";

// Game 8 of the world, reshaped: area "电信" from two entries (81: s1/s2, 82: s3) and a
// server-less area "网通" (83).
constexpr std::uint32_t kGame = 8;

struct NodeFixture : testing::SimServiceEnvironment {
  CNodeService& service = CNodeService::Get();
  CGameData& data = CGameData::Get();

  // The constructor reshapes game 8 inside the simulated world before any test downloads it, so
  // that the catalogue built from it has the areas the tests expect.
  NodeFixture() : SimServiceEnvironment(21) {
    sim.WithWorld([](sim::World& world) {
      sim::SimGame* game = world.FindGame(kGame);
      game->is_virtual = 1;
      game->areas = {{81, "电信|s1/s2", 0, 0}, {82, "电信|s3", 0, 0}, {83, "网通", 1, 0}};
    });
  }
  // Reads, under the world's lock, the nodes the simulator serves for one entry and kind; the
  // tests compare the node map against these.
  std::vector<sim::SimNode> WorldNodes(std::uint32_t entry, sim::NodeKind kind) {
    return sim.WithWorld(
        [&](sim::World& world) { return world.nodes.ServerNodes(world, entry, kind); });
  }
  std::vector<std::uint32_t> WorldIds(std::uint32_t entry, sim::NodeKind kind) {
    std::vector<std::uint32_t> ids;
    for (const sim::SimNode& node : WorldNodes(entry, kind)) ids.push_back(node.id);
    return ids;
  }
  // Refreshes the snapshot from the data centre and searches the first area's servers by name,
  // throwing if none matches. The returned reference points into the snapshot member, which the
  // next call replaces, so use it before calling again.
  const DataCenter::GameServer& Server(const std::u16string& name) {
    snapshot = data.Find(kGame);
    for (const DataCenter::GameServer& server : snapshot->areas[0].servers) {
      if (server.name == name) return server;
    }
    throw std::runtime_error("no server");
  }
  DataCenter::GameSnapshot snapshot;
};

// Takes the ids by value and sorts them, so that node lists compare without regard to order.
std::vector<std::uint32_t> Sorted(std::vector<std::uint32_t> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST(NodeService, TheNormalJobMergesTheEntryAndStoresItsNodes) {
  NodeFixture f;
  ASSERT_EQ(CGameService::Get().DownloadGameDetail(kGame), 0);
  ASSERT_EQ(f.service.DownloadServerNodes(kGame, 81, u"s2", NodeUse::kNormal), 0);

  // Exactly one POST is expected, and its body carries the numeric entry id, not the server's
  // name.
  const auto requests = f.sim.RequestsTo(kNormalPath, "POST");
  ASSERT_EQ(requests.size(), 1u);
  const Json::Value body = requests[0].JsonBody();
  EXPECT_EQ(body["game_id"].asUInt(), kGame);
  EXPECT_TRUE(body["server_id"].isUInt());
  EXPECT_EQ(body["server_id"].asUInt(), 81u);

  // Both servers of entry 81 take its nodes; s3 (entry 82) does not.
  const std::vector<std::uint32_t> ids = f.WorldIds(81, sim::NodeKind::kNormal);
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(Sorted(f.Server(u"s1").node_ids), Sorted(ids));
  EXPECT_EQ(Sorted(f.Server(u"s2").node_ids), Sorted(ids));
  EXPECT_TRUE(f.Server(u"s3").node_ids.empty());
  // Merging the nodes marks the server as available for normal use and fills in its address, while
  // the game stays at the detail level it already had.
  EXPECT_EQ(f.Server(u"s2").flags & DataCenter::kAvailableNormal, DataCenter::kAvailableNormal);
  EXPECT_FALSE(f.Server(u"s2").ip.empty());
  EXPECT_EQ(f.data.Level(kGame), DataCenter::kLevelDetail);

  // Each stored node copies its group, number and type from the simulator, and its name, address
  // and machine id are converted from UTF-8 to UTF-16.
  for (const sim::SimNode& expected : f.WorldNodes(81, sim::NodeKind::kNormal)) {
    const std::optional<NodeInfo> node = f.data.FindNode(expected.id);
    ASSERT_TRUE(node) << expected.id;
    EXPECT_EQ(node->source, DataCenter::kNodeSourceNormal);
    EXPECT_EQ(node->group, static_cast<std::uint32_t>(expected.group));
    EXPECT_EQ(node->name, Utf8ToUtf16(expected.name));
    EXPECT_EQ(node->ip, Utf8ToUtf16(expected.address));
    EXPECT_EQ(node->machine_id, Utf8ToUtf16(expected.machine_id));
    EXPECT_EQ(node->num, static_cast<std::uint32_t>(expected.num));
    EXPECT_EQ(node->type, static_cast<std::uint32_t>(expected.type));
  }
  EXPECT_TRUE(DataCenter::HasServerNodes(kGame, 81, u"s1", NodeUse::kNormal));
  EXPECT_FALSE(DataCenter::HasServerNodes(kGame, 81, u"s1", NodeUse::kExclusive));

  // The answer is kept as it came.
  Json::Value kept;
  // The cache holds the raw answer, including the top-level "ip" the simulator reports, which is
  // also written to the log.
  ASSERT_TRUE(GameDetailsCache::Get().ReadServerNodes(kGame, 81, kept));
  EXPECT_EQ(kept["result"]["id"].asUInt(), 81u);
  EXPECT_EQ(kept["ip"].asString(), "127.0.0.1");
  EXPECT_TRUE(f.Logged("login location success：127.0.0.1"));
}

// Area 83 has no servers, so an empty server name addresses the whole area. The normal job runs
// first so that the area's address and marker exist; the exclusive job must leave both unchanged.
TEST(NodeService, TheExclusiveJobAddsItsBitAndKeepsTheTestAddress) {
  NodeFixture f;
  ASSERT_EQ(CGameService::Get().DownloadGameDetail(kGame), 0);
  ASSERT_EQ(f.service.DownloadServerNodes(kGame, 83, u"", NodeUse::kNormal), 0);
  const std::u16string icmp = f.data.Find(kGame)->areas[1].ip;
  const int marker = f.data.Find(kGame)->areas[1].is_all_server;
  ASSERT_FALSE(icmp.empty());
  EXPECT_EQ(marker, 1);
  ASSERT_EQ(f.service.DownloadServerNodes(kGame, 83, u"", NodeUse::kExclusive), 0);
  EXPECT_EQ(f.sim.RequestsTo(kExclusivePath)[0].JsonBody()["server_id"].asUInt(), 83u);

  const DataCenter::GameSnapshot game = f.data.Find(kGame);
  const DataCenter::GameArea& area = game->areas[1];
  EXPECT_EQ(area.ip, icmp);
  EXPECT_EQ(area.is_all_server, marker);
  const std::vector<std::uint32_t> normal = f.WorldIds(83, sim::NodeKind::kNormal);
  const std::vector<std::uint32_t> exclusive = f.WorldIds(83, sim::NodeKind::kExclusive);
  std::vector<std::uint32_t> all = normal;
  all.insert(all.end(), exclusive.begin(), exclusive.end());
  // The area ends with the union of the normal and the exclusive node ids. The exclusive ones are
  // tagged with their source and have num 0, and the batch-ordered exclusive list holds exactly
  // them.
  EXPECT_EQ(Sorted(area.node_ids), Sorted(all));
  for (std::uint32_t id : exclusive) {
    EXPECT_EQ(f.data.FindNode(id)->source, DataCenter::kNodeSourceExclusive) << id;
    EXPECT_EQ(f.data.FindNode(id)->num, 0u);
  }
  const auto list = DataCenter::ListServerNodes(kGame, 83, u"", NodeUse::kExclusive,
                                                DataCenter::NodeOrder::kBatch);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->nodes.size(), exclusive.size());
  EXPECT_TRUE(DataCenter::HasServerNodes(kGame, 83, u"", NodeUse::kExclusive));
}

TEST(NodeService, AFailedAnswerFallsBackToTheKeptOne) {
  NodeFixture f;
  ASSERT_EQ(CGameService::Get().DownloadGameDetail(kGame), 0);
  // No answer and no kept answer: the job fails and nothing changes.
  f.sim.InjectFault(kNormalPath, Fault::Body(R"({"code":0,"msg":"维护中","ip":"203.0.113.7"})"));
  EXPECT_EQ(f.service.DownloadServerNodes(kGame, 81, u"s1", NodeUse::kNormal),
            kResultNodeListFailed);
  EXPECT_TRUE(f.Logged("login location failed：203.0.113.7"));
  EXPECT_TRUE(f.Logged("获取游戏普通节点失败：接口调用失败"));
  EXPECT_TRUE(f.Server(u"s1").node_ids.empty());
  EXPECT_EQ(f.data.NodeCount(), 0u);

  // A file a previous run kept serves while the service answers failure ...
  f.sim.ClearFaults();
  // With faults cleared, the job succeeds and keeps this answer, which later serves as the
  // fallback for game 8, entry 81.
  ASSERT_EQ(f.service.DownloadServerNodes(kGame, 81, u"s1", NodeUse::kNormal), 0);
  const std::size_t nodes = f.data.NodeCount();
  ASSERT_GT(nodes, 0u);
  // (game 9's catalogue has none of these nodes yet)
  ASSERT_EQ(CGameService::Get().DownloadGameDetail(9), 0);
  // The kept answer is rewritten for game 9's first entry with a single node 777777, so that a
  // success can only have come from the cache.
  const std::uint32_t entry =
      f.sim.WithWorld([](sim::World& w) { return w.FindGame(9)->areas[0].id; });
  const std::string area_name =
      f.sim.WithWorld([](sim::World& w) { return w.FindGame(9)->areas[0].name; });
  Json::Value kept;
  ASSERT_TRUE(GameDetailsCache::Get().ReadServerNodes(kGame, 81, kept));
  kept["result"]["id"] = entry;
  kept["result"]["name"] = area_name;
  kept["result"]["node"] = Json::Value(Json::arrayValue);
  kept["result"]["node"][0]["id"] = 777777;
  kept["result"]["node"][0]["node_name"] = "缓存节点";
  ASSERT_TRUE(GameDetailsCache::Get().WriteNodes(NodeFileKind::kServerNodes, 9, entry, kept));
  f.sim.InjectFault(kNormalPath, Fault::EnvelopeFailure());
  ASSERT_EQ(f.service.DownloadServerNodes(9, entry, u"", NodeUse::kNormal), 0);
  ASSERT_TRUE(f.data.FindNode(777777));
  EXPECT_EQ(f.data.FindNode(777777)->name, u"缓存节点");
  EXPECT_TRUE(DataCenter::FindListedNode(9, entry, u"", 777777));

  // ... and so it does when the connection breaks.
  f.sim.InjectFault(kNormalPath, Fault::CloseConnection());
  // The answer kept at the first successful download serves when the connection is closed, too.
  EXPECT_EQ(f.service.DownloadServerNodes(kGame, 81, u"s1", NodeUse::kNormal), 0);
  // A kept answer that is not usable fails like no answer.
  ASSERT_TRUE(GameDetailsCache::Get().WriteNodes(NodeFileKind::kServerNodes, kGame, 81,
                                                 Json::Value(Json::objectValue)));
  EXPECT_EQ(f.service.DownloadServerNodes(kGame, 81, u"s1", NodeUse::kNormal),
            kResultNodeListFailed);
}

// Each case names something the catalogue lacks: an unknown server, an unknown area, an unknown
// game, or a server name in an area without servers. Both job kinds return their own failure code
// and send no request at all.
TEST(NodeService, AServerOutsideTheCatalogueIsNotAsked) {
  NodeFixture f;
  ASSERT_EQ(CGameService::Get().DownloadGameDetail(kGame), 0);
  struct Case {
    std::uint32_t game;
    std::uint32_t area;
    std::u16string server;
  };
  const Case cases[] = {{kGame, 81, u"s9"}, {kGame, 99, u""}, {77, 81, u""}, {kGame, 83, u"x"}};
  for (const Case& c : cases) {
    EXPECT_EQ(f.service.DownloadServerNodes(c.game, c.area, c.server, NodeUse::kNormal),
              kResultNodeListFailed);
    EXPECT_EQ(f.service.DownloadServerNodes(c.game, c.area, c.server, NodeUse::kExclusive),
              kResultExclusiveNodeListFailed);
  }
  EXPECT_EQ(f.sim.RequestCount(kNormalPath) + f.sim.RequestCount(kExclusivePath), 0u);
  EXPECT_TRUE(f.Logged("获取游戏普通节点失败：区服信息查询失败"));
  EXPECT_TRUE(f.Logged("获取游戏独享节点失败：区服信息查询失败"));

  // A server that is in the catalogue but gets a 500 answer fails with the call-failure message
  // instead.
  f.sim.InjectFault(kExclusivePath, Fault::Status(500));
  EXPECT_EQ(f.service.DownloadServerNodes(kGame, 81, u"", NodeUse::kExclusive),
            kResultExclusiveNodeListFailed);
  EXPECT_TRUE(f.Logged("获取游戏独享节点失败：接口调用失败"));
}

// A game known only from the list keeps its list level after its nodes are merged, so its detail
// still has to be downloaded.
TEST(NodeService, NodesMergedIntoAListedGameLeaveItsDetailToBeLoaded) {
  NodeFixture f;
  sim::World world = f.sim.WithWorld([](sim::World& w) { return w; });
  ASSERT_EQ(CGameService::Get().DownloadDefaultGameList(), 0);
  const std::uint32_t listed = world.default_ids[0];
  const sim::SimAreaEntry entry = world.FindGame(listed)->areas[0];
  ASSERT_EQ(f.data.Level(listed), DataCenter::kLevelList);
  ASSERT_EQ(f.service.DownloadServerNodes(listed, entry.id, u"", NodeUse::kNormal), 0);
  EXPECT_EQ(f.data.Level(listed), DataCenter::kLevelList);
  EXPECT_FALSE(f.data.IsDetail(listed));
  EXPECT_TRUE(DataCenter::HasServerNodes(listed, entry.id, u"", NodeUse::kNormal));
}

// A used node recorded under an old name has its name and type refreshed from the download. The
// change is also written to the cache file.
TEST(NodeService, TheDownloadRefreshesTheNodeCacheNamesOfItsServer) {
  NodeFixture f;
  ASSERT_EQ(CGameService::Get().DownloadGameDetail(kGame), 0);
  const sim::SimNode node = f.WorldNodes(81, sim::NodeKind::kNormal).front();
  DataCenter::CNodeCacheData& cache = DataCenter::CNodeCacheData::Get();
  cache.AddUsedNode(kGame, 81, u"s1", static_cast<std::int32_t>(node.id), u"旧名字", 1);
  ASSERT_EQ(f.service.DownloadServerNodes(kGame, 81, u"s1", NodeUse::kNormal), 0);
  const auto used = cache.UsedNodes(kGame, DataCenter::kNodeKindAll);
  ASSERT_TRUE(used);
  EXPECT_EQ((*used)[0].node_name, Utf8ToUtf16(node.name));
  EXPECT_EQ((*used)[0].node_type, node.type);
  EXPECT_NE(testing::ReadFile(cache.FilePath()).find(node.name), std::string::npos);
}

}  // namespace
}  // namespace vanto
