// The service's own figures per relay machine ("C段"): the answer's forms, the machine
// rule (every node of a machine takes them), the "packet" of 100 that means no figure,
// the area and single-node queries against the simulator, and the folding of the
// client's results into a node.
#include "kernel/speed_test_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/app_paths.h"
#include "common/client_info.h"
#include "common/debug_log.h"
#include "common/json_file.h"
#include "common/text.h"
#include "data/game_data.h"
#include "data/node_lists.h"
#include "kernel/game_service.h"
#include "kernel/node_service.h"
#include "net/http_transport.h"
#include "platform/fake/fake_platform.h"
#include "sim/simulator.h"
#include "support/sim_service.h"
#include "support/temp_dir.h"

namespace vanto {
namespace {

using DataCenter::CGameData;
using DataCenter::NodeInfo;
using DataCenter::NodeUse;
using DataCenter::ServerKey;
using DataCenter::ServiceMeasurement;

constexpr char kAreaPath[] = "/api/v1/vt_client/game_speed_ip";
constexpr char kNodePath[] = "/api/v1/vt_client/game_speed_ip_node";

Json::Value Parse(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(ParseJsonText(text, value)) << text;
  return value;
}

NodeInfo Node(uint32_t id, const std::u16string& machine) {
  NodeInfo node;
  node.id = id;
  node.source = DataCenter::kNodeSourceNormal;
  node.machine_id = machine;
  node.name = u"节点";
  node.ip = u"127.0.9.1";
  return node;
}

TEST(SpeedTestService, TheAnswerEntriesAreReadInTheirForms) {
  struct Case {
    const char* entry;
    bool kept;
    uint32_t delay;
    uint32_t loss;
  };
  const Case cases[] = {
      {R"({"node_name":"VT-1","delay":35,"packet":2})", true, 35, 2},
      {R"({"node_name":"VT-1","delay":"35","packet":"2"})", true, 35, 2},
      {R"({"node_name":"VT-1","delay":" 35.9 ","packet":1.5})", true, 35, 1},
      {R"({"node_name":"VT-1","delay":40,"packet":99})", true, 40, 99},
      {R"({"node_name":"VT-1","delay":40,"packet":100})", true, 40, 0},  // no figure
      {R"({"node_name":"VT-1","delay":40,"packet":"250"})", true, 40, 0},
      {R"({"node_name":"VT-1","delay":-3,"packet":0})", false, 0, 0},
      {R"({"node_name":"VT-1","delay":"fast","packet":0})", false, 0, 0},
      {R"({"node_name":"VT-1","delay":"12ms","packet":0})", false, 0, 0},
      {R"({"node_name":"VT-1","packet":0})", false, 0, 0},
      {R"({"node_name":"VT-1","delay":true,"packet":0})", false, 0, 0},
      {R"({"node_name":"","delay":1,"packet":0})", false, 0, 0},
      {R"({"delay":1,"packet":0})", false, 0, 0},
  };
  for (const Case& c : cases) {
    const std::vector<SpeedIpEntry> entries = ParseSpeedIpResult(Parse(c.entry));
    ASSERT_EQ(entries.size(), c.kept ? 1u : 0u) << c.entry;
    if (!c.kept) continue;
    EXPECT_EQ(entries[0].machine_id, u"VT-1");
    EXPECT_EQ(entries[0].delay, c.delay) << c.entry;
    EXPECT_EQ(entries[0].loss, c.loss) << c.entry;
  }
  // An array keeps the usable entries in order; a name is cut to 49 bytes.
  const std::vector<SpeedIpEntry> list =
      ParseSpeedIpResult(Parse(R"([{"node_name":"A","delay":1,"packet":0},"x",{"node_name":"B"},)"
                               R"({"node_name":")" +
                               std::string(60, 'm') + R"(","delay":2,"packet":3}])"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].machine_id, u"A");
  EXPECT_EQ(list[1].machine_id, std::u16string(49, u'm'));
  EXPECT_TRUE(ParseSpeedIpResult(Json::Value(Json::arrayValue)).empty());
  EXPECT_TRUE(ParseSpeedIpResult(Json::Value("VT-1")).empty());
}

