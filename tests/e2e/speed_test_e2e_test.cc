// Speed-test series through the real library against the service simulator and real
// UDP echo responders on loopback: a server's 25 nodes answer with known delays (one
// drops everything), a series tests them batch by batch, and the measured figures, the
// service's figures, the events, the pages of Next and More, the test data of a node,
// the stop and the shut-down are checked as the UI sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/crypto.h"
#include "e2e/kernel_harness.h"
#include "sim/simulator.h"
#include "sim/udp_echo.h"
#include "vanto_secrets.h"

namespace vanto::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sim::NodeKind;

constexpr int kGame = 3;
constexpr int kArea = 301;
constexpr std::uint32_t kFirstNode = 1001;
constexpr std::uint32_t kNodeCount = 25;

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The delay node |id| echoes with.
std::chrono::milliseconds DelayOf(std::uint32_t id) {
  return std::chrono::milliseconds(5 + 3 * (id - kFirstNode));
}

// Node i of the server: "香港<i>" for even i, "东京<i>" for odd i (13 are 香港).
std::string NameOf(std::uint32_t id) {
  const std::uint32_t i = id - kFirstNode;
  return std::string(i % 2 == 0 ? "香港" : "东京") + std::to_string(i + 1);
}

// UTF-8 text of the BMP (the node names here) as UTF-16.
std::u16string Utf16(const std::string& utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
    unsigned value = n == 1 ? c : n == 2 ? (c & 0x1F) : (c & 0x0F);
    for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k) {
      value = (value << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    out.push_back(static_cast<char16_t>(value));
    i += n;
  }
  return out;
}

bool ReadJson(const std::string& path, Json::Value& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  Json::CharReaderBuilder builder;
  std::string errors;
  return Json::parseFromStream(builder, in, &out, &errors);
}

// The receivers' events and the callbacks' codes and records, in arrival order.
struct Recorder {
  struct Call {
    int code = -1;
    std::optional<VantoTestSpeedBatchResult> record;
    std::thread::id thread;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<int, int>> events;
  std::vector<Call> calls;

  static void Event(void* user_data, int event_id, int parameter) {
    auto* self = static_cast<Recorder*>(user_data);
    if (event_id < VANTO_EVENT_SPEED_TEST_BATCH_STARTED ||
        event_id > VANTO_EVENT_SPEED_TEST_BATCH_FINISHED) {
      return;
    }
    std::lock_guard<std::mutex> lock(self->mutex);
    self->events.emplace_back(event_id, parameter);
  }
  static void Callback(const void* context, int code, const void* data) {
    auto* self = static_cast<Recorder*>(const_cast<void*>(context));
    Call call;
    call.code = code;
    if (data != nullptr) call.record = *static_cast<const VantoTestSpeedBatchResult*>(data);
    call.thread = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(self->mutex);
    self->calls.push_back(call);
    self->changed.notify_all();
  }
  std::vector<Call> Await(std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, 40s, [&] { return calls.size() >= n; });
    return calls;
  }
  std::vector<std::pair<int, int>> TakeEvents() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::pair<int, int>> out;
    out.swap(events);
    return out;
  }
};

struct SpeedScenario {
  KernelHarness kernel;
  sim::Simulator sim;
  std::unique_ptr<sim::UdpEchoFleet> fleet;
  std::uint16_t port = 0;
  std::vector<sim::SimNode> world;  // the server's nodes, by id
  std::uint32_t silent = 0;         // the fourth node tested drops every probe
  Recorder recorder;

