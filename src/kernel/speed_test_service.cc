/*
 * Turns the service's speed-IP answers into per-machine figures and writes them into the node map;
 * it also folds the client's own probe results into single nodes. ReadFigure and ReadEntry check
 * one JSON entry, ParseSpeedIpResult gathers the valid ones, and StoreServiceFigures applies each
 * to every node of its machine through CGameData's update calls. FetchAreaFigures stores every
 * entry of the area answer. QueryNodeFiguresSync resolves the server first and stores a single
 * entry under the requested node name.
 */
#include "kernel/speed_test_service.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "common/debug_log.h"
#include "common/json_file.h"
#include "common/text.h"
#include "data/game_data.h"
#include "data/node_lists.h"
#include "net/web_api.h"

namespace vanto {
namespace {

constexpr const char* kLogSource = "kernel/GetCTestSpeed.cpp";
constexpr std::size_t kMachineIdBytes = 49;
// The service's way of saying it has no loss figure.
constexpr uint32_t kNoLossFigure = 100;

// A figure: a number, or a string holding one (blanks around it allowed); a fraction is
// cut off. Nothing for a negative, non-finite or out-of-range value, or for other text.
std::optional<uint32_t> ReadFigure(const Json::Value& object, const char* name) {
  const Json::Value* member = FindMember(object, name);
  if (member == nullptr) return std::nullopt;
  double value = 0;
  // A JSON true or false is refused here rather than read as 1 or 0.
  if (member->isNumeric() && !member->isBool()) {
    value = member->asDouble();
  } else if (member->isString()) {
    const std::string text = member->asString();
    const char* begin = text.c_str();
    char* end = nullptr;
    // errno is cleared first so that an ERANGE can only come from this strtod. strtod skips
    // leading blanks itself, and the loop below allows trailing ones: " 12.7 " gives 12, while
    // "12ms" gives nothing.
    errno = 0;
    value = std::strtod(begin, &end);
    if (end == begin || errno == ERANGE) return std::nullopt;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return std::nullopt;
  } else {
    return std::nullopt;
  }
  // The range test comes before the cast, since converting a double outside the uint32 range is
  // undefined; 4294967296, for example, is refused.
  if (!std::isfinite(value) || value < 0 ||
      value > static_cast<double>(std::numeric_limits<uint32_t>::max())) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

std::optional<SpeedIpEntry> ReadEntry(const Json::Value& object) {
  if (!object.isObject()) return std::nullopt;
  const std::optional<std::string> name = GetString(object, "node_name");
  if (!name || name->empty()) return std::nullopt;
  const std::optional<uint32_t> delay = ReadFigure(object, "delay");
  const std::optional<uint32_t> loss = ReadFigure(object, "packet");
  if (!delay || !loss) return std::nullopt;
  SpeedIpEntry entry;
  // The name is cut as UTF-8 before it is widened, so the byte bound applies to the service's
  // encoding.
  entry.machine_id = Utf8ToUtf16(CutUtf8(*name, kMachineIdBytes));
  entry.delay = *delay;
  // A packet of 150 is stored as 0, and a packet of 3 as 3.
  entry.loss = *loss >= kNoLossFigure ? 0 : *loss;
  return entry;
}

// Clamps the probe's signed statistics at 0, so a value of -1 stores as 0 instead of wrapping to a
// huge unsigned number.
uint32_t NonNegative(int32_t value) { return value < 0 ? 0 : static_cast<uint32_t>(value); }

}  // namespace

std::vector<SpeedIpEntry> ParseSpeedIpResult(const Json::Value& result) {
  std::vector<SpeedIpEntry> entries;
  if (result.isObject()) {
    if (std::optional<SpeedIpEntry> entry = ReadEntry(result)) entries.push_back(std::move(*entry));
  } else if (result.isArray()) {
    for (const Json::Value& item : result) {
      if (std::optional<SpeedIpEntry> entry = ReadEntry(item)) entries.push_back(std::move(*entry));
    }
  }
  return entries;
}

std::size_t StoreServiceFigures(const DataCenter::ServerKey& server,
                                const std::vector<SpeedIpEntry>& entries) {
  // Sums what UpdateNodesOfMachine returns for each entry, so a machine named by two entries has
  // its nodes counted twice.
  std::size_t changed = 0;
  DataCenter::CGameData& data = DataCenter::CGameData::Get();
  for (const SpeedIpEntry& entry : entries) {
    const DataCenter::ServiceMeasurement figures{entry.delay, entry.loss};
    changed += data.UpdateNodesOfMachine(
        entry.machine_id, [&](DataCenter::NodeInfo& node) { node.SetService(server, figures); });
  }
  return changed;
}

int CTestSpeedService::FetchAreaFigures(const DataCenter::ServerKey& server) {
  Json::Value body(Json::objectValue);
  body["game_id"] = server.game_id;
  body["area_id"] = server.area_id;
  const net::ApiResult call = net::CallEndpoint(net::Endpoint::kGameSpeedIp, {}, body);
  if (!call.ok()) {
    VLOG(kLogSource, kLogError, "获取区域C段测速失败：接口调用失败(iGameID:%d, iAreaID:%d)",
         static_cast<int>(server.game_id), static_cast<int>(server.area_id));
    return kResultSpeedIpFailed;
  }
  // The payload is parsed only after ok(). An empty or wholly skipped list still returns
  // kResultOk, with 0 entries logged.
  const std::vector<SpeedIpEntry> entries = ParseSpeedIpResult(call.envelope.payload);
  const std::size_t changed = StoreServiceFigures(server, entries);
  VLOG(kLogSource, kLogDetail, "获取区域C段测速成功(iGameID:%d, iAreaID:%d, 条目:%zu, 节点:%zu)",
       static_cast<int>(server.game_id), static_cast<int>(server.area_id), entries.size(), changed);
  return kResultOk;
}

int CTestSpeedService::QueryNodeFiguresSync(uint32_t game_id, uint32_t area_id,
                                            const std::u16string& node_name,
                                            const std::u16string& server_name) {
  const std::string name = Utf16ToUtf8(node_name);
  // 1. The game server the figures are stored under.
  const std::optional<DataCenter::ServerKey> server =
      DataCenter::ResolveServerKey(game_id, area_id, server_name);
  if (!server) {
    VLOG(kLogSource, kLogError,
         "获取单个节点C段测速失败(同步)：区服信息查询失败(iGameID:%d, iAreaIDRequest:%d, "
         "iNodeName:%s)",
         static_cast<int>(game_id), static_cast<int>(area_id), name.c_str());
    return kResultServerDataMissing;
  }
  // 2. The service's figures of that machine.
  Json::Value body(Json::objectValue);
  body["game_id"] = game_id;
  body["area_id"] = server->area_id;
  body["node_name"] = name;
  const net::ApiResult call = net::CallEndpoint(net::Endpoint::kGameSpeedIpNode, {}, body);
  if (!call.ok()) {
    VLOG(kLogSource, kLogError,
         "获取单个节点C段测速失败(同步)：接口调用失败(iGameID:%d, iAreaIDRequest:%d, "
         "iAreaID:%d, iNodeName:%s)",
         static_cast<int>(game_id), static_cast<int>(area_id), static_cast<int>(server->area_id),
         name.c_str());
    return kResultSpeedIpFailed;
  }
  // 3. Stored for every node of the machine named in the request: the entry of that
  // name, or else the answer's first entry, which speaks of the machine asked about.
  const std::vector<SpeedIpEntry> entries = ParseSpeedIpResult(call.envelope.payload);
  // An answer with no valid entry stores nothing and still counts as success.
  if (entries.empty()) return kResultOk;
  SpeedIpEntry figures = entries.front();
  for (const SpeedIpEntry& entry : entries) {
    if (entry.machine_id == node_name) {
      figures = entry;
      break;
    }
  }
  // Renamed to the requested name, so the figures land on the machine asked about even when the
  // chosen entry named another.
  figures.machine_id = node_name;
  StoreServiceFigures(*server, {figures});
  return kResultOk;
}

bool CTestSpeedService::FoldProbeResult(uint32_t node_id, uint32_t sample) {
  return DataCenter::CGameData::Get().UpdateNode(
      node_id, [&](DataCenter::NodeInfo& node) { node.AddProbeResult(sample); });
}

// All three figures are clamped before the update, so the node is never handed a negative value.
bool CTestSpeedService::FoldRunStatistics(uint32_t node_id, const net::SpeedStat& stat) {
  const uint32_t delay = NonNegative(stat.avg_ms);
  const uint32_t loss = NonNegative(stat.loss);
  const uint32_t jitter = NonNegative(stat.jitter);
  return DataCenter::CGameData::Get().UpdateNode(
      node_id, [&](DataCenter::NodeInfo& node) { node.AddRunStatistics(delay, loss, jitter); });
}

}  // namespace vanto
