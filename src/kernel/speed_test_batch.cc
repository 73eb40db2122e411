/*
 * Runs node speed-test series one batch at a time on a dedicated worker thread. Start, Advance and
 * Stop change the series state in CNodeTestSpeedData and queue Jobs. Enqueue creates the thread on
 * first use, and WorkerLoop takes jobs in order, either confirming a stop or running RunBatch.
 * RunBatch fetches the service's figures, probes each node's address through the replaceable
 * Backend, folds the statistics into the nodes, records history and answers with a
 * VantoTestSpeedBatchResult. mutex_ guards the backend and the queue, and a batch rechecks whether
 * its series ended after each slow step.
 */
#include "kernel/speed_test_batch.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

#include "common/app_paths.h"
#include "common/debug_log.h"
#include "common/open_sdk_config.h"
#include "common/result_codes.h"
#include "common/text.h"
#include "common/thread_pool.h"
#include "data/game_data.h"
#include "kernel/msg_center.h"
#include "kernel/speed_test_results.h"
#include "kernel/speed_test_service.h"
#include "vanto/vanto_kernel.h"

namespace vanto {
namespace {

using DataCenter::BatchMove;
using DataCenter::CNodeTestSpeedData;
using DataCenter::NodeInfo;
using DataCenter::SeriesBatch;

constexpr const char* kLogSource = "kernel/GetCTestSpeed.cpp";

// Whole seconds since the system clock's epoch; used both for the history entry's time text and
// for the tested mark.
uint64_t NowSeconds() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

// The callback's record of |batch| before it is tested.
VantoTestSpeedBatchResult RecordOf(const SeriesBatch& batch) {
  VantoTestSpeedBatchResult record{};
  record.series = batch.series;
  record.batchIndex = batch.index;
  record.state = VANTO_TEST_SPEED_STOPPED;
  // The record holds at most VANTO_TEST_SPEED_BATCH_SIZE ids; any further ids of the batch are
  // left out of nodeIds and nodeCount.
  const std::size_t n = std::min<std::size_t>(batch.node_ids.size(), VANTO_TEST_SPEED_BATCH_SIZE);
  record.nodeCount = static_cast<uint32_t>(n);
  // Element by element: the record is packed, so no pointer into it is formed.
  for (std::size_t i = 0; i < n; ++i) record.nodeIds[i] = batch.node_ids[i];
  record.pageCount = batch.page_count;
  record.remaining = batch.remaining;
  // -1 means no service call was made; RunBatch overwrites it once it reaches the figures step.
  record.serviceCode = -1;
  return record;
}

void Raise(int event_id, int64_t parameter) {
  MsgCenter::CMsgCenter::Get().Notify(event_id, static_cast<int>(parameter));
}

// The series was stopped or replaced: what is left of its batches is dropped.
bool Ended(int32_t series) { return !CNodeTestSpeedData::Get().IsCurrent(series); }

// The history entry of a tested batch: per group the best delay as the node list shows
// it (the service's figure plus the client's), and the client's own best figure.
std::optional<TestSpeedResultEntry> HistoryEntry(const SeriesBatch& batch,
                                                 const std::vector<uint32_t>& answered_ids) {
  // A batch in which no node answered adds no history entry.
  if (answered_ids.empty()) return std::nullopt;
  TestSpeedResultEntry entry;
  entry.time = LocalTimeText(static_cast<int64_t>(NowSeconds()));
  entry.game_id = batch.server.game_id;
  entry.area_id = batch.server.area_id;
  entry.server_name = batch.server.server_name;
  auto keep_smaller = [](int64_t& field, int64_t value) {
    // A negative field counts as unset, so the first value is taken and afterwards only a smaller
    // one replaces it: -1, then 40, then 55 leaves 40.
    if (field < 0 || value < field) field = value;
  };
  for (const NodeInfo& node : DataCenter::CGameData::Get().FindNodes(answered_ids)) {
    // Both delays are widened to 64 bits before the sum: a service delay of 30 and a client delay
    // of 12 show as 42.
    const int64_t shown = int64_t{node.ServiceFor(batch.server).delay} + node.delay;
    switch (node.group) {
      case DataCenter::kNodeGroupOne:
        keep_smaller(entry.one, shown);
        break;
      case DataCenter::kNodeGroupTwo:
        keep_smaller(entry.two, shown);
        break;
      // Any group other than one and two counts toward the third field.
      default:
        keep_smaller(entry.three, shown);
        break;
    }
    // local takes the client's own delay alone, across every group.
    keep_smaller(entry.local, node.delay);
  }
  return entry;
}

}  // namespace

// Service figures come from CTestSpeedService, probe settings from the configured file under
// config/, and the probes themselves from net::RunSpeedTest.
CTestSpeedBatchManager::Backend CTestSpeedBatchManager::DefaultBackend() {
  Backend backend;
  backend.fetch_service_figures = [](const DataCenter::ServerKey& server) {
    return CTestSpeedService::Get().FetchAreaFigures(server);
  };
  backend.probe_settings = [] {
    const std::string file = COpenSDKConfig::Get().Value(ConfigKey::CONFIG_FILE_NAME_CONFIG);
    return net::LoadProbeSettings(AppPaths::Get().Under("config/" + file));
  };
  backend.run_probes = [](const std::vector<net::ProbeAddress>& addresses,
                          const net::ProbeOptions& options) {
    return net::RunSpeedTest(addresses, options);
  };
  return backend;
}

CTestSpeedBatchManager::CTestSpeedBatchManager() : backend_(DefaultBackend()) {}

void CTestSpeedBatchManager::SetBackend(Backend backend) {
  std::lock_guard<std::mutex> lock(mutex_);
  backend_ = std::move(backend);
}

CTestSpeedBatchManager::Backend CTestSpeedBatchManager::CurrentBackend() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returned by copy under the lock, so a batch keeps one backend even if SetBackend runs
  // meanwhile.
  return backend_;
}