  // |prepare| runs on the base directory before Vanto_Init.
  explicit SpeedScenario(const std::function<void(const std::string&)>& prepare = {})
      : sim(Options(kernel.base())) {
    EXPECT_TRUE(sim.Start()) << sim.error();
    // One area of one entry listing nodes 1001 .. 1025, named for the filter.
    world = sim.WithWorld([](sim::World& w) {
      sim::SimGame* game = w.FindGame(kGame);
      game->is_virtual = 1;
      game->areas = {{kArea, "电信1区|s1/s2", 0, 0}};
      std::vector<std::uint32_t> ids;
      std::vector<sim::SimNode> nodes;
      for (std::uint32_t id = kFirstNode; id < kFirstNode + kNodeCount; ++id) {
        ids.push_back(id);
        sim::SimNode* node = w.nodes.FindNode(id);
        node->name = NameOf(id);
        node->echo = {DelayOf(id), 0ms, 0.0, 0};
        nodes.push_back(*node);
      }
      w.nodes.SetServerNodeIds(kArea, NodeKind::kNormal, ids);
      w.nodes.SetServerNodeIds(kArea, NodeKind::kExclusive, {});
      return nodes;
    });
    silent = TestOrder()[3];
    world[silent - kFirstNode].echo.loss = 1.0;
    StartFleet();
    WriteFile(kernel.base() + "opensdk.txt",
              Encipher(R"({"other_config":{"CA_BUNDLE_FILE":"sim-ca.pem"}})", secrets::kConfigKey));
    WriteFile(kernel.base() + "config/vantourl.json",
              Encipher(sim.UrlOverridesJson(), secrets::kConfigKey));
    // The test port of every node.
    WriteFile(kernel.base() + "config/config.json",
              R"({"test_speed_ports":[)" + std::to_string(port) + "]}");
    if (prepare) prepare(kernel.base());
    kernel.Init();
    Bind<decltype(Vanto_RegisterMsg)>("Vanto_RegisterMsg")(77, &recorder, &Recorder::Event);
  }
  static sim::SimulatorOptions Options(const std::string& base) {
    sim::SimulatorOptions options;
    options.ca_file = base + "sim-ca.pem";
    options.seed = 29;
    return options;
  }
  // Every node's responder on one port, tried until a free one is found.
  void StartFleet() {
    std::mt19937 rng(std::random_device{}());
    for (int attempt = 0; attempt < 20; ++attempt) {
      port = static_cast<std::uint16_t>(20000 + rng() % 40000);
      sim::UdpEchoFleetOptions options;
      options.seed = 5;
      for (const sim::SimNode& node : world) {
        options.nodes.push_back({node.address, port, node.echo});
      }
      fleet = std::make_unique<sim::UdpEchoFleet>(options);
      if (fleet->Start()) return;
    }
    ADD_FAILURE() << "no free port for the echo fleet: " << fleet->error();
  }
  template <typename Fn>
  Fn* Bind(const char* name) const {
    return kernel.Bind<Fn>(name);
  }

