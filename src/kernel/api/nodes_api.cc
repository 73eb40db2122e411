// Node list and node cache exports: the downloads queue a job of the node service; the
// queries read the catalogue, the node map and the node cache and format outside their
// locks.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/async_task.h"
#include "common/result_codes.h"
#include "common/text.h"
#include "data/game_data.h"
#include "data/node_cache_data.h"
#include "data/node_lists.h"
#include "data/node_records.h"
#include "kernel/api/conventions.h"
#include "kernel/node_service.h"
#include "vanto/vanto_kernel.h"

using vanto::CNodeService;
using vanto::CommitAsyncRequest;
using vanto::Completion;
using vanto::CopyArg;
using vanto::api::CopyList;
using vanto::api::Guard;
using vanto::DataCenter::CNodeCacheData;
using vanto::DataCenter::kNodeKindAll;
using vanto::DataCenter::NodeBatchRequest;
using vanto::DataCenter::NodeCacheEntry;
using vanto::DataCenter::NodeInfo;
using vanto::DataCenter::NodeUse;
using vanto::DataCenter::ServerKey;

namespace {

// Ids arrive as int; the catalogue's are unsigned and a negative id names nothing.
uint32_t Id(int value) { return static_cast<uint32_t>(value); }

// Adds in 64 bits and clamps to the 32-bit maximum instead of wrapping: 30 + 20 gives 50, while
// 4294967000 + 500 gives 4294967295 rather than the wrapped 204.
uint32_t SaturatingSum(uint32_t a, uint32_t b) {
  const uint64_t sum = uint64_t{a} + b;
  return static_cast<uint32_t>(std::min<uint64_t>(sum, std::numeric_limits<uint32_t>::max()));
}

// The delay and loss handed to the caller are the node's own figures plus the measurement for the
// given server, each summed with saturation; id, name and num come from the node unchanged.
void FillNodeData(NodeData& item, const NodeInfo& node, const ServerKey& server) {
  const vanto::DataCenter::ServiceMeasurement service = node.ServiceFor(server);
  item.id = node.id;
  CopyField(item.name, node.name);
  item.delay = SaturatingSum(service.delay, node.delay);
  item.loss = SaturatingSum(service.loss, node.loss);
  item.num = node.num;
}

// Maps one cache entry into the exported struct; note that the entry's server_id is what lands in
// serverName.
void FillCachedNodeData(CachedNodeData& item, const NodeCacheEntry& entry) {
  item.gameId = entry.game_id;
  item.areaId = entry.area_id;
  CopyField(item.serverName, entry.server_id);
  item.nodeId = entry.node_id;
  CopyField(item.nodeName, entry.node_name);
  item.saveTime = entry.save_time;
}

// Ids are converted and the server name copied on the caller's thread, so the queued job owns
// everything it uses.
bool Download(const void* context, int game_id, int area_id, const VantoChar* server_name,
              AsyncCallback callback, NodeUse use) {
  const uint32_t game = Id(game_id);
  const uint32_t area = Id(area_id);
  std::u16string server = CopyArg(server_name);
  // Exclusive downloads report kResultExclusiveNodeListFailed as their failure code, and normal
  // ones report kResultNodeListFailed.
  const int failure = use == NodeUse::kExclusive ? vanto::kResultExclusiveNodeListFailed
                                                 : vanto::kResultNodeListFailed;
  return CommitAsyncRequest(
      context, callback, failure, [game, area, server = std::move(server), use](Completion& done) {
        // The job's result is whatever DownloadServerNodes returns, passed straight to done.
        done(CNodeService::Get().DownloadServerNodes(game, area, server, use));
      });
}

bool Batch(int game_id, int area_id, const VantoChar* server_name, const VantoChar* filter_text,
           unsigned options, unsigned batch_index, unsigned batch_size, NodeData* items,
           unsigned* count, NodeUse use) {
  // A null count fails before any lookup, so neither items nor count is touched.
  if (count == nullptr) return false;
  const std::u16string server = CopyArg(server_name);
  NodeBatchRequest request;
  request.filter = CopyArg(filter_text);
  request.options = options;
  request.index = batch_index;
  request.size = batch_size;
  // NodeBatch receives the filter, options, batch index and size; an empty result makes the export
  // return false without writing anything.
  const std::optional<vanto::DataCenter::ServerNodeList> batch =
      vanto::DataCenter::NodeBatch(Id(game_id), Id(area_id), server, use, request);
  if (!batch) return false;
  // Every node in the batch is formatted against the same batch->server, so all service
  // measurements come from that one server.
  return CopyList(batch->nodes, items, count, [&](NodeData& item, const NodeInfo& node) {
    FillNodeData(item, node, batch->server);
  });
}

bool CachedList(const std::optional<std::vector<NodeCacheEntry>>& stored, CachedNodeData* items,
                unsigned* count) {
  // An absent list fails with false; otherwise the entries are copied because the stored list is
  // const and ApplyCurrentNames is given a mutable vector to rename.
  if (!stored) return false;
  std::vector<NodeCacheEntry> entries = *stored;
  vanto::DataCenter::ApplyCurrentNames(entries);
  return CopyList(entries, items, count, FillCachedNodeData);
}

}  // namespace

