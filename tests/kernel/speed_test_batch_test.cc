// Test series through the exports, with the service and the probes replaced: the events
// of a batch and their order, what the callbacks carry, the pages Next and More test,
// numbers that are refused, a stop or a shut-down while probes run, the service's
// figures asked once per series, and a node's test data.
#include "kernel/speed_test_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/app_paths.h"
#include "common/result_codes.h"
#include "common/text.h"
#include "common/thread_pool.h"
#include "data/game_data.h"
#include "data/node_test_speed_data.h"
#include "kernel/msg_center.h"
#include "kernel/speed_test_results.h"
#include "kernel/speed_test_service.h"
#include "support/temp_dir.h"
#include "vanto/vanto_kernel.h"

namespace vanto {
namespace {

using namespace std::chrono_literals;
using DataCenter::CGameData;
using DataCenter::NodeInfo;
using DataCenter::ServerKey;

constexpr int kGame = 71;
constexpr int kArea = 7100;
const ServerKey kServer{kGame, kArea, u"s1"};

std::u16string Num(uint32_t value) { return Utf8ToUtf16(std::to_string(value)); }

// What the receivers got, in order.
struct EventLog {
  std::mutex mutex;
  std::vector<std::pair<int, int>> events;

  static void Receive(void* user_data, int event_id, int parameter) {
    auto* self = static_cast<EventLog*>(user_data);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->events.emplace_back(event_id, parameter);
  }
  std::vector<std::pair<int, int>> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::pair<int, int>> out;
    out.swap(events);
    return out;
  }
};

// One callback: its code, a copy of its record, its thread, and the events raised
// before it.
struct Call {
  int code = -1;
  std::optional<VantoTestSpeedBatchResult> record;
  std::thread::id thread;
};

struct Callbacks {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Call> calls;

  static void Callback(const void* context, int code, const void* data) {
    auto* self = static_cast<Callbacks*>(const_cast<void*>(context));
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
    changed.wait_for(lock, 20s, [&] { return calls.size() >= n; });
    return calls;
  }
};

// The replaced service and probes. Address 10.1.0.<id> answers in 2 x id ms, except
// the ids in |silent|; a gate can hold a probe run until the test opens it.
struct FakeBackend {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<net::ProbeAddress>> runs;
  std::vector<bool> fast_runs;
  int fetches = 0;
  std::vector<int> fetch_codes;  // answers of the fetches in order; 0 after them
  std::set<std::string> silent;
  bool settings_fast = false;
  bool hold = false;     // the next runs wait at the gate
  bool waiting = false;  // a run is waiting at the gate
  bool released = false;

  CTestSpeedBatchManager::Backend Make() {
    CTestSpeedBatchManager::Backend backend;
    backend.fetch_service_figures = [this](const ServerKey& server) {
      int code = 0;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (static_cast<std::size_t>(fetches) < fetch_codes.size()) code = fetch_codes[fetches];
        ++fetches;
      }
      if (code == 0) StoreServiceFigures(server, {{u"M-1", 100, 3}});
      return code;
    };
    backend.probe_settings = [this] {
      net::ProbeSettings settings;
      settings.test_speed_ports = {7};
      std::lock_guard<std::mutex> lock(mutex);
      settings.fast = settings_fast;
      return settings;
    };
    backend.run_probes = [this](const std::vector<net::ProbeAddress>& addresses,
                                const net::ProbeOptions& options) {
      std::unique_lock<std::mutex> lock(mutex);
      runs.push_back(addresses);
      fast_runs.push_back(options.fast);
      if (hold) {
        waiting = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        waiting = false;
      }
      net::SpeedTestResult result;
      std::set<std::string> seen;
      for (const net::ProbeAddress& address : addresses) {
        if (!seen.insert(address.ip).second) continue;
        net::SpeedStat stat;
        stat.ip = address.ip;
        stat.sent = 10;
        if (silent.count(address.ip) == 0) {
          const int id = std::stoi(address.ip.substr(address.ip.rfind('.') + 1));
          stat.answered = 10;
          stat.avg_ms = stat.min_ms = stat.max_ms = 2 * id;
          stat.loss = 0;
          stat.jitter = 1;
        }
        result.stats.push_back(stat);
      }
      return result;
    };
    return backend;
  }
  bool AwaitWaiting() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, 20s, [&] { return waiting; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
  std::size_t RunCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return runs.size();
  }
};