  int Download() {
    Recorder r;
    auto detail =
        Bind<decltype(Vanto_DownloadGameDataFromGameID)>("Vanto_DownloadGameDataFromGameID");
    auto nodes = Bind<decltype(Vanto_DownloadNodeDataFromGameServer)>(
        "Vanto_DownloadNodeDataFromGameServer");
    EXPECT_TRUE(detail(&r, kGame, &Recorder::Callback));
    if (r.Await(1).size() != 1) return -1;
    EXPECT_TRUE(nodes(&r, kGame, kArea, u"s1", &Recorder::Callback));
    const auto calls = r.Await(2);
    return calls.size() == 2 ? calls[0].code | calls[1].code : -1;
  }
  int Start(unsigned options = 0) {
    return Bind<decltype(Vanto_StartTestSpeedBatch)>("Vanto_StartTestSpeedBatch")(
        &recorder, kGame, kArea, u"s1", options, &Recorder::Callback);
  }
  bool Next(int series, const char16_t* filter) {
    return Bind<decltype(Vanto_NextTestSpeedBatch)>("Vanto_NextTestSpeedBatch")(
        &recorder, series, filter, &Recorder::Callback);
  }
  bool More(int series, const char16_t* filter) {
    return Bind<decltype(Vanto_MoreTestSpeedBatch)>("Vanto_MoreTestSpeedBatch")(
        &recorder, series, filter, &Recorder::Callback);
  }
  bool Stop(int series) {
    return Bind<decltype(Vanto_StopTestSpeedBatch)>("Vanto_StopTestSpeedBatch")(
        &recorder, series, &Recorder::Callback);
  }
  std::optional<std::pair<VantoTestSpeedHeader, std::vector<std::uint32_t>>> TestData(
      std::uint32_t id) {
    auto get = Bind<decltype(Vanto_GetTestSpeedData_V2)>("Vanto_GetTestSpeedData_V2");
    VantoTestSpeedHeader header{};
    unsigned count = 0;
    if (!get(kGame, kArea, u"s1", static_cast<int>(id), &header, nullptr, &count)) {
      return std::nullopt;
    }
    std::vector<std::uint32_t> samples(count);
    EXPECT_TRUE(get(kGame, kArea, u"s1", static_cast<int>(id), &header, samples.data(), &count));
    samples.resize(count);
    return std::make_pair(header, samples);
  }
  NodeData Node(std::uint32_t id) {
    NodeData data{};
    EXPECT_TRUE(Bind<decltype(Vanto_GetNodeData)>("Vanto_GetNodeData")(
        kGame, kArea, u"s1", static_cast<int>(id), &data));
    return data;
  }
  const sim::SimNode& World(std::uint32_t id) const { return world[id - kFirstNode]; }
  // The longest an echo of node |id| was really held so far, in whole ms rounded up.
  std::int64_t LongestHeldMs(std::uint32_t id) const {
    std::int64_t longest = 0;
    for (const sim::UdpEchoRecord& record : fleet->Records(id - kFirstNode)) {
      longest = std::max<std::int64_t>(longest, (record.held.count() + 999) / 1000);
    }
    return longest;
  }
  // The service's figures of node |id|: those of its machine's first node in the area,
  // a loss of 100 and more read as 0.
  std::pair<std::uint32_t, std::uint32_t> ServiceFigures(std::uint32_t id) const {
    const sim::SimNode* first = &World(id);
    for (const sim::SimNode& node : world) {
      if (node.machine_id == first->machine_id && node.id < first->id) first = &node;
    }
    const int loss = first->service_loss >= 100 ? 0 : first->service_loss;
    return {static_cast<std::uint32_t>(first->service_delay), static_cast<std::uint32_t>(loss)};
  }
  // The order the series tests in: overloaded nodes last; otherwise group, load, address.
  std::vector<std::uint32_t> TestOrder(const std::string& filter = "") const {
    std::vector<sim::SimNode> nodes;
    for (const sim::SimNode& node : world) {
      if (node.name.find(filter) != std::string::npos) nodes.push_back(node);
    }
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
};

std::vector<std::uint32_t> IdsOf(const VantoTestSpeedBatchResult& record) {
  return std::vector<std::uint32_t>(record.nodeIds, record.nodeIds + record.nodeCount);
}

std::vector<std::uint32_t> Slice(const std::vector<std::uint32_t>& ids, std::size_t first,
                                 std::size_t count) {
  const std::size_t end = std::min(ids.size(), first + count);
  return std::vector<std::uint32_t>(ids.begin() + static_cast<std::ptrdiff_t>(first),
                                    ids.begin() + static_cast<std::ptrdiff_t>(end));
}

// The events of one batch tested to the end.
std::vector<std::pair<int, int>> BatchEvents(int series, const std::vector<std::uint32_t>& ids,
                                             bool service) {
  std::vector<std::pair<int, int>> events{{VANTO_EVENT_SPEED_TEST_BATCH_STARTED, series}};
  for (std::uint32_t id : ids) {
    events.emplace_back(VANTO_EVENT_SPEED_TEST_NODE_TESTING, static_cast<int>(id));
  }
  if (service) events.emplace_back(VANTO_EVENT_SPEED_TEST_SERVICE_UPDATED, series);
  for (std::uint32_t id : ids) {
    events.emplace_back(VANTO_EVENT_SPEED_TEST_NODE_MEASURED, static_cast<int>(id));
  }
  events.emplace_back(VANTO_EVENT_SPEED_TEST_BATCH_FINISHED, series);
  return events;
}

TEST(SpeedTestE2E, ASeriesMeasuresTheNodesAndPagesThroughThem) {
  SpeedScenario s;
  ASSERT_TRUE(s.fleet && s.fleet->running());
  ASSERT_EQ(s.Download(), 0);
  const std::vector<std::uint32_t> order = s.TestOrder();
  ASSERT_EQ(order.size(), kNodeCount);

  // The start tests the first ten nodes of the test order.
  const int series = s.Start();
  ASSERT_GT(series, 0);
  std::vector<Recorder::Call> calls = s.recorder.Await(1);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].code, 0);
  ASSERT_TRUE(calls[0].record);
  const VantoTestSpeedBatchResult first = *calls[0].record;
  EXPECT_EQ(first.series, series);
  EXPECT_EQ(first.batchIndex, 0u);
  EXPECT_EQ(first.state, static_cast<std::uint32_t>(VANTO_TEST_SPEED_TESTED));
  EXPECT_EQ(IdsOf(first), Slice(order, 0, 10));
  EXPECT_EQ(first.measured, 10u);
  EXPECT_EQ(first.pageCount, 10u);
  EXPECT_EQ(first.remaining, 15u);
  EXPECT_EQ(first.serviceCode, 0);
  EXPECT_EQ(s.recorder.TakeEvents(), BatchEvents(series, IdsOf(first), true));

  // Each node's figures against what its responder did.
  const std::vector<std::uint32_t> tested = IdsOf(first);
  std::uint32_t answered = 0;
  for (std::uint32_t id : tested) {
    const auto data = s.TestData(id);
    ASSERT_TRUE(data) << id;
    const VantoTestSpeedHeader& header = data->first;
    const auto [service_delay, service_loss] = s.ServiceFigures(id);
    EXPECT_EQ(header.serviceDelay, service_delay) << id;
    EXPECT_EQ(header.serviceLoss, service_loss) << id;
    EXPECT_TRUE(header.flags & VANTO_TEST_SPEED_SERVICE_MEASURED) << id;
    EXPECT_TRUE(header.flags & VANTO_TEST_SPEED_CLIENT_MEASURED) << id;
    EXPECT_GT(header.testTime, 1600000000u);
    ASSERT_EQ(data->second.size(), 1u) << id;  // one run: one sample
    const NodeData node = s.Node(id);
    EXPECT_EQ(node.delay, header.serviceDelay + header.clientDelay) << id;
    EXPECT_EQ(std::u16string(node.name), Utf16(NameOf(id)));
    if (id == s.silent) {
      EXPECT_EQ(header.clientLoss, 100u);
      EXPECT_EQ(header.clientDelay, 9999u);
      EXPECT_EQ(header.lostCount, 1u);
      EXPECT_EQ(data->second[0], 1000u);
      continue;
    }
    // A round trip is never shorter than the echo's delay, and no longer than the
    // longest the responder really held an echo plus a little for the way.
    const auto configured = static_cast<std::uint32_t>(DelayOf(id).count());
    ASSERT_LT(header.clientLoss, 100u) << id;
    ++answered;
    EXPECT_GE(header.clientDelay, configured) << id;
    EXPECT_LE(header.clientDelay, static_cast<std::uint32_t>(s.LongestHeldMs(id) + 50)) << id;
    EXPECT_EQ(data->second[0], header.clientDelay) << id;
    EXPECT_EQ(header.minSample, header.clientDelay);
  }
  EXPECT_EQ(answered, 9u);
  EXPECT_EQ(first.answered, 9u);
  // The nodes not tested yet have no samples.
  for (std::uint32_t id : Slice(order, tested.size(), kNodeCount)) {
    EXPECT_EQ(s.TestData(id)->second.size(), 0u) << id;
  }

  // A filter: the 13 nodes named 香港, from the top of the list, 10 and then 3.
  const std::vector<std::uint32_t> hk = s.TestOrder("香港");
  ASSERT_EQ(hk.size(), 13u);
  const std::size_t before = s.recorder.Await(0).size();
  ASSERT_TRUE(s.Next(series, u"香港"));
  ASSERT_TRUE(s.More(series, u"香港"));
  EXPECT_FALSE(s.More(series, u"香港"));  // nothing further: refused at once
  calls = s.recorder.Await(before + 3);
  ASSERT_EQ(calls.size(), before + 3);
  EXPECT_EQ(calls[before].code, 0x10028);  // the refusal came first, on this thread
  EXPECT_FALSE(calls[before].record);
  EXPECT_EQ(calls[before].thread, std::this_thread::get_id());
  const VantoTestSpeedBatchResult next = *calls[before + 1].record;
  const VantoTestSpeedBatchResult more = *calls[before + 2].record;
  EXPECT_EQ(calls[before + 1].code, 0);
  EXPECT_EQ(calls[before + 2].code, 0);
  EXPECT_EQ(IdsOf(next), Slice(hk, 0, 10));
  EXPECT_EQ(next.pageCount, 10u);
  EXPECT_EQ(next.remaining, 3u);
  EXPECT_EQ(IdsOf(more), Slice(hk, 10, 3));
  EXPECT_EQ(more.pageCount, 13u);
  EXPECT_EQ(more.remaining, 0u);
  EXPECT_EQ(more.batchIndex, next.batchIndex + 1);
  // The service was asked by the first batch only.
  std::vector<std::pair<int, int>> expected = BatchEvents(series, IdsOf(next), false);
  const auto more_events = BatchEvents(series, IdsOf(more), false);
  expected.insert(expected.end(), more_events.begin(), more_events.end());
  EXPECT_EQ(s.recorder.TakeEvents(), expected);
  EXPECT_EQ(s.sim.RequestsTo("/api/v1/vt_client/game_speed_ip", "POST").size(), 1u);

  // A node measured twice holds two samples, newest first.
  const auto twice = s.TestData(hk.front());
  ASSERT_TRUE(twice);
  if (std::find(tested.begin(), tested.end(), hk.front()) != tested.end()) {
    EXPECT_EQ(twice->second.size(), 2u);
  }

  // Stop: the callback follows; the number is refused from then on.
  const std::size_t done = s.recorder.Await(0).size();
  ASSERT_TRUE(s.Stop(series));
  calls = s.recorder.Await(done + 1);
  ASSERT_EQ(calls.size(), done + 1);
  EXPECT_EQ(calls[done].code, 0);
  EXPECT_NE(calls[done].thread, std::this_thread::get_id());
  EXPECT_FALSE(s.Next(series, nullptr));
  calls = s.recorder.Await(done + 2);
  ASSERT_EQ(calls.size(), done + 2);
  EXPECT_EQ(calls[done + 1].code, 0x10001);
  EXPECT_TRUE(s.recorder.TakeEvents().empty());
}