extern "C" {

// -------------------------------------------------------------- Node lists

VANTO_API bool Vanto_DownloadNodeDataFromGameServer(const void* context, int gameId, int areaId,
                                                    const VantoChar* serverName,
                                                    AsyncCallback callback) {
  return Guard("Vanto_DownloadNodeDataFromGameServer", false, [&] {
    // Normal and exclusive downloads share Download and differ only in the NodeUse passed and the
    // failure code it picks from that.
    return Download(context, gameId, areaId, serverName, callback, NodeUse::kNormal);
  });
}

VANTO_API bool Vanto_DownloadNodeDataFromGameServerExip(const void* context, int gameId, int areaId,
                                                        const VantoChar* serverName,
                                                        AsyncCallback callback) {
  return Guard("Vanto_DownloadNodeDataFromGameServerExip", false, [&] {
    return Download(context, gameId, areaId, serverName, callback, NodeUse::kExclusive);
  });
}

VANTO_API bool Vanto_IsExistGameServerNodeData(int gameId, int areaId,
                                               const VantoChar* serverName) {
  return Guard("Vanto_IsExistGameServerNodeData", false, [&] {
    // Asks the node store whether a normal-use list exists for this game, area and server.
    return vanto::DataCenter::HasServerNodes(Id(gameId), Id(areaId), CopyArg(serverName),
                                             NodeUse::kNormal);
  });
}

VANTO_API bool Vanto_IsExistGameServerNodeDataExip(int gameId, int areaId,
                                                   const VantoChar* serverName) {
  return Guard("Vanto_IsExistGameServerNodeDataExip", false, [&] {
    return vanto::DataCenter::HasServerNodes(Id(gameId), Id(areaId), CopyArg(serverName),
                                             NodeUse::kExclusive);
  });
}

VANTO_API bool Vanto_GetNodeData(int gameId, int areaId, const VantoChar* serverName, int nodeId,
                                 NodeData* data) {
  return Guard("Vanto_GetNodeData", false, [&] {
    if (data == nullptr) return false;
    const std::u16string server = CopyArg(serverName);
    // The node is found by id alone; game, area and server only choose which service measurement
    // FillNodeData adds to the node's own figures.
    const std::optional<NodeInfo> node = vanto::DataCenter::CGameData::Get().FindNode(Id(nodeId));
    if (!node) return false;
    FillNodeData(*data, *node, vanto::DataCenter::ServerKeyOf(Id(gameId), Id(areaId), server));
    return true;
  });
}

VANTO_API bool Vanto_GetGameNodeDataListFromFilterBatch(
    int gameId, int areaId, const VantoChar* serverName, const VantoChar* filterText,
    unsigned options, unsigned batchIndex, unsigned batchSize, NodeData* items, unsigned* count) {
  return Guard("Vanto_GetGameNodeDataListFromFilterBatch", false, [&] {
    // Batch does the null check on count and all copying; this export only fixes NodeUse::kNormal.
    return Batch(gameId, areaId, serverName, filterText, options, batchIndex, batchSize, items,
                 count, NodeUse::kNormal);
  });
}

VANTO_API bool Vanto_GetGameNodeDataListFromFilterBatchExip(
    int gameId, int areaId, const VantoChar* serverName, const VantoChar* filterText,
    unsigned options, unsigned batchIndex, unsigned batchSize, NodeData* items, unsigned* count) {
  return Guard("Vanto_GetGameNodeDataListFromFilterBatchExip", false, [&] {
    return Batch(gameId, areaId, serverName, filterText, options, batchIndex, batchSize, items,
                 count, NodeUse::kExclusive);
  });
}

// -------------------------------------------------------------- Node cache

VANTO_API bool Vanto_GetGameUsedNodeDataList(int gameId, CachedNodeData* items, unsigned* count) {
  return Guard("Vanto_GetGameUsedNodeDataList", false, [&] {
    // count is checked before UsedNodes is called, so a null count costs no store query; gameId is
    // passed as a raw int because the node cache takes int ids, unlike the catalogue.
    if (count == nullptr) return false;
    // kNodeKindAll asks for used nodes of every kind; CachedList then applies current names and
    // copies the entries into items.
    return CachedList(CNodeCacheData::Get().UsedNodes(gameId, kNodeKindAll), items, count);
  });
}

VANTO_API bool Vanto_AddGameCollectNodeData(int gameId, int areaId, const VantoChar* serverName,
                                            int nodeId) {
  return Guard("Vanto_AddGameCollectNodeData", false, [&] {
    // Returns the node cache's own result; the server name is copied before the call.
    return CNodeCacheData::Get().AddCollectedNode(gameId, areaId, CopyArg(serverName), nodeId);
  });
}

VANTO_API bool Vanto_RemoveGameCollectNodeData(int gameId, int areaId, const VantoChar* serverName,
                                               int nodeId) {
  return Guard("Vanto_RemoveGameCollectNodeData", false, [&] {
    return CNodeCacheData::Get().RemoveCollectedNode(gameId, areaId, CopyArg(serverName), nodeId);
  });
}

VANTO_API bool Vanto_GetGameCollectNodeDataList(int gameId, int areaId, const VantoChar* serverName,
                                                CachedNodeData* items, unsigned* count) {
  return Guard("Vanto_GetGameCollectNodeDataList", false, [&] {
    // Same null-count check as the used-node list, then the collected nodes for one game, area and
    // server.
    if (count == nullptr) return false;
    return CachedList(
        CNodeCacheData::Get().CollectedNodes(gameId, areaId, CopyArg(serverName), kNodeKindAll),
        items, count);
  });
}

}  // extern "C"