TEST(SpeedTestService, EveryNodeOfAMachineTakesItsFiguresAndAPacketOf100IsStoredAs0) {
  CGameData& data = CGameData::Get();
  data.InsertNodes({Node(1, u"VT-7"), Node(2, u"VT-7"), Node(3, u"VT-8")});
  const ServerKey server{5, 50, u"s1"};
  const ServerKey other{5, 50, u"s2"};
  data.UpdateNode(3, [&](NodeInfo& node) { node.SetService(server, {250, 4}); });

  const std::size_t changed = StoreServiceFigures(
      server, ParseSpeedIpResult(Parse(R"([{"node_name":"VT-7","delay":"61","packet":100},)"
                                       R"({"node_name":"VT-404","delay":5,"packet":5}])")));
  EXPECT_EQ(changed, 2u);
  for (uint32_t id : {1u, 2u}) {
    const ServiceMeasurement figures = data.FindNode(id)->ServiceFor(server);
    EXPECT_EQ(figures.delay, 61u) << id;
    EXPECT_EQ(figures.loss, 0u) << id;
    // Another server of the same area keeps the stand-in figures.
    EXPECT_EQ(data.FindNode(id)->ServiceFor(other).delay, ServiceMeasurement::kUnknownDelay);
  }
  EXPECT_EQ(data.FindNode(3)->ServiceFor(server).delay, 250u);  // another machine
}

TEST(SpeedTestService, ARunFoldsItsOwnFiguresAndAProbeResultJoinsTheWindow) {
  CGameData& data = CGameData::Get();
  data.InsertNodes({Node(1, u"VT-1")});
  CTestSpeedService& service = CTestSpeedService::Get();

  net::SpeedStat run;
  run.avg_ms = 42;
  run.loss = 20;
  run.jitter = 7;
  run.sent = 5;
  run.answered = 4;
  ASSERT_TRUE(service.FoldRunStatistics(1, run));
  NodeInfo node = *data.FindNode(1);
  EXPECT_EQ(node.delay, 42u);
  EXPECT_EQ(node.loss, 20u);
  EXPECT_EQ(node.jitter, 7u);
  EXPECT_EQ(node.samples.Values(), (std::vector<uint32_t>{42}));

  // A run without an answer: its 9999 counts as a lost sample.
  net::SpeedStat silent;
  silent.sent = 10;
  ASSERT_TRUE(service.FoldRunStatistics(1, silent));
  node = *data.FindNode(1);
  EXPECT_EQ(node.delay, 9999u);
  EXPECT_EQ(node.loss, 100u);
  EXPECT_EQ(node.samples.lost(), 1u);

  // A probe result derives the figures from the window again.
  ASSERT_TRUE(service.FoldProbeResult(1, 30));
  node = *data.FindNode(1);
  EXPECT_EQ(node.samples.Values(), (std::vector<uint32_t>{42, 1000, 30}));
  EXPECT_EQ(node.delay, 36u);  // (42 + 30) / 2
  EXPECT_EQ(node.loss, 33u);   // one lost of three

  EXPECT_FALSE(service.FoldRunStatistics(99, run));
  EXPECT_FALSE(service.FoldProbeResult(99, 30));
}

// Game 8 of the world: area "电信" of entries 81 (s1/s2) and 82 (s3). Entry 81 lists
// nodes 1009 and 1010 (one machine, "VT-9") and 1001 and 1003; entry 82 lists 1020.
constexpr std::uint32_t kGame = 8;

struct ServiceFixture : testing::SimServiceEnvironment {
  CGameData& data = CGameData::Get();
  CTestSpeedService& service = CTestSpeedService::Get();

  ServiceFixture() : SimServiceEnvironment(23) {
    sim.WithWorld([](sim::World& world) {
      sim::SimGame* game = world.FindGame(kGame);
      game->is_virtual = 1;
      game->areas = {{81, "电信|s1/s2", 0, 0}, {82, "电信|s3", 0, 0}, {83, "网通", 0, 0}};
      world.nodes.SetServerNodeIds(81, sim::NodeKind::kNormal, {1009, 1010, 1001, 1003});
      world.nodes.SetServerNodeIds(82, sim::NodeKind::kNormal, {1020});
      for (std::uint32_t entry : {81u, 82u}) {
        world.nodes.SetServerNodeIds(entry, sim::NodeKind::kExclusive, {});
      }
      auto set = [&](std::uint32_t id, int delay, int loss) {
        world.nodes.FindNode(id)->service_delay = delay;
        world.nodes.FindNode(id)->service_loss = loss;
      };
      set(1009, 77, 100);  // the machine's figures: no loss figure
      set(1010, 5, 5);     // not its machine's first node: never reported
      set(1001, 31, 2);
      set(1003, 123, 7);  // "VT-3": sent as strings
      set(1020, 44, 1);
    });
    EXPECT_EQ(CGameService::Get().DownloadGameDetail(kGame), 0);
    EXPECT_EQ(CNodeService::Get().DownloadServerNodes(kGame, 81, u"s1", NodeUse::kNormal), 0);
  }
  ServiceMeasurement Figures(std::uint32_t id, const std::u16string& server = u"s1") const {
    return data.FindNode(id)->ServiceFor(ServerKey{kGame, 81, server});
  }
};