// Game 71, area 7100, server s1 listing nodes 1..|count| (address 10.1.0.<id>, machine
// "M-1" for nodes 1 and 2, "M-<id>" otherwise; node i named "HK-i" when |hk|(i)), tested
// in id order.
struct BatchFixture {
  testing::TempDir dir;
  EventLog events;
  Callbacks callbacks;
  FakeBackend backend;

  explicit BatchFixture(uint32_t count, const std::function<bool(uint32_t)>& hk = {},
                        bool start_pool = true) {
    AppPaths::Get().SetBaseDirectory(dir.path());
    if (start_pool) TSingleton<CTaskExecuter>::Instance().Pool().Start();
    std::vector<uint32_t> ids;
    std::vector<NodeInfo> nodes;
    for (uint32_t id = 1; id <= count; ++id) {
      ids.push_back(id);
      NodeInfo node;
      node.id = id;
      node.source = DataCenter::kNodeSourceNormal;
      node.group = (id - 1) / 4;  // groups of four, in id order
      node.name = ((hk && hk(id)) ? u"HK-" : u"JP-") + Num(id);
      node.ip = u"10.1.0." + Num(id);
      node.machine_id = id <= 2 ? u"M-1" : u"M-" + Num(id);
      node.num = id;  // the pre-test order is the id order
      nodes.push_back(node);
    }
    DataCenter::GameInfo game;
    game.id = kGame;
    game.areas =
        DataCenter::BuildAreas({{kArea, u"电信|s1", DataCenter::kAvailableNormal, 0, u"", ids}});
    CGameData::Get().StoreDetail(std::move(game));
    CGameData::Get().InsertNodes(nodes);
    CTestSpeedBatchManager::Get().SetBackend(backend.Make());
    MsgCenter::CMsgCenter::Get().Register(1, &events, &EventLog::Receive);
  }
  // Every test waits for the callbacks of its batches: the backend is gone after this.
  ~BatchFixture() { MsgCenter::CMsgCenter::Get().UnRegister(1); }

  int Start(unsigned options = 0, const char16_t* server = u"s1") {
    return Vanto_StartTestSpeedBatch(&callbacks, kGame, kArea, server, options,
                                     &Callbacks::Callback);
  }
  bool Next(int series, const char16_t* filter = nullptr) {
    return Vanto_NextTestSpeedBatch(&callbacks, series, filter, &Callbacks::Callback);
  }
  bool More(int series, const char16_t* filter = nullptr) {
    return Vanto_MoreTestSpeedBatch(&callbacks, series, filter, &Callbacks::Callback);
  }
  bool Stop(int series) {
    return Vanto_StopTestSpeedBatch(&callbacks, series, &Callbacks::Callback);
  }
};

std::vector<uint32_t> IdsOf(const VantoTestSpeedBatchResult& record) {
  return std::vector<uint32_t>(record.nodeIds, record.nodeIds + record.nodeCount);
}

std::vector<uint32_t> Range(uint32_t first, uint32_t last) {
  std::vector<uint32_t> ids;
  for (uint32_t id = first; id <= last; ++id) ids.push_back(id);
  return ids;
}

using Events = std::vector<std::pair<int, int>>;

// The events of one batch tested to the end.
Events BatchEvents(int series, const std::vector<uint32_t>& testing,
                   const std::vector<uint32_t>& measured, bool service) {
  Events events{{VANTO_EVENT_SPEED_TEST_BATCH_STARTED, series}};
  for (uint32_t id : testing) {
    events.emplace_back(VANTO_EVENT_SPEED_TEST_NODE_TESTING, static_cast<int>(id));
  }
  if (service) events.emplace_back(VANTO_EVENT_SPEED_TEST_SERVICE_UPDATED, series);
  for (uint32_t id : measured) {
    events.emplace_back(VANTO_EVENT_SPEED_TEST_NODE_MEASURED, static_cast<int>(id));
  }
  events.emplace_back(VANTO_EVENT_SPEED_TEST_BATCH_FINISHED, series);
  return events;
}