int32_t CTestSpeedBatchManager::Start(const void* context, AsyncCallbackFn callback,
                                      uint32_t game_id, uint32_t area_id,
                                      const std::u16string& server_name, uint32_t options,
                                      DataCenter::NodeUse use) {
  // Every refusal calls back with null data and returns 0, the value Shutdown also reads as no
  // series.
  auto refuse = [&](int code) {
    if (callback != nullptr) callback(context, code, nullptr);
    return 0;
  };
  // Like every request, refused until Vanto_Init has started the kernel's workers.
  if (TSingleton<CTaskExecuter>::Instance().Pool().IsStopped()) {
    return refuse(kResultStartTaskFailed);
  }
  CNodeTestSpeedData& data = CNodeTestSpeedData::Get();
  // The series the user had open ends, whatever this one finds.
  data.StopCurrent();
  // 1, 2. The server's nodes, arranged for testing.
  std::optional<DataCenter::ServerNodeList> list =
      DataCenter::ArrangeSeriesNodes(game_id, area_id, server_name, use, options);
  // A server the catalogue cannot arrange and one with no nodes are refused the same way.
  if (!list || list->nodes.empty()) {
    VLOG(kLogSource, kLogError, "开始测速失败：节点列表为空(gameid: %d, areaid: %d)",
         static_cast<int>(game_id), static_cast<int>(area_id));
    return refuse(kResultNoNodeData);
  }
  // 3. The series and its first batch.
  DataCenter::SeriesSetup setup;
  setup.game_id = game_id;
  setup.area_id = area_id;
  setup.server_name = server_name;
  setup.server = std::move(list->server);
  setup.use = use;
  setup.options = options;
  setup.nodes = std::move(list->nodes);
  const std::size_t node_count = setup.nodes.size();
  // data.Start opens the series and returns its first batch, which carries the new series number.
  SeriesBatch batch = data.Start(std::move(setup));
  const int32_t series = batch.series;
  // 4. The test thread takes it from here.
  if (!Enqueue(Job{false, std::move(batch), context, callback})) {
    // Without a thread to test it, the series just opened is stopped again so that it does not
    // stay current.
    data.Stop(series);
    return refuse(kResultStartTaskFailed);
  }
  VLOG(kLogSource, kLogInfo, "开始测速(gameid: %d, areaid: %d, series: %d, nodes: %zu)",
       static_cast<int>(game_id), static_cast<int>(area_id), static_cast<int>(series), node_count);
  return series;
}

