// Speed-test exports: the series requests go to the batch manager; the test data of a
// node is copied from the node map outside its lock.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "common/text.h"
#include "data/game_data.h"
#include "data/node_lists.h"
#include "data/node_records.h"
#include "data/node_test_speed_data.h"
#include "kernel/api/conventions.h"
#include "kernel/speed_test_batch.h"
#include "vanto/vanto_kernel.h"

using vanto::CopyArg;
using vanto::CTestSpeedBatchManager;
using vanto::api::Guard;
using vanto::DataCenter::BatchMove;
using vanto::DataCenter::NodeInfo;
using vanto::DataCenter::NodeUse;

// The start options are the batch lists' flags plus the kernel's fast flag.
static_assert(VANTO_TEST_SPEED_COLLECTED_FIRST == vanto::DataCenter::kBatchCollectedFirst);
// The start options reach the batch manager unchanged, so each exported bit must equal its
// internal flag; a mismatch stops the build instead of misreading options at run time.
static_assert(VANTO_TEST_SPEED_USED_FIRST == vanto::DataCenter::kBatchUsedFirst);
static_assert(VANTO_TEST_SPEED_FAST == vanto::kSeriesFastProbes);
// Callers size their sample lists by the exported batch size, which must stay the node test data's
// own.
static_assert(VANTO_TEST_SPEED_BATCH_SIZE == vanto::DataCenter::CNodeTestSpeedData::kBatchSize);

namespace {

// Converts by the language's modular rule, so a negative id becomes a large one: -1 gives
// 4294967295.
uint32_t Id(int value) { return static_cast<uint32_t>(value); }

// Adds in 64 bits so the sum cannot wrap, then clamps to the 32-bit maximum: 4,000,000,000 +
// 500,000,000 gives 4,294,967,295 instead of a wrapped 205,032,704.
uint32_t SaturatingSum(uint32_t a, uint32_t b) {
  const uint64_t sum = uint64_t{a} + b;
  return static_cast<uint32_t>(std::min<uint64_t>(sum, std::numeric_limits<uint32_t>::max()));
}

// Both start exports land here and differ only in |use|; the name is handed on as the UTF-16
// string CopyArg returns, and the manager's result is returned as is.
int StartSeries(const void* context, int game_id, int area_id, const VantoChar* server_name,
                unsigned options, AsyncCallback callback, NodeUse use) {
  return CTestSpeedBatchManager::Get().Start(context, callback, Id(game_id), Id(area_id),
                                             CopyArg(server_name), options, use);
}

// Shared by the next and more exports, which differ only in |move|.
bool AdvanceSeries(const void* context, int series, const VantoChar* filter_text,
                   AsyncCallback callback, BatchMove move) {
  return CTestSpeedBatchManager::Get().Advance(context, series, CopyArg(filter_text), move,
                                               callback);
}

// Fills |header| from one node's client samples and its measurement for |server|; the totals add
// the service and client parts, and the minimum and maximum cover answered samples only.
void FillHeader(VantoTestSpeedHeader& header, const NodeInfo& node,
                const vanto::DataCenter::ServerKey& server, std::optional<uint64_t> tested_at) {
  const vanto::DataCenter::ServiceMeasurement service = node.ServiceFor(server);
  const std::vector<uint32_t> samples = node.samples.Values();
  uint32_t min_sample = 0;
  uint32_t max_sample = 0;
  bool any_answered = false;
  for (uint32_t sample : samples) {
    // Values at or above kLost mark lost probes and take no part in the minimum or maximum.
    if (sample >= vanto::DataCenter::NodeSamples::kLost) continue;
    // The first answered sample seeds both bounds: samples {30, lost, 12} give min 12 and max 30,
    // and with none answered both stay 0.
    min_sample = any_answered ? std::min(min_sample, sample) : sample;
    max_sample = any_answered ? std::max(max_sample, sample) : sample;
    any_answered = true;
  }
  VantoTestSpeedHeader out{};
  out.nodeId = node.id;
  // Marked service-measured only when the node holds a result for this exact server key.
  if (node.results.count(server) != 0) out.flags |= VANTO_TEST_SPEED_SERVICE_MEASURED;
  // Set when any sample exists, even if every one was lost.
  if (!samples.empty()) out.flags |= VANTO_TEST_SPEED_CLIENT_MEASURED;
  out.delay = SaturatingSum(service.delay, node.delay);
  out.loss = SaturatingSum(service.loss, node.loss);
  out.clientDelay = node.delay;
  out.clientLoss = node.loss;
  out.clientJitter = node.jitter;
  out.serviceDelay = service.delay;
  out.serviceLoss = service.loss;
  out.sampleCount = static_cast<uint32_t>(node.samples.size());
  out.lostCount = static_cast<uint32_t>(node.samples.lost());
  out.minSample = min_sample;
  out.maxSample = max_sample;
  // No recorded test time gives 0; a time past the 32-bit range is clamped to its maximum.
  out.testTime = static_cast<uint32_t>(
      std::min<uint64_t>(tested_at.value_or(0), std::numeric_limits<uint32_t>::max()));
  // One copy of the whole record: its fields are packed, so none is bound by reference.
  header = out;
}

// Two-call read: with |samples| null it reports the number held in |count|; otherwise it copies at
// most |*count| samples, in reverse Values() order, and writes back how many. The header is filled
// on both calls; a null header or count, or an unknown node, returns false with nothing written.
bool GetTestSpeedData(int game_id, int area_id, const VantoChar* server_name, int node_id,
                      VantoTestSpeedHeader* header, uint32_t* samples, unsigned* count) {
  if (header == nullptr || count == nullptr) return false;
  const std::u16string server = CopyArg(server_name);
  const std::optional<NodeInfo> node = vanto::DataCenter::CGameData::Get().FindNode(Id(node_id));
  if (!node) return false;
  FillHeader(*header, *node, vanto::DataCenter::ServerKeyOf(Id(game_id), Id(area_id), server),
             vanto::DataCenter::CNodeTestSpeedData::Get().TestedAt(node->id));
  std::vector<uint32_t> newest_first = node->samples.Values();
  std::reverse(newest_first.begin(), newest_first.end());
  if (samples == nullptr) {
    *count = static_cast<unsigned>(newest_first.size());
    return true;
  }
  // With 5 samples held and *count 3, the first 3 after the reversal are copied and count becomes
  // 3; with *count 8, all 5 are copied and count becomes 5.
  const std::size_t n = std::min<std::size_t>(newest_first.size(), *count);
  std::copy_n(newest_first.begin(), n, samples);
  *count = static_cast<unsigned>(n);
  return true;
}

}  // namespace