TEST(SpeedTestBatch, ABatchRaisesItsEventsInOrderAndFoldsEveryNode) {
  BatchFixture f(12);
  f.backend.silent = {"10.1.0.4"};
  const int series = f.Start();
  ASSERT_GT(series, 0);
  const std::vector<Call> calls = f.callbacks.Await(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].code, 0);
  EXPECT_NE(calls[0].thread, std::this_thread::get_id());
  ASSERT_TRUE(calls[0].record);
  const VantoTestSpeedBatchResult& record = *calls[0].record;
  EXPECT_EQ(record.series, series);
  EXPECT_EQ(record.batchIndex, 0u);
  EXPECT_EQ(record.state, static_cast<uint32_t>(VANTO_TEST_SPEED_TESTED));
  EXPECT_EQ(IdsOf(record), Range(1, 10));
  EXPECT_EQ(record.measured, 10u);
  EXPECT_EQ(record.answered, 9u);
  EXPECT_EQ(record.pageCount, 10u);
  EXPECT_EQ(record.remaining, 2u);
  EXPECT_EQ(record.serviceCode, 0);
  // The events came before the callback, in order.
  EXPECT_EQ(f.events.Take(), BatchEvents(series, Range(1, 10), Range(1, 10), true));

  // The probes went to the batch's addresses on the configured port.
  ASSERT_EQ(f.backend.RunCount(), 1u);
  ASSERT_EQ(f.backend.runs[0].size(), 10u);
  EXPECT_EQ(f.backend.runs[0][2].ip, "10.1.0.3");
  EXPECT_EQ(f.backend.runs[0][2].ports, (std::vector<std::uint16_t>{7}));
  EXPECT_FALSE(f.backend.fast_runs[0]);

  // What the UI reads now: the node's own figures plus the service's (machine M-1).
  NodeData node{};
  ASSERT_TRUE(Vanto_GetNodeData(kGame, kArea, u"s1", 2, &node));
  EXPECT_EQ(node.delay, 104u);  // 100 + 2 x 2
  EXPECT_EQ(node.loss, 3u);
  ASSERT_TRUE(Vanto_GetNodeData(kGame, kArea, u"s1", 3, &node));
  EXPECT_EQ(node.delay, 506u);  // no service figure for M-3: 500 stands in
  const std::optional<NodeInfo> lost = CGameData::Get().FindNode(4);
  EXPECT_EQ(lost->loss, 100u);
  EXPECT_EQ(lost->samples.lost(), 1u);
  EXPECT_EQ(CGameData::Get().FindNode(11)->samples.size(), 0u);  // not in the batch

  // The latest series of the server tested these; the history has the batch's bests.
  EXPECT_EQ(DataCenter::CNodeTestSpeedData::Get().TestedNodes(kServer), Range(1, 10));
  const std::vector<TestSpeedResultEntry> history = CTestSpeedResultData::Get().Entries();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].one, 102);    // group 0: nodes 1 to 4 (4 silent) -> node 1
  EXPECT_EQ(history[0].two, 510);    // group 1: nodes 5 to 8 -> node 5
  EXPECT_EQ(history[0].three, 518);  // group 2: nodes 9 and 10 -> node 9
  EXPECT_EQ(history[0].local, 2);
  EXPECT_EQ(history[0].server_name, u"s1");
  EXPECT_EQ(history[0].time.size(), 19u);
}