TEST(SpeedTestService, TheAreaQueryStoresTheServicesFiguresForTheServer) {
  ServiceFixture f;
  ASSERT_EQ(f.service.FetchAreaFigures(ServerKey{kGame, 81, u"s1"}), kResultOk);
  const auto requests = f.sim.RequestsTo(kAreaPath, "POST");
  ASSERT_EQ(requests.size(), 1u);
  const Json::Value body = requests[0].JsonBody();
  EXPECT_TRUE(body["game_id"].isUInt());
  EXPECT_EQ(body["game_id"].asUInt(), kGame);
  EXPECT_TRUE(body["area_id"].isUInt());
  EXPECT_EQ(body["area_id"].asUInt(), 81u);

  struct Expected {
    std::uint32_t id;
    std::uint32_t delay;
    std::uint32_t loss;
  };
  for (const Expected& e : {Expected{1009, 77, 0}, Expected{1010, 77, 0}, Expected{1001, 31, 2},
                            Expected{1003, 123, 7}}) {
    EXPECT_EQ(f.Figures(e.id).delay, e.delay) << e.id;
    EXPECT_EQ(f.Figures(e.id).loss, e.loss) << e.id;
    EXPECT_EQ(f.Figures(e.id, u"s2").delay, ServiceMeasurement::kUnknownDelay);
  }
  // Node 1020 (entry 82) is not in the node map: nothing to store it in.
  EXPECT_FALSE(f.data.FindNode(1020));

  // The service answering failure leaves the figures as they were.
  f.sim.WithWorld([](sim::World& world) { world.nodes.FindNode(1001)->service_delay = 99; });
  f.sim.InjectFault(kAreaPath, sim::Fault::EnvelopeFailure());
  EXPECT_EQ(f.service.FetchAreaFigures(ServerKey{kGame, 81, u"s1"}), kResultSpeedIpFailed);
  EXPECT_EQ(f.Figures(1001).delay, 31u);
  EXPECT_TRUE(f.Logged("获取区域C段测速失败：接口调用失败(iGameID:8, iAreaID:81)"));
  f.sim.ClearFaults();
  EXPECT_EQ(f.service.FetchAreaFigures(ServerKey{kGame, 81, u"s1"}), kResultOk);
  EXPECT_EQ(f.Figures(1001).delay, 99u);
}

TEST(SpeedTestService, TheSingleNodeQueryStoresOneMachinesFigures) {
  ServiceFixture f;
  // The first server of the area when none is named.
  ASSERT_EQ(f.service.QueryNodeFiguresSync(kGame, 81, u"VT-9"), kResultOk);
  const auto requests = f.sim.RequestsTo(kNodePath, "POST");
  ASSERT_EQ(requests.size(), 1u);
  const Json::Value body = requests[0].JsonBody();
  EXPECT_EQ(body["game_id"].asUInt(), kGame);
  EXPECT_EQ(body["area_id"].asUInt(), 81u);
  EXPECT_EQ(body["node_name"].asString(), "VT-9");
  EXPECT_EQ(f.Figures(1009).delay, 77u);
  EXPECT_EQ(f.Figures(1010).delay, 77u);
  EXPECT_EQ(f.Figures(1010).loss, 0u);
  EXPECT_EQ(f.Figures(1001).delay, ServiceMeasurement::kUnknownDelay);  // another machine

  ASSERT_EQ(f.service.QueryNodeFiguresSync(kGame, 81, u"VT-3", u"s2"), kResultOk);
  EXPECT_EQ(f.Figures(1003, u"s2").delay, 123u);
  EXPECT_EQ(f.Figures(1003, u"s1").delay, ServiceMeasurement::kUnknownDelay);

  // The service does not know the machine: answered with failure.
  EXPECT_EQ(f.service.QueryNodeFiguresSync(kGame, 81, u"VT-99"), kResultSpeedIpFailed);
  EXPECT_TRUE(
      f.Logged("获取单个节点C段测速失败(同步)：接口调用失败(iGameID:8, iAreaIDRequest:81, "
               "iAreaID:81, iNodeName:VT-99)"));
  f.sim.InjectFault(kNodePath, sim::Fault::Status(502));
  EXPECT_EQ(f.service.QueryNodeFiguresSync(kGame, 81, u"VT-1"), kResultSpeedIpFailed);
  EXPECT_EQ(f.Figures(1001).delay, ServiceMeasurement::kUnknownDelay);

  // A server the catalogue does not know: nothing is asked.
  f.sim.ClearFaults();
  const std::size_t asked = f.sim.RequestsTo(kNodePath).size();
  EXPECT_EQ(f.service.QueryNodeFiguresSync(kGame, 81, u"VT-1", u"s9"), kResultServerDataMissing);
  EXPECT_EQ(f.service.QueryNodeFiguresSync(kGame, 7777, u"VT-1"), kResultServerDataMissing);
  EXPECT_EQ(f.sim.RequestsTo(kNodePath).size(), asked);
}

}  // namespace
}  // namespace vanto
