#include "kernel/node_service.h"

#include <json/json.h>

#include <optional>
#include <utility>

#include "common/debug_log.h"
#include "common/result_codes.h"
#include "data/game_data.h"
#include "data/game_details_cache.h"
#include "data/node_cache_data.h"
#include "data/node_parse.h"
#include "net/web_api.h"

namespace vanto {
namespace {

using DataCenter::CGameData;
using DataCenter::GameDetailsCache;
using DataCenter::NodeAnswer;
using DataCenter::NodeFileKind;
using DataCenter::NodeUse;

constexpr const char* kLogSource = "kernel/Node.cpp";

// What differs between the two jobs.
struct NodeJob {
  net::Endpoint endpoint;
  NodeFileKind file;
  int failure_code;
  const char* server_unknown;
  const char* call_failed;
  const char* game_unknown;
};

const NodeJob& JobOf(NodeUse use) {
  static const NodeJob kNormal{net::Endpoint::kServerToNode,
                               NodeFileKind::kServerNodes,
                               kResultNodeListFailed,
                               "获取游戏普通节点失败：区服信息查询失败",
                               "获取游戏普通节点失败：接口调用失败",
                               "获取游戏普通节点失败：游戏信息查询失败"};
  static const NodeJob kExclusive{
      net::Endpoint::kServerVirtualNode,    NodeFileKind::kVirtualNodes,
      kResultExclusiveNodeListFailed,       "获取游戏独享节点失败：区服信息查询失败",
      "获取游戏独享节点失败：接口调用失败", "获取游戏独享节点失败：游戏信息查询失败"};
  return use == NodeUse::kExclusive ? kExclusive : kNormal;
}

// An answer (fresh or kept) read as a fresh answer is: success envelope, a non-empty
// "result" object.
std::optional<NodeAnswer> ReadAnswer(const Json::Value& answer, NodeUse use) {
  const Json::Value* result = DataCenter::NodeResultOf(answer);
  if (result == nullptr) return std::nullopt;
  return DataCenter::ParseNodeResult(*result, use);
}

}  // namespace

int CNodeService::DownloadServerNodes(std::uint32_t game_id, std::uint32_t area_id,
                                      const std::u16string& server_name, NodeUse use) {
  const NodeJob& job = JobOf(use);
  CGameData& catalogue = CGameData::Get();

  // 1. The server as the catalogue knows it: the node service knows it by its entry id.
  std::optional<DataCenter::ResolvedEntry> entry;
  if (const DataCenter::GameSnapshot game = catalogue.Find(game_id)) {
    entry = DataCenter::ResolveEntry(*game, area_id, server_name);
  }
  if (!entry) {
    VLOG(kLogSource, kLogError, "%s", job.server_unknown);
    return job.failure_code;
  }
  const std::uint32_t server_id = entry->server_id;

  // 2. The service's answer; the kept answer when the service gave none usable.
  Json::Value body(Json::objectValue);
  body["game_id"] = game_id;
  body["server_id"] = server_id;
  net::ApiResult call = net::CallEndpoint(job.endpoint, {}, body);
  Json::Value answer = std::move(call.root);
  std::optional<NodeAnswer> parsed;
  if (call.accepted) parsed = ReadAnswer(answer, use);
  const std::string client_address = DataCenter::ClientAddressOf(answer);
  GameDetailsCache& files = GameDetailsCache::Get();
  if (parsed) {
    VLOG(kLogSource, kLogInfo, "login location success：%s", client_address.c_str());
  } else {
    VLOG(kLogSource, kLogInfo, "login location failed：%s", client_address.c_str());
    if (files.ReadNodes(job.file, game_id, server_id, answer)) parsed = ReadAnswer(answer, use);
    if (!parsed) {
      VLOG(kLogSource, kLogError, "%s", job.call_failed);
      return job.failure_code;
    }
  }
  files.WriteNodes(job.file, game_id, server_id, answer);

  // 3. The game record the answer merges into.
  if (!catalogue.Find(game_id)) {
    VLOG(kLogSource, kLogError, "%s", job.game_unknown);
    return job.failure_code;
  }
  // 6. The nodes first, so that a reader who sees the merged ids finds their nodes.
  catalogue.InsertNodes(std::move(parsed->nodes));
  // 4, 5, 7. The merge, redone on a newer record when another store came in between.
  const bool stored = catalogue.UpdateGameKeepingLevel(game_id, [&](DataCenter::GameInfo& game) {
    DataCenter::MergeNodeAreas(game.areas, *parsed);
  });
  if (!stored) {
    VLOG(kLogSource, kLogError, "%s", job.game_unknown);
    return job.failure_code;
  }
  // 8. The used and collected entries of this server take the current names.
  DataCenter::CNodeCacheData::Get().RefreshServer(game_id, area_id, server_name);
  return kResultOk;
}

}  // namespace vanto