TEST(SpeedTestBatch, NextWithAFilterMatching25NodesTestsBatchesOf10And10And5) {
  // 40 nodes; 25 are "HK-..." (every id but multiples of 3 up to 37).
  BatchFixture f(40, [](uint32_t id) { return id % 3 != 0 && id <= 37; });
  std::vector<uint32_t> hk;
  for (uint32_t id = 1; id <= 40; ++id) {
    if (id % 3 != 0 && id <= 37) hk.push_back(id);
  }
  ASSERT_EQ(hk.size(), 25u);
  const int series = f.Start();
  ASSERT_GT(series, 0);
  ASSERT_EQ(f.callbacks.Await(1).size(), 1u);

  std::vector<uint32_t> tested;
  std::vector<uint32_t> sizes;
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(f.Next(series, u"hk"));
    const std::vector<Call> calls = f.callbacks.Await(i + 2);
    ASSERT_EQ(calls.size(), i + 2);
    ASSERT_EQ(calls.back().code, 0);
    const VantoTestSpeedBatchResult& record = *calls.back().record;
    EXPECT_EQ(record.batchIndex, i + 1);
    EXPECT_EQ(record.pageCount, record.nodeCount);  // Next replaces the page
    sizes.push_back(record.nodeCount);
    const std::vector<uint32_t> ids = IdsOf(record);
    tested.insert(tested.end(), ids.begin(), ids.end());
  }
  EXPECT_EQ(sizes, (std::vector<uint32_t>{10, 10, 5}));
  EXPECT_EQ(tested, hk);

  // Nothing further matches: refused at once, on this thread, with 0x10028.
  EXPECT_FALSE(f.Next(series, u"HK"));
  std::vector<Call> calls = f.callbacks.Await(5);
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[4].code, kResultNoNodeData);
  EXPECT_FALSE(calls[4].record);
  EXPECT_EQ(calls[4].thread, std::this_thread::get_id());

  // More without a filter starts over and adds to the page.
  ASSERT_TRUE(f.More(series));
  ASSERT_TRUE(f.More(series, u""));
  calls = f.callbacks.Await(7);
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(IdsOf(*calls[5].record), Range(1, 10));
  EXPECT_EQ(IdsOf(*calls[6].record), Range(11, 20));
  EXPECT_EQ(calls[6].record->pageCount, 20u);
  EXPECT_EQ(calls[6].record->remaining, 20u);

  // The service was asked once for the whole series.
  EXPECT_EQ(f.backend.fetches, 1);
  EXPECT_EQ(f.backend.RunCount(), 6u);
}

TEST(SpeedTestBatch, NumbersOfEndedSeriesAreRefused) {
  BatchFixture f(15);
  f.backend.hold = true;
  const int first = f.Start();
  ASSERT_GT(first, 0);
  ASSERT_TRUE(f.backend.AwaitWaiting());

  // A newer series replaces the first while its probes run.
  const int second = f.Start(0, nullptr);  // the first server: s1
  ASSERT_EQ(second, first + 1);
  for (int stale : {first, 0, -1, second + 1}) {
    EXPECT_FALSE(f.Next(stale));
    EXPECT_FALSE(f.More(stale, u"JP"));
    EXPECT_FALSE(f.Stop(stale));
  }
  std::vector<Call> calls = f.callbacks.Await(12);
  ASSERT_EQ(calls.size(), 12u);
  for (const Call& call : calls) {
    EXPECT_EQ(call.code, kResultStartTaskFailed);
    EXPECT_FALSE(call.record);
    EXPECT_EQ(call.thread, std::this_thread::get_id());
  }

  f.backend.Release();
  calls = f.callbacks.Await(14);
  ASSERT_EQ(calls.size(), 14u);
  // The first series' batch was stopped: nothing of its run was folded in.
  EXPECT_EQ(calls[12].code, kResultStartTaskFailed);
  EXPECT_EQ(calls[12].record->series, first);
  EXPECT_EQ(calls[12].record->state, static_cast<uint32_t>(VANTO_TEST_SPEED_STOPPED));
  EXPECT_EQ(calls[12].record->measured, 0u);
  // The second series was tested from the start, and asked the service itself.
  EXPECT_EQ(calls[13].code, 0);
  EXPECT_EQ(calls[13].record->series, second);
  EXPECT_EQ(calls[13].record->measured, 10u);
  EXPECT_EQ(calls[13].record->serviceCode, 0);
  EXPECT_EQ(f.backend.fetches, 2);
  Events expected{{VANTO_EVENT_SPEED_TEST_BATCH_STARTED, first}};
  for (uint32_t id : Range(1, 10)) {
    expected.emplace_back(VANTO_EVENT_SPEED_TEST_NODE_TESTING, static_cast<int>(id));
  }
  expected.emplace_back(VANTO_EVENT_SPEED_TEST_SERVICE_UPDATED, first);
  expected.emplace_back(VANTO_EVENT_SPEED_TEST_BATCH_FINISHED, first);
  const Events second_events = BatchEvents(second, Range(1, 10), Range(1, 10), true);
  expected.insert(expected.end(), second_events.begin(), second_events.end());
  EXPECT_EQ(f.events.Take(), expected);
  ASSERT_TRUE(f.Next(second));
  calls = f.callbacks.Await(15);  // the backend must outlive the batch
  ASSERT_EQ(calls.size(), 15u);
  EXPECT_EQ(calls[14].code, 0);
}