bool CTestSpeedBatchManager::Advance(const void* context, int32_t series,
                                     const std::u16string& filter, BatchMove move,
                                     AsyncCallbackFn callback) {
  auto refuse = [&](int code) {
    if (callback != nullptr) callback(context, code, nullptr);
    return false;
  };
  std::optional<SeriesBatch> batch = CNodeTestSpeedData::Get().Advance(series, filter, move);
  // A missing batch is refused as a failed task and an empty one as having no nodes; neither is
  // queued.
  if (!batch) return refuse(kResultStartTaskFailed);
  if (batch->node_ids.empty()) return refuse(kResultNoNodeData);
  if (!Enqueue(Job{false, std::move(*batch), context, callback})) {
    return refuse(kResultStartTaskFailed);
  }
  return true;
}

bool CTestSpeedBatchManager::Stop(const void* context, int32_t series, AsyncCallbackFn callback) {
  // Only a series that the data layer agrees to stop gets a stop job; otherwise the callback hears
  // the failure at once.
  if (!CNodeTestSpeedData::Get().Stop(series)) {
    if (callback != nullptr) callback(context, kResultStartTaskFailed, nullptr);
    return false;
  }
  VLOG(kLogSource, kLogInfo, "停止测速(series: %d)", static_cast<int>(series));
  Job job;
  job.stop = true;
  job.batch.series = series;
  job.context = context;
  job.callback = callback;
  // A series exists only once a job was queued, so the thread is there; should it not
  // be, the stop has still taken effect.
  if (!Enqueue(std::move(job)) && callback != nullptr) callback(context, kResultOk, nullptr);
  return true;
}

void CTestSpeedBatchManager::Shutdown() {
  // The series is read before StopCurrent so the log names the one that ended; no callback is made
  // and the worker is not joined here.
  const int32_t series = CNodeTestSpeedData::Get().CurrentSeries();
  CNodeTestSpeedData::Get().StopCurrent();
  if (series != 0) VLOG(kLogSource, kLogInfo, "停止测速(series: %d)", static_cast<int>(series));
}

bool CTestSpeedBatchManager::Enqueue(Job job) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The thread is created by the first job and then loops for good; a creation failure is logged
  // and returned instead of thrown.
  if (!worker_.joinable()) {
    try {
      worker_ = std::thread([this] { WorkerLoop(); });
    } catch (const std::exception& e) {
      VLOG(kLogSource, kLogError, "创建测速线程失败：%s", e.what());
      return false;
    }
  }
  jobs_.push_back(std::move(job));
  queued_.notify_one();
  return true;
}

void CTestSpeedBatchManager::WorkerLoop() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The predicate guards against spurious wake-ups; jobs come out in queue order, so a stop
      // job answers only after the batches queued before it.
      queued_.wait(lock, [&] { return !jobs_.empty(); });
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    if (job.stop) {
      // A stop job's callback only confirms: the stop itself took effect in Stop before the job
      // was queued.
      Completion done(job.context, job.callback);
      try {
        done(kResultOk);
      } catch (...) {
        // A callback that throws is the caller's fault; the thread goes on.
      }
      continue;
    }
    RunBatch(job);
  }
}

