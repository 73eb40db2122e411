/*
 * Turns one answer of the node service into records and merges them into a game's areas.
 * NodeResultOf checks the envelope and hands back the "result" object, and ClientAddressOf reads
 * the top-level "ip". ParseNodeResult reads the entry's id, name, marker and test address into one
 * packed entry. It then gathers nodes from "node" and, for a normal answer only, from "node_new"
 * "one", "two" and "three", keeping each id once, and unpacks the entry through BuildAreas.
 * MergeNodeAreas folds those areas and servers into existing ones of the same name, using the
 * answer's has_* flags so that members an answer lacked leave earlier values alone.
 */
#include "data/node_parse.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "common/json_file.h"
#include "common/text.h"
#include "data/answer_fields.h"
#include "net/envelope.h"

namespace vanto::DataCenter {
namespace {

// Byte limits of the texts of a node answer.
constexpr std::size_t kEntryNameBytes = 2047;
constexpr std::size_t kMachineIdBytes = 49;
constexpr std::size_t kNodeNameBytes = 99;
constexpr std::size_t kNodeIpBytes = 49;

// A string member cut to |limit| bytes and converted; nullopt when it is not a string.
std::optional<std::u16string> TextMember(const Json::Value& object, const char* name,
                                         std::size_t limit) {
  const std::optional<std::string> text = GetString(object, name);
  if (!text) return std::nullopt;
  return Utf8ToUtf16(CutUtf8(*text, limit));
}

// A number member into a 32-bit field (its low 32 bits, as the catalogue reads them).
template <typename Field>
void ReadNumber(const Json::Value& object, const char* name, Field& field) {
  // The cast keeps the low 32 bits, so a negative "node_num" of -5 lands as 4294967291; LoadOf
  // later reads that back as signed -5 and treats it as bad load.
  if (std::optional<long long> value = GetInt64(object, name)) field = static_cast<Field>(*value);
}

// "id": a number, or a string of decimal digits, within 32 bits.
std::optional<uint32_t> ReadNodeId(const Json::Value& node) {
  const Json::Value* id = FindMember(node, "id");
  if (id == nullptr) return std::nullopt;
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  if (id->isString()) {
    const std::string text = id->asString();
    // Eleven digits can never fit 32 bits, and capping at ten also keeps the 64-bit accumulator
    // from overflowing (9,999,999,999 fits). Leading zeros pass: "0042" gives 42.
    if (text.empty() || text.size() > 10) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
      // A sign, space or any other character rejects the whole id.
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    // Ten digits can still exceed 32 bits: "4294967296" is refused here.
    if (value > kMax) return std::nullopt;
    return static_cast<uint32_t>(value);
  }
  // Negative numbers fail isUInt64 and are refused, as are numbers above 4294967295.
  if (id->isUInt64() && id->asUInt64() <= kMax) return static_cast<uint32_t>(id->asUInt64());
  return std::nullopt;
}

// Nullopt for a non-object or a node without a usable id; the node otherwise starts from defaults
// and takes only the members present.
std::optional<NodeInfo> ReadNode(const Json::Value& object, NodeUse use, uint32_t group) {
  if (!object.isObject()) return std::nullopt;
  const std::optional<uint32_t> id = ReadNodeId(object);
  if (!id) return std::nullopt;
  NodeInfo node;
  node.id = *id;
  node.source = SourceOf(use);
  node.group = group;
  ReadText(object, "MachineId", kMachineIdBytes, node.machine_id);
  ReadText(object, "node_name", kNodeNameBytes, node.name);
  ReadText(object, "node_ip", kNodeIpBytes, node.ip);
  // An exclusive node keeps num at 0, which LoadOf reads as load 0.
  if (use == NodeUse::kNormal) ReadNumber(object, "node_num", node.num);
  ReadNumber(object, "node_type", node.type);
  return node;
}

// Linear search keeps first-appearance order; a repeat inside |from| is skipped too, since its
// first copy is already in |to|.
void AddIdsOnce(std::vector<uint32_t>& to, const std::vector<uint32_t>& from) {
  for (uint32_t id : from) {
    if (std::find(to.begin(), to.end(), id) == to.end()) to.push_back(id);
  }
}

// The flags, marker and address an answer brings to an area or server of the game.
template <typename Target, typename Source>
void MergeEntryInto(Target& target, const Source& incoming, const NodeAnswer& answer) {
  // OR lets an area named by both a normal answer (bit 0) and an exclusive one (bit 1) end with
  // flags 3.
  target.flags |= incoming.flags;
  if (answer.has_is_all_server) target.is_all_server = incoming.is_all_server;
  if (answer.has_icmp) target.ip = incoming.ip;
  AddIdsOnce(target.node_ids, incoming.node_ids);
}

}  // namespace

const Json::Value* NodeResultOf(const Json::Value& answer) {
  if (!answer.isObject()) return nullptr;
  if (!net::ExamineEnvelope(net::EnvelopeRule::kNode, answer).success) return nullptr;
  return GetObject(answer, "result");
}

std::string ClientAddressOf(const Json::Value& answer) {
  return GetString(answer, "ip").value_or(std::string());
}

std::optional<NodeAnswer> ParseNodeResult(const Json::Value& result, NodeUse use) {
  if (!result.isObject() || result.empty()) return std::nullopt;
  NodeAnswer answer;
  PackedAreaEntry entry;
  // The entry's flag records which node list this answer came from; MergeEntryInto ORs it into the
  // target.
  entry.flags = use == NodeUse::kExclusive ? kAvailableExclusive : kAvailableNormal;
  ReadNumber(result, "id", entry.id);
  ReadText(result, "name", kEntryNameBytes, entry.name);
  if (std::optional<long long> marker = GetInt64(result, "is_all_server")) {
    entry.is_all_server = static_cast<int32_t>(*marker);
    answer.has_is_all_server = true;
  }
  // The test address is passed npos as its limit, while the entry name is cut at kEntryNameBytes.
  if (std::optional<std::u16string> icmp = TextMember(result, "icmp", std::string::npos)) {
    entry.ip = std::move(*icmp);
    answer.has_icmp = true;
  }

  // The arrays in listing order with the group each gives its nodes.
  std::vector<std::pair<const Json::Value*, uint32_t>> lists;
  // The legacy "node" array is read first, so its nodes take group three even if a "node_new"
  // array lists them again.
  lists.emplace_back(GetArray(result, "node"), kNodeGroupThree);
  if (use == NodeUse::kNormal) {
    if (const Json::Value* groups = GetObject(result, "node_new")) {
      lists.emplace_back(GetArray(*groups, "one"), kNodeGroupOne);
      lists.emplace_back(GetArray(*groups, "two"), kNodeGroupTwo);
      lists.emplace_back(GetArray(*groups, "three"), kNodeGroupThree);
    }
  }
  // One set spans all arrays: an id in "node" and again in "two" is kept once, with group three
  // from its first listing.
  std::unordered_set<uint32_t> seen;
  for (const auto& [list, group] : lists) {
    if (list == nullptr) continue;
    for (const Json::Value& object : *list) {
      std::optional<NodeInfo> node = ReadNode(object, use, group);
      // Unreadable nodes and repeated ids are skipped without failing the answer.
      if (!node || !seen.insert(node->id).second) continue;
      entry.node_ids.push_back(node->id);
      answer.nodes.push_back(std::move(*node));
    }
  }
  // The single entry is unpacked into its areas and servers, each carrying the entry's flags,
  // marker, address and node ids.
  answer.areas = BuildAreas({entry});
  return answer;
}

void MergeNodeAreas(std::vector<GameArea>& areas, const NodeAnswer& answer) {
  for (const GameArea& incoming : answer.areas) {
    auto area = std::find_if(areas.begin(), areas.end(),
                             [&](const GameArea& a) { return a.name == incoming.name; });
    // Only areas the game already has are updated; an unknown name is ignored.
    if (area == areas.end()) continue;
    MergeEntryInto(*area, incoming, answer);
    for (const GameServer& server : incoming.servers) {
      // Servers match by name within the matched area only; the first namesake is the one updated.
      auto own = std::find_if(area->servers.begin(), area->servers.end(),
                              [&](const GameServer& s) { return s.name == server.name; });
      if (own != area->servers.end()) MergeEntryInto(*own, server, answer);
    }
  }
}

}  // namespace vanto::DataCenter