TEST(SpeedTestBatch, AStopWhileProbesRunEndsTheSeriesWithoutFoldingAnything) {
  BatchFixture f(25);
  f.backend.hold = true;
  const int series = f.Start();
  ASSERT_GT(series, 0);
  ASSERT_TRUE(f.backend.AwaitWaiting());
  ASSERT_TRUE(f.More(series));  // queued behind the running batch

  ASSERT_TRUE(f.Stop(series));
  EXPECT_FALSE(f.Next(series));  // refused at once
  EXPECT_FALSE(f.Stop(series));
  f.backend.Release();

  const std::vector<Call> calls = f.callbacks.Await(5);
  ASSERT_EQ(calls.size(), 5u);
  // The two refusals first (on this thread), then the batches in order, then the stop.
  EXPECT_EQ(calls[0].code, kResultStartTaskFailed);
  EXPECT_EQ(calls[1].code, kResultStartTaskFailed);
  EXPECT_EQ(calls[2].code, kResultStartTaskFailed);
  EXPECT_EQ(calls[2].record->batchIndex, 0u);
  EXPECT_EQ(calls[2].record->state, static_cast<uint32_t>(VANTO_TEST_SPEED_STOPPED));
  EXPECT_EQ(calls[2].record->serviceCode, 0);
  EXPECT_EQ(calls[3].code, kResultStartTaskFailed);
  EXPECT_EQ(calls[3].record->batchIndex, 1u);
  EXPECT_EQ(calls[3].record->serviceCode, -1);  // never began
  EXPECT_EQ(calls[4].code, 0);
  EXPECT_FALSE(calls[4].record);
  EXPECT_NE(calls[4].thread, std::this_thread::get_id());

  // Only the running batch raised events, and no node was measured.
  Events expected = BatchEvents(series, Range(1, 10), {}, true);
  EXPECT_EQ(f.events.Take(), expected);
  EXPECT_EQ(f.backend.RunCount(), 1u);
  for (uint32_t id : Range(1, 25)) {
    EXPECT_EQ(CGameData::Get().FindNode(id)->samples.size(), 0u) << id;
  }
  EXPECT_TRUE(DataCenter::CNodeTestSpeedData::Get().TestedNodes(kServer).empty());
}

TEST(SpeedTestBatch, ShutDownEndsTheRunningSeriesWithoutWaitingForIt) {
  BatchFixture f(12);
  f.backend.hold = true;
  const int series = f.Start();
  ASSERT_GT(series, 0);
  ASSERT_TRUE(f.backend.AwaitWaiting());
  ASSERT_TRUE(f.More(series));
  // Returns while the probe run is still held.
  CTestSpeedBatchManager::Get().Shutdown();
  EXPECT_EQ(f.callbacks.Await(0).size(), 0u);
  EXPECT_FALSE(f.Next(series));
  f.backend.Release();
  const std::vector<Call> calls = f.callbacks.Await(3);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].record->state, static_cast<uint32_t>(VANTO_TEST_SPEED_STOPPED));
  EXPECT_EQ(calls[2].record->state, static_cast<uint32_t>(VANTO_TEST_SPEED_STOPPED));

  // The kernel's workers go on after shut-down, and so can a new series.
  f.backend.hold = false;
  const int next = f.Start();
  EXPECT_EQ(next, series + 1);
  const std::vector<Call> after = f.callbacks.Await(4);
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[3].code, 0);
}

