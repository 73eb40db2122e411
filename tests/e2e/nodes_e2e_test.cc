// Node lists through the real library against the service simulator: a server's nodes
// downloaded and read back page by page in the offered order, one node's figures, the
// exclusive-IP list, the collected nodes, and the kept answer that serves while the
// node service fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/crypto.h"
#include "e2e/kernel_harness.h"
#include "sim/simulator.h"
#include "vanto_secrets.h"

namespace vanto::testing {
namespace {

namespace fs = std::filesystem;
using sim::Fault;
using sim::NodeKind;

// The route the simulator serves normal node lists on, used to inject faults into only that
// service.
constexpr char kNormalPath[] = "/api/v1/node/server_to_node";
constexpr int kGame = 3;

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct NodesScenario {
  // The kernel is declared before sim, so it is built first and kernel.base() is ready when the
  // constructor passes it to Options.
  KernelHarness kernel;
  sim::Simulator sim;
  int area = 0;             // the first area of kGame
  std::u16string server;    // its first server
  std::uint32_t entry = 0;  // the entry that server came from

  NodesScenario() : sim(Options(kernel.base())) {
    EXPECT_TRUE(sim.Start()) << sim.error();
    // One area of one entry with two servers, so the first server is known by name.
    sim.WithWorld([](sim::World& world) {
      sim::SimGame* game = world.FindGame(kGame);
      game->is_virtual = 1;
      // Area 301 names its servers s1 and s2 after '|'. Both come from entry 301, so they share
      // one node list.
      game->areas = {{301, "电信1区|s1/s2", 0, 0}, {302, "网通", 0, 0}};
    });
    area = 301;
    server = u"s1";
    entry = 301;
    // Both files are enciphered with the config key and written before Init, which reads them. One
    // points the CA bundle at the simulator's certificate file, and the other sends the service
    // URLs to the simulator.
    WriteFile(kernel.base() + "opensdk.txt",
              Encipher(R"({"other_config":{"CA_BUNDLE_FILE":"sim-ca.pem"}})", secrets::kConfigKey));
    WriteFile(kernel.base() + "config/vantourl.json",
              Encipher(sim.UrlOverridesJson(), secrets::kConfigKey));
    kernel.Init();
  }
  static sim::SimulatorOptions Options(const std::string& base) {
    sim::SimulatorOptions options;
    options.ca_file = base + "sim-ca.pem";
    // A fixed seed gives every run the same world and node set.
    options.seed = 17;
    return options;
  }
  template <typename Fn>
  Fn* Bind(const char* name) const {
    return kernel.Bind<Fn>(name);
  }

  template <typename Start>
  int Run(Start start) {
    CallbackRecorder recorder;
    EXPECT_TRUE(start(&recorder, &CallbackRecorder::Callback));
    const auto calls = recorder.Await(1);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls.empty() || calls[0].null_data);
    return calls.empty() ? -1 : calls[0].code;
  }
  int DownloadDetail() {
    auto f = Bind<decltype(Vanto_DownloadGameDataFromGameID)>("Vanto_DownloadGameDataFromGameID");
    return Run([&](void* c, AsyncCallback cb) { return f(c, kGame, cb); });
  }
  int DownloadNodes(const std::u16string& name, bool exclusive = false) {
    // Both exports have the same signature, which lets the conditional pick either one as a single
    // pointer type.
    auto f = exclusive ? Bind<decltype(Vanto_DownloadNodeDataFromGameServerExip)>(
                             "Vanto_DownloadNodeDataFromGameServerExip")
                       : Bind<decltype(Vanto_DownloadNodeDataFromGameServer)>(
                             "Vanto_DownloadNodeDataFromGameServer");
    return Run([&](void* c, AsyncCallback cb) { return f(c, kGame, area, name.c_str(), cb); });
  }
  bool Exists(bool exclusive = false) {
    return exclusive ? Bind<decltype(Vanto_IsExistGameServerNodeDataExip)>(
                           "Vanto_IsExistGameServerNodeDataExip")(kGame, area, server.c_str())
                     : Bind<decltype(Vanto_IsExistGameServerNodeData)>(
                           "Vanto_IsExistGameServerNodeData")(kGame, area, server.c_str());
  }
  // One page through the two-call convention.
  std::vector<NodeData> Page(unsigned index, const char16_t* filter = nullptr, unsigned options = 0,
                             bool exclusive = false) {
    auto list = exclusive ? Bind<decltype(Vanto_GetGameNodeDataListFromFilterBatchExip)>(
                                "Vanto_GetGameNodeDataListFromFilterBatchExip")
                          : Bind<decltype(Vanto_GetGameNodeDataListFromFilterBatch)>(
                                "Vanto_GetGameNodeDataListFromFilterBatch");
    unsigned count = 0;
    // The first call passes no buffer and only learns the count. The return value must agree with
    // whether that count is non-zero.
    const bool any = list(kGame, area, server.c_str(), filter, options, index, 0, nullptr, &count);
    EXPECT_EQ(any, count != 0);
    std::vector<NodeData> items(count);
    if (count != 0) {
      EXPECT_TRUE(
          list(kGame, area, server.c_str(), filter, options, index, 0, items.data(), &count));
    }
    // The second call may report fewer items than the first, so the vector is trimmed to the count
    // it returned.
    items.resize(count);
    return items;
  }
  // Every page until an empty one.
  std::vector<NodeData> AllPages(const char16_t* filter = nullptr, bool exclusive = false) {
    std::vector<NodeData> all;
    // Stops at the first empty page. Every page before it must hold at most VANTO_NODE_BATCH_SIZE
    // nodes.
    for (unsigned index = 0;; ++index) {
      std::vector<NodeData> page = Page(index, filter, 0, exclusive);
      if (page.empty()) break;
      EXPECT_LE(page.size(), static_cast<std::size_t>(VANTO_NODE_BATCH_SIZE));
      all.insert(all.end(), page.begin(), page.end());
    }
    return all;
  }
  std::vector<sim::SimNode> WorldNodes(NodeKind kind) {
    return sim.WithWorld([&](sim::World& w) { return w.nodes.ServerNodes(w, entry, kind); });
  }
};

std::vector<std::uint32_t> IdsOf(const std::vector<NodeData>& items) {
  std::vector<std::uint32_t> ids;
  for (const NodeData& item : items) ids.push_back(item.id);
  return ids;
}

// The order the UI is promised before any measurement: an overloaded node (load 1000
// and more) last; otherwise group, load, then the address text. Exclusive-IP answers
// list every node in the legacy array (group 2) without a load.
std::vector<std::uint32_t> ExpectedOrder(std::vector<sim::SimNode> nodes,
                                         NodeKind kind = NodeKind::kNormal) {
  if (kind == NodeKind::kExclusive) {
    for (sim::SimNode& node : nodes) {
      node.group = 2;
      node.num = 0;
    }
  }
  // Two overloaded nodes compare as equal, so stable_sort keeps their world order. For example, A
  // (group 1, load 1200), B (group 2, load 5) and C (group 1, load 30) sort as C, B, A.
  std::stable_sort(nodes.begin(), nodes.end(), [](const sim::SimNode& a, const sim::SimNode& b) {
    const bool a_bad = a.num >= 1000;
    const bool b_bad = b.num >= 1000;
    if (a_bad || b_bad) return !a_bad && b_bad;
    return std::tie(a.group, a.num, a.address) < std::tie(b.group, b.num, b.address);
  });
  std::vector<std::uint32_t> ids;
  for (const sim::SimNode& node : nodes) ids.push_back(node.id);
  return ids;
}

TEST(NodesE2E, AServersNodesAreDownloadedAndPagedInTheOfferedOrder) {
  NodesScenario s;
  ASSERT_EQ(s.DownloadDetail(), 0);
  // Only the game details are loaded so far, so no server reports nodes yet.
  EXPECT_FALSE(s.Exists());
  EXPECT_TRUE(s.Page(0).empty());

  // An empty server name selects the area's first server.
  ASSERT_EQ(s.DownloadNodes(u""), 0);  // the first server: s1
  EXPECT_TRUE(s.Exists());
  EXPECT_FALSE(s.Exists(true));
  const std::vector<sim::SimNode> world = s.WorldNodes(NodeKind::kNormal);
  ASSERT_GE(world.size(), 6u);
  const std::vector<NodeData> all = s.AllPages();
  EXPECT_EQ(IdsOf(all), ExpectedOrder(world));
  EXPECT_EQ(s.Page(0).size(), std::min<std::size_t>(world.size(), VANTO_NODE_BATCH_SIZE));

  // The catalogue lists the same ids for the server.
  auto real_info =
      s.Bind<decltype(Vanto_GetGameAreaServerRealInfo)>("Vanto_GetGameAreaServerRealInfo");
  unsigned count = 0;
  // s2 shares s1's entry, so its catalogue count equals the number of nodes in that entry.
  ASSERT_TRUE(real_info(kGame, s.area, u"s2", nullptr, &count));
  EXPECT_EQ(count, world.size());

  // One node's figures: no measurement yet, so the service's stand-in delay of 500.
  auto get = s.Bind<decltype(Vanto_GetNodeData)>("Vanto_GetNodeData");
  const sim::SimNode& first = world.front();
  NodeData data{};
  ASSERT_TRUE(get(kGame, s.area, u"s1", static_cast<int>(first.id), &data));
  EXPECT_EQ(data.id, first.id);
  EXPECT_EQ(data.delay, 500u);
  EXPECT_EQ(data.loss, 0u);
  EXPECT_EQ(data.num, static_cast<std::uint32_t>(first.num));
  const auto same =
      std::find_if(all.begin(), all.end(), [&](const NodeData& d) { return d.id == first.id; });
  ASSERT_NE(same, all.end());
  EXPECT_EQ(std::u16string(data.name), std::u16string(same->name));
  EXPECT_FALSE(std::u16string(data.name).empty());
  // An unknown node id and a null output are both refused.
  EXPECT_FALSE(get(kGame, s.area, u"s1", 424242, &data));
  EXPECT_FALSE(get(kGame, s.area, u"s1", static_cast<int>(first.id), nullptr));

  // The filter finds the nodes whose name contains the text.
  const std::u16string name(same->name);
  const std::u16string part = name.substr(0, 2);
  // The filter is the first two units of an existing node's name, so at least that node must
  // match.
  const std::vector<NodeData> found = s.AllPages(part.c_str());
  ASSERT_FALSE(found.empty());
  for (const NodeData& item : found) {
    EXPECT_NE(std::u16string(item.name).find(part), std::u16string::npos);
  }
  EXPECT_TRUE(s.AllPages(u"没有这样的节点").empty());

  // The exclusive-IP list of the same server.
  ASSERT_EQ(s.DownloadNodes(u"s1", true), 0);
  EXPECT_TRUE(s.Exists(true));
  EXPECT_EQ(IdsOf(s.AllPages(nullptr, true)),
            ExpectedOrder(s.WorldNodes(NodeKind::kExclusive), NodeKind::kExclusive));
  // Downloading the exclusive-IP list must not replace the normal list.
  EXPECT_EQ(IdsOf(s.AllPages()), IdsOf(all));  // the normal list is unchanged

  // A server the catalogue does not know.
  EXPECT_EQ(s.DownloadNodes(u"s9"), 0x1000D);
  // The two kinds fail with different codes for an unknown server.
  EXPECT_EQ(s.DownloadNodes(u"s9", true), 0x1000E);
}

TEST(NodesE2E, CollectedNodesLeadThePagesAndAreRemembered) {
  NodesScenario s;
  ASSERT_EQ(s.DownloadDetail(), 0);
  auto add = s.Bind<decltype(Vanto_AddGameCollectNodeData)>("Vanto_AddGameCollectNodeData");
  auto remove =
      s.Bind<decltype(Vanto_RemoveGameCollectNodeData)>("Vanto_RemoveGameCollectNodeData");
  auto list =
      s.Bind<decltype(Vanto_GetGameCollectNodeDataList)>("Vanto_GetGameCollectNodeDataList");
  auto used = s.Bind<decltype(Vanto_GetGameUsedNodeDataList)>("Vanto_GetGameUsedNodeDataList");
  const std::vector<sim::SimNode> world = s.WorldNodes(NodeKind::kNormal);
  const std::vector<std::uint32_t> order = ExpectedOrder(world);
  // The node the default order puts last is collected. That way, moving to the front under
  // VANTO_NODE_BATCH_COLLECTED_FIRST is visible, and the default first page must not start with
  // it.
  const int last = static_cast<int>(order.back());
  // Collecting a node needs its server's list to be downloaded first.
  EXPECT_FALSE(add(kGame, s.area, u"s1", last));  // not downloaded yet
  ASSERT_EQ(s.DownloadNodes(u"s1"), 0);
  ASSERT_TRUE(add(kGame, s.area, u"s1", last));
  EXPECT_FALSE(add(kGame, s.area, u"", last));  // "" is s1: collected already

  // Count is preset to 9 so the check proves the call overwrote it. Passing no server name lists
  // the area's collected nodes.
  unsigned count = 9;
  CachedNodeData items[2] = {};
  ASSERT_TRUE(list(kGame, s.area, nullptr, items, &count));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(items[0].nodeId, last);
  EXPECT_EQ(items[0].gameId, kGame);
  EXPECT_EQ(std::u16string(items[0].serverName), u"s1");
  // saveTime is a seconds timestamp, checked only against a fixed lower bound.
  EXPECT_GT(items[0].saveTime, 1600000000u);
  EXPECT_EQ(IdsOf(s.Page(0, nullptr, VANTO_NODE_BATCH_COLLECTED_FIRST)).front(),
            static_cast<std::uint32_t>(last));
  EXPECT_NE(IdsOf(s.Page(0)).front(), static_cast<std::uint32_t>(last));

  const std::string file = ReadFile(s.kernel.base() + "speed/node_cache.json");
  // The collected node is written to speed/node_cache.json, not just kept in memory.
  EXPECT_NE(file.find("\"node_id\":" + std::to_string(last)), std::string::npos) << file;

  count = 5;
  EXPECT_FALSE(used(kGame, items, &count));  // no acceleration yet: untouched
  EXPECT_EQ(count, 5u);
  EXPECT_TRUE(remove(kGame, s.area, u"s1", last));
  // Removing a node a second time reports false.
  EXPECT_FALSE(remove(kGame, s.area, u"s1", last));
  count = 0;
  EXPECT_FALSE(list(kGame, s.area, u"s1", nullptr, &count));
}

TEST(NodesE2E, TheKeptAnswerServesWhileTheNodeServiceFails) {
  NodesScenario s;
  ASSERT_EQ(s.DownloadDetail(), 0);
  // The kept answer lives at config/game/<game>_<entry>_2.txt, here config/game/3_301_2.txt.
  const std::string kept = s.kernel.base() + "config/game/" + std::to_string(kGame) + "_" +
                           std::to_string(s.entry) + "_2.txt";
  // No answer and nothing kept: the request fails and nothing is listed.
  s.sim.InjectFault(kNormalPath, Fault::CloseConnection());
  EXPECT_EQ(s.DownloadNodes(u"s1"), 0x1000D);
  EXPECT_FALSE(s.Exists());
  EXPECT_FALSE(fs::exists(kept));

  // An answer a previous run kept, a node of which the service no longer lists.
  Json::Value answer = sim::NodeEnvelope(*s.sim.WithWorld(
      [&](sim::World& w) { return w.nodes.NodeResult(w, kGame, s.entry, NodeKind::kNormal); }));
  answer["ip"] = "198.51.100.20";
  Json::Value gone(Json::objectValue);
  gone["id"] = 888888;
  gone["node_name"] = "老节点";
  gone["node_num"] = 1;
  answer["result"]["node"].append(gone);
  WriteFile(kept, sim::CompactJson(answer));
  // A dropped connection and a failed envelope both fall back to the kept file and report success.
  for (const Fault& fault : {Fault::CloseConnection(), Fault::EnvelopeFailure()}) {
    s.sim.InjectFault(kNormalPath, fault);
    EXPECT_EQ(s.DownloadNodes(u"s1"), 0);
  }
  EXPECT_TRUE(s.Exists());
  std::vector<std::uint32_t> ids = IdsOf(s.AllPages());
  EXPECT_NE(std::find(ids.begin(), ids.end(), 888888u), ids.end());
  // The fallback lists every world node plus the added one.
  EXPECT_EQ(ids.size(), s.WorldNodes(NodeKind::kNormal).size() + 1);
  EXPECT_NE(s.kernel.ReadLog().find("login location failed："), std::string::npos);

  // Back online: the fresh answer replaces the kept one.
  s.sim.ClearFaults();
  ASSERT_EQ(s.DownloadNodes(u"s1"), 0);
  // A successful download rewrites the kept file, so the added node disappears from it.
  EXPECT_EQ(ReadFile(kept).find("888888"), std::string::npos);
  EXPECT_NE(s.kernel.ReadLog().find("login location success：127.0.0.1"), std::string::npos);
}

TEST(NodesE2E, DownloadsBeforeInitAreRefusedAtOnce) {
  KernelHarness k;
  for (const char* name :
       {"Vanto_DownloadNodeDataFromGameServer", "Vanto_DownloadNodeDataFromGameServerExip"}) {
    // Both names are bound through the non-exclusive signature, which the exclusive export shares.
    auto download = k.Bind<decltype(Vanto_DownloadNodeDataFromGameServer)>(name);
    CallbackRecorder r;
    EXPECT_FALSE(download(&r, kGame, 1, u"s1", &CallbackRecorder::Callback)) << name;
    ASSERT_EQ(r.Calls().size(), 1u) << name;
    EXPECT_EQ(r.Calls()[0].code, 0x10001) << name;
    // The refusal is made synchronously on the calling thread, before the export returns.
    EXPECT_EQ(r.Calls()[0].thread, std::this_thread::get_id()) << name;
  }
}

}  // namespace
}  // namespace vanto::testing