TEST(SpeedTestE2E, TheHistoryIsKeptUnderSpeedAfterTheLoader) {
  // An older history from a previous run: the loader of Vanto_Init reads it.
  SpeedScenario s([](const std::string& base) {
    WriteFile(base + "speed/test_speed_result.json",
              R"({"data":{"test_speed_result":[{"time":"2024-01-01 08:00:00","one":30,)"
              R"("two":40,"three":50,"local":9}]}})");
  });
  const std::string path = s.kernel.base() + "speed/test_speed_result.json";
  ASSERT_EQ(s.Download(), 0);
  const int series = s.Start();
  ASSERT_GT(series, 0);
  const auto calls = s.recorder.Await(1);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].code, 0);
  Json::Value root;
  for (int i = 0; i < 100; ++i) {
    // The loader is a thread of its own: wait for the file to hold both entries.
    if (ReadJson(path, root) && root["data"]["test_speed_result"].size() == 2u) break;
    std::this_thread::sleep_for(50ms);
  }
  const Json::Value& list = root["data"]["test_speed_result"];
  ASSERT_EQ(list.size(), 2u) << ReadFile(path);
  EXPECT_EQ(list[0]["one"].asInt(), 30);
  EXPECT_EQ(list[1]["game_id"].asInt(), kGame);
  EXPECT_EQ(list[1]["area_id"].asInt(), kArea);
  EXPECT_EQ(list[1]["server_name"].asString(), "s1");
  EXPECT_EQ(list[1]["time"].asString().size(), 19u);
  EXPECT_GE(list[1]["local"].asInt(), 5);
}