extern "C" {

// Differs from the exclusive-IP start below only in NodeUse::kNormal; 0 is the value given to
// Guard beside the export's name.
VANTO_API int Vanto_StartTestSpeedBatch(const void* context, int gameId, int areaId,
                                        const VantoChar* serverName, unsigned options,
                                        AsyncCallback callback) {
  return Guard("Vanto_StartTestSpeedBatch", 0, [&] {
    return StartSeries(context, gameId, areaId, serverName, options, callback, NodeUse::kNormal);
  });
}

// The same start with NodeUse::kExclusive.
VANTO_API int Vanto_StartTestSpeedBatchExip(const void* context, int gameId, int areaId,
                                            const VantoChar* serverName, unsigned options,
                                            AsyncCallback callback) {
  return Guard("Vanto_StartTestSpeedBatchExip", 0, [&] {
    return StartSeries(context, gameId, areaId, serverName, options, callback, NodeUse::kExclusive);
  });
}

// Next and more differ only in the BatchMove they pass.
VANTO_API bool Vanto_NextTestSpeedBatch(const void* context, int series,
                                        const VantoChar* filterText, AsyncCallback callback) {
  return Guard("Vanto_NextTestSpeedBatch", false, [&] {
    return AdvanceSeries(context, series, filterText, callback, BatchMove::kNext);
  });
}

VANTO_API bool Vanto_MoreTestSpeedBatch(const void* context, int series,
                                        const VantoChar* filterText, AsyncCallback callback) {
  return Guard("Vanto_MoreTestSpeedBatch", false, [&] {
    return AdvanceSeries(context, series, filterText, callback, BatchMove::kMore);
  });
}

// Stops |series| through the batch manager, with false given to Guard like the other bool exports.
VANTO_API bool Vanto_StopTestSpeedBatch(const void* context, int series, AsyncCallback callback) {
  return Guard("Vanto_StopTestSpeedBatch", false,
               [&] { return CTestSpeedBatchManager::Get().Stop(context, series, callback); });
}

// Reads the node's test data with the header and two-call sample buffer protocol of
// GetTestSpeedData.
VANTO_API bool Vanto_GetTestSpeedData_V2(int gameId, int areaId, const VantoChar* serverName,
                                         int nodeId, VantoTestSpeedHeader* header,
                                         uint32_t* samples, unsigned* count) {
  return Guard("Vanto_GetTestSpeedData_V2", false, [&] {
    return GetTestSpeedData(gameId, areaId, serverName, nodeId, header, samples, count);
  });
}

}  // extern "C"