TEST(SpeedTestBatch, AFailedServiceQueryIsRetriedByTheNextBatch) {
  BatchFixture f(30);
  f.backend.fetch_codes = {kResultSpeedIpFailed};
  const int series = f.Start();
  ASSERT_GT(series, 0);
  ASSERT_EQ(f.callbacks.Await(1).size(), 1u);
  ASSERT_TRUE(f.Next(series));
  ASSERT_TRUE(f.Next(series));
  const std::vector<Call> calls = f.callbacks.Await(3);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].code, 0);  // the batch itself was tested
  EXPECT_EQ(calls[0].record->serviceCode, kResultSpeedIpFailed);
  EXPECT_EQ(calls[1].record->serviceCode, 0);
  EXPECT_EQ(calls[2].record->serviceCode, 0);
  EXPECT_EQ(f.backend.fetches, 2);
  const Events events = f.events.Take();
  Events expected = BatchEvents(series, Range(1, 10), Range(1, 10), false);
  for (const Events& more : {BatchEvents(series, Range(11, 20), Range(11, 20), true),
                             BatchEvents(series, Range(21, 30), Range(21, 30), false)}) {
    expected.insert(expected.end(), more.begin(), more.end());
  }
  EXPECT_EQ(events, expected);
}

TEST(SpeedTestBatch, NodesSharingAnAddressTakeItsRunAndTheFastFlagIsPassedOn) {
  BatchFixture f(4);
  CGameData::Get().UpdateNode(2, [](NodeInfo& node) { node.ip = u"10.1.0.1"; });
  const int series = f.Start(VANTO_TEST_SPEED_FAST);
  ASSERT_GT(series, 0);
  const std::vector<Call> calls = f.callbacks.Await(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].record->measured, 4u);
  EXPECT_EQ(CGameData::Get().FindNode(2)->delay, 2u);  // the run of 10.1.0.1
  EXPECT_EQ(CGameData::Get().FindNode(1)->delay, 2u);
  ASSERT_EQ(f.backend.RunCount(), 1u);
  EXPECT_TRUE(f.backend.fast_runs[0]);

  // The configuration's flag alone also makes the probes fast.
  f.backend.settings_fast = true;
  ASSERT_GT(f.Start(), 0);
  ASSERT_EQ(f.callbacks.Await(2).size(), 2u);
  EXPECT_TRUE(f.backend.fast_runs[1]);
}

TEST(SpeedTestBatch, AServerWithoutNodesStartsNoSeries) {
  BatchFixture f(3);
  const int running = f.Start();
  ASSERT_GT(running, 0);
  ASSERT_EQ(f.callbacks.Await(1).size(), 1u);
  struct Case {
    int game;
    const char16_t* server;
    bool exclusive;
  };
  for (const Case& c :
       {Case{kGame, u"s9", false}, Case{kGame + 1, u"s1", false}, Case{kGame, u"s1", true}}) {
    const int series = c.exclusive
                           ? Vanto_StartTestSpeedBatchExip(&f.callbacks, c.game, kArea, c.server, 0,
                                                           &Callbacks::Callback)
                           : Vanto_StartTestSpeedBatch(&f.callbacks, c.game, kArea, c.server, 0,
                                                       &Callbacks::Callback);
    EXPECT_EQ(series, 0);
  }
  const std::vector<Call> calls = f.callbacks.Await(4);
  ASSERT_EQ(calls.size(), 4u);
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(calls[i].code, kResultNoNodeData);
    EXPECT_FALSE(calls[i].record);
    EXPECT_EQ(calls[i].thread, std::this_thread::get_id());
  }
  // Opening another server ended the series before, even though nothing started.
  EXPECT_FALSE(f.Next(running));
  // A null callback is allowed.
  EXPECT_EQ(Vanto_StartTestSpeedBatch(nullptr, kGame, kArea, u"s9", 0, nullptr), 0);
}