TEST(SpeedTestE2E, UnInitEndsTheRunningSeries) {
  SpeedScenario s;
  ASSERT_EQ(s.Download(), 0);
  const int series = s.Start();
  ASSERT_GT(series, 0);
  s.kernel.UnInit();  // returns while the batch is being tested
  const auto calls = s.recorder.Await(1);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_TRUE(calls[0].record);
  if (calls[0].code != 0) {
    EXPECT_EQ(calls[0].code, 0x10001);
    EXPECT_EQ(calls[0].record->state, static_cast<std::uint32_t>(VANTO_TEST_SPEED_STOPPED));
  }
  // The series is over: its number is refused.
  EXPECT_FALSE(s.More(series, nullptr));
  const auto after = s.recorder.Await(2);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1].code, 0x10001);
}

TEST(SpeedTestE2E, BeforeInitASeriesIsRefusedAtOnce) {
  KernelHarness k;
  Recorder r;
  for (const char* name : {"Vanto_StartTestSpeedBatch", "Vanto_StartTestSpeedBatchExip"}) {
    auto start = k.Bind<decltype(Vanto_StartTestSpeedBatch)>(name);
    EXPECT_EQ(start(&r, kGame, kArea, u"s1", 0, &Recorder::Callback), 0) << name;
  }
  EXPECT_FALSE(k.Bind<decltype(Vanto_StopTestSpeedBatch)>("Vanto_StopTestSpeedBatch")(
      &r, 1, &Recorder::Callback));
  const auto calls = r.Await(3);
  ASSERT_EQ(calls.size(), 3u);
  for (const Recorder::Call& call : calls) {
    EXPECT_EQ(call.code, 0x10001);
    EXPECT_FALSE(call.record);
    EXPECT_EQ(call.thread, std::this_thread::get_id());
  }
}

}  // namespace
}  // namespace vanto::testing