void CTestSpeedBatchManager::RunBatch(const Job& job) {
  const SeriesBatch& batch = job.batch;
  const int32_t series = batch.series;
  Completion done(job.context, job.callback);
  VantoTestSpeedBatchResult record = RecordOf(batch);
  // started records whether BATCH_STARTED was raised, so that BATCH_FINISHED is raised only to
  // pair with it.
  bool started = false;
  auto finish = [&](int code, uint32_t state) {
    record.state = state;
    try {
      if (started) Raise(VANTO_EVENT_SPEED_TEST_BATCH_FINISHED, series);
      done(code, &record);
    } catch (...) {
      // A receiver or callback that throws is the caller's fault; the thread goes on.
    }
  };

  try {
    // The series may have been stopped or replaced while the job waited in the queue.
    if (Ended(series)) return finish(kResultStartTaskFailed, VANTO_TEST_SPEED_STOPPED);
    const Backend backend = CurrentBackend();
    started = true;
    Raise(VANTO_EVENT_SPEED_TEST_BATCH_STARTED, series);
    for (uint32_t id : batch.node_ids) Raise(VANTO_EVENT_SPEED_TEST_NODE_TESTING, id);

    // 1. The service's figures, once per series (again while they could not be had).
    if (figures_series_ == series) {
      record.serviceCode = kResultOk;
    } else {
      record.serviceCode = backend.fetch_service_figures(batch.server);
      if (record.serviceCode == kResultOk) {
        figures_series_ = series;
        Raise(VANTO_EVENT_SPEED_TEST_SERVICE_UPDATED, series);
      }
    }
    if (Ended(series)) return finish(kResultStartTaskFailed, VANTO_TEST_SPEED_STOPPED);

    // 2. The probes, one target per address.
    const std::vector<NodeInfo> nodes = DataCenter::CGameData::Get().FindNodes(batch.node_ids);
    // With the default backend the settings file is read again for every batch.
    const net::ProbeSettings settings = backend.probe_settings();
    const std::vector<std::uint16_t> ports = net::CandidatePorts(settings);
    std::vector<net::ProbeAddress> addresses;
    addresses.reserve(nodes.size());
    for (const NodeInfo& node : nodes) addresses.push_back({Utf16ToUtf8(node.ip), ports});
    net::ProbeOptions options;
    // Fast probing is on when either the settings or the series' options ask for it.
    options.fast = settings.fast || (batch.options & kSeriesFastProbes) != 0;
    const net::SpeedTestResult result = backend.run_probes(addresses, options);
    if (Ended(series)) return finish(kResultStartTaskFailed, VANTO_TEST_SPEED_STOPPED);
    // Only a failed send ends the batch here; other result codes still go on to fold whatever
    // statistics came back.
    if (result.code == kResultStartTaskFailed) {
      VLOG(kLogSource, kLogError, "测速失败：无法发送探测包(series: %d)", static_cast<int>(series));
      return finish(kResultStartTaskFailed, VANTO_TEST_SPEED_STOPPED);
    }

    // 3. Each node takes the run of its address, node by node under the node map's lock.
    std::unordered_map<std::string, const net::SpeedStat*> by_ip;
    // emplace keeps the first stat for each ip, so nodes sharing an address all take that one run.
    for (const net::SpeedStat& stat : result.stats) by_ip.emplace(stat.ip, &stat);
    std::vector<uint32_t> measured_ids;
    std::vector<uint32_t> answered_ids;
    CTestSpeedService& service = CTestSpeedService::Get();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      // addresses[i] was built from nodes[i], so the same index links a node to its address.
      auto it = by_ip.find(addresses[i].ip);
      // A node whose address was not probed or had no packet sent is neither measured nor
      // reported.
      if (it == by_ip.end() || it->second->sent == 0) continue;
      if (!service.FoldRunStatistics(nodes[i].id, *it->second)) continue;
      measured_ids.push_back(nodes[i].id);
      // answered is a subset of measured: five nodes with probes sent and folded, three of them
      // with replies, gives measured 5 and answered 3.
      if (it->second->answered > 0) answered_ids.push_back(nodes[i].id);
      Raise(VANTO_EVENT_SPEED_TEST_NODE_MEASURED, nodes[i].id);
    }
    record.measured = static_cast<uint32_t>(measured_ids.size());
    record.answered = static_cast<uint32_t>(answered_ids.size());
    CNodeTestSpeedData::Get().MarkTested(series, batch.server, measured_ids, NowSeconds());
    if (std::optional<TestSpeedResultEntry> entry = HistoryEntry(batch, answered_ids)) {
      CTestSpeedResultData::Get().Add(std::move(*entry));
    }
    VLOG(kLogSource, kLogDetail, "测速完成(series: %d, batch: %u, nodes: %u, answered: %u)",
         static_cast<int>(series), record.batchIndex, record.measured, record.answered);
    finish(kResultOk, VANTO_TEST_SPEED_TESTED);
  } catch (const std::exception& e) {
    VLOG(kLogSource, kLogError, "测速异常：%s", e.what());
    // Any exception, including one from the backend, ends the batch as stopped; finish swallows
    // further throws so the worker loop survives.
    finish(kResultStartTaskFailed, VANTO_TEST_SPEED_STOPPED);
  } catch (...) {
    VLOG(kLogSource, kLogError, "测速异常：未知异常");
    finish(kResultStartTaskFailed, VANTO_TEST_SPEED_STOPPED);
  }
}

}  // namespace vanto