TEST(SpeedTestBatch, BeforeTheKernelIsStartedASeriesIsRefused) {
  BatchFixture f(3, {}, /*start_pool=*/false);
  EXPECT_EQ(f.Start(), 0);
  const std::vector<Call> calls = f.callbacks.Await(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].code, kResultStartTaskFailed);
  EXPECT_FALSE(calls[0].record);
  EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
  EXPECT_EQ(f.backend.RunCount(), 0u);
}

TEST(SpeedTestBatch, ANodesTestDataHasItsFiguresAndItsSamplesNewestFirst) {
  BatchFixture f(3);
  CGameData::Get().UpdateNode(1, [](NodeInfo& node) {
    node.AddProbeResult(50);
    node.AddProbeResult(DataCenter::NodeSamples::kLost);
  });
  VantoTestSpeedHeader header{};
  unsigned count = 0;
  ASSERT_TRUE(Vanto_GetTestSpeedData_V2(kGame, kArea, u"s1", 1, &header, nullptr, &count));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(header.testTime, 0u);  // not tested by a series yet
  EXPECT_EQ(header.flags, static_cast<uint32_t>(VANTO_TEST_SPEED_CLIENT_MEASURED));

  ASSERT_GT(f.Start(), 0);
  ASSERT_EQ(f.callbacks.Await(1).size(), 1u);
  ASSERT_TRUE(Vanto_GetTestSpeedData_V2(kGame, kArea, nullptr, 1, &header, nullptr, &count));
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(header.nodeId, 1u);
  EXPECT_EQ(header.flags, static_cast<uint32_t>(VANTO_TEST_SPEED_SERVICE_MEASURED |
                                                VANTO_TEST_SPEED_CLIENT_MEASURED));
  EXPECT_EQ(header.clientDelay, 2u);
  EXPECT_EQ(header.clientLoss, 0u);
  EXPECT_EQ(header.clientJitter, 1u);
  EXPECT_EQ(header.serviceDelay, 100u);
  EXPECT_EQ(header.serviceLoss, 3u);
  EXPECT_EQ(header.delay, 102u);
  EXPECT_EQ(header.loss, 3u);
  EXPECT_EQ(header.sampleCount, 3u);
  EXPECT_EQ(header.lostCount, 1u);
  EXPECT_EQ(header.minSample, 2u);
  EXPECT_EQ(header.maxSample, 50u);
  EXPECT_GT(header.testTime, 1600000000u);

  uint32_t samples[3] = {7, 7, 7};
  count = 3;
  ASSERT_TRUE(Vanto_GetTestSpeedData_V2(kGame, kArea, u"s1", 1, &header, samples, &count));
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(std::vector<uint32_t>(samples, samples + 3), (std::vector<uint32_t>{2, 1000, 50}));
  count = 1;  // room for the newest only
  samples[1] = 7;
  ASSERT_TRUE(Vanto_GetTestSpeedData_V2(kGame, kArea, u"s1", 1, &header, samples, &count));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(samples[0], 2u);
  EXPECT_EQ(samples[1], 7u);

  // Another server of the game: the service's figures for it are not held.
  ASSERT_TRUE(Vanto_GetTestSpeedData_V2(kGame, kArea, u"s2", 1, &header, nullptr, &count));
  EXPECT_EQ(header.serviceDelay, 500u);
  EXPECT_EQ(header.flags, static_cast<uint32_t>(VANTO_TEST_SPEED_CLIENT_MEASURED));

  // A server the catalogue does not know: the node's data all the same.
  ASSERT_TRUE(Vanto_GetTestSpeedData_V2(kGame, kArea, u"s9", 3, &header, samples, &count));
  EXPECT_EQ(count, 1u);  // tested by the series
  count = 5;
  header.nodeId = 77;
  EXPECT_FALSE(Vanto_GetTestSpeedData_V2(kGame, kArea, u"s1", 99, &header, samples, &count));
  EXPECT_EQ(header.nodeId, 77u);
  EXPECT_EQ(count, 5u);
  EXPECT_FALSE(Vanto_GetTestSpeedData_V2(kGame, kArea, u"s1", 1, nullptr, samples, &count));
  EXPECT_FALSE(Vanto_GetTestSpeedData_V2(kGame, kArea, u"s1", 1, &header, samples, nullptr));
}

}  // namespace
}  // namespace vanto
