/*
 * Builds a game server's node lists from the game data centre. Resolve finds the game's snapshot
 * and resolves area and server to the ids the server lists, and CGameData's node lookups supply
 * each node's info. ListServerNodes keeps the nodes of one source that match a name filter and
 * sorts them. NodeBatch puts node-cache ids first via LeadingNodeIds and cuts one page in
 * ComposeBatch. FindListedNode serves the node cache, and ApplyCurrentNames feeds current names
 * back into cache entries.
 */
#include "data/node_lists.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "data/game_data.h"
#include "data/node_cache_data.h"

namespace vanto::DataCenter {
namespace {

std::optional<ResolvedEntry> Resolve(uint32_t game_id, uint32_t area_id,
                                     std::u16string_view server_name) {
  // Nullopt for a game the data centre does not hold.
  const GameSnapshot game = CGameData::Get().Find(game_id);
  if (!game) return std::nullopt;
  return ResolveEntry(*game, area_id, server_name);
}

// Only A–Z fold, so non-ASCII letters must match exactly.
char16_t FoldAscii(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

}  // namespace

std::optional<ServerKey> ResolveServerKey(uint32_t game_id, uint32_t area_id,
                                          std::u16string_view server_name) {
  std::optional<ResolvedEntry> entry = Resolve(game_id, area_id, server_name);
  if (!entry) return std::nullopt;
  // The area comes from the resolved entry, which may differ from |area_id|.
  return ServerKey{game_id, entry->area_id, std::move(entry->server_name)};
}

ServerKey ServerKeyOf(uint32_t game_id, uint32_t area_id, std::u16string_view server_name) {
  if (std::optional<ServerKey> key = ResolveServerKey(game_id, area_id, server_name)) return *key;
  return ServerKey{game_id, area_id, std::u16string(server_name)};
}

bool NodeMatchesFilter(const NodeInfo& node, std::u16string_view filter) {
  if (filter.empty()) return true;
  const std::u16string& name = node.name;
  // Matches the filter anywhere in the name: "hk" hits "HK-01" because 'H' folds to 'h'.
  return std::search(name.begin(), name.end(), filter.begin(), filter.end(),
                     [](char16_t a, char16_t b) { return FoldAscii(a) == FoldAscii(b); }) !=
         name.end();
}

bool SameNodeFilter(std::u16string_view a, std::u16string_view b) {
  // The length test comes first, so std::equal never reads past the end of |b|.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char16_t x, char16_t y) { return FoldAscii(x) == FoldAscii(y); });
}

std::optional<ServerNodeList> ListServerNodes(uint32_t game_id, uint32_t area_id,
                                              std::u16string_view server_name, NodeUse use,
                                              NodeOrder order, std::u16string_view filter) {
  std::optional<ResolvedEntry> entry = Resolve(game_id, area_id, server_name);
  if (!entry) return std::nullopt;
  ServerNodeList list;
  list.server = ServerKey{game_id, entry->area_id, std::move(entry->server_name)};
  const uint32_t source = SourceOf(use);
  // Nodes are moved out of the looked-up vector into the list.
  for (NodeInfo& node : CGameData::Get().FindNodes(entry->node_ids)) {
    if (node.source == source && NodeMatchesFilter(node, filter)) {
      list.nodes.push_back(std::move(node));
    }
  }
  // Only batch order takes the server key; the pre-test order sorts the nodes alone.
  if (order == NodeOrder::kBatch) {
    SortForBatch(list.nodes, list.server);
  } else {
    SortForTest(list.nodes);
  }
  return list;
}

std::optional<NodeInfo> FindListedNode(uint32_t game_id, uint32_t area_id,
                                       std::u16string_view server_name, uint32_t node_id) {
  const std::optional<ResolvedEntry> entry = Resolve(game_id, area_id, server_name);
  if (!entry) return std::nullopt;
  const auto& ids = entry->node_ids;
  // The id must be among the server's listed ids whatever its source; FindNode then supplies it
  // from the node map.
  if (std::find(ids.begin(), ids.end(), node_id) == ids.end()) return std::nullopt;
  return CGameData::Get().FindNode(node_id);
}

bool HasServerNodes(uint32_t game_id, uint32_t area_id, std::u16string_view server_name,
                    NodeUse use) {
  const std::optional<ResolvedEntry> entry = Resolve(game_id, area_id, server_name);
  // A server listing no ids answers false without touching the node map.
  if (!entry || entry->node_ids.empty()) return false;
  const uint32_t source = SourceOf(use);
  for (const NodeInfo& node : CGameData::Get().FindNodes(entry->node_ids)) {
    if (node.source == source) return true;
  }
  return false;
}

// ------------------------------------------------------------------ Batches

std::vector<NodeInfo> ComposeBatch(std::vector<NodeInfo> sorted,
                                   const std::vector<uint32_t>& leading_ids,
                                   const NodeBatchRequest& request) {
  // The leading nodes in their own order, then the rest in the order given.
  std::vector<NodeInfo> list;
  list.reserve(sorted.size());
  std::unordered_set<uint32_t> taken;
  // Leading ids come first in their own order; an id repeated in |leading_ids| or missing from
  // |sorted| is skipped.
  for (uint32_t id : leading_ids) {
    if (taken.count(id) != 0) continue;
    auto it = std::find_if(sorted.begin(), sorted.end(),
                           [&](const NodeInfo& node) { return node.id == id; });
    if (it == sorted.end()) continue;
    // Recording the id keeps the second loop from adding the same node again after it was moved
    // into |list|.
    taken.insert(id);
    list.push_back(std::move(*it));
  }
  for (NodeInfo& node : sorted) {
    if (taken.count(node.id) == 0) list.push_back(std::move(node));
  }
  // A size of 0 means kDefaultSize.
  const uint64_t size = request.size == 0 ? NodeBatchRequest::kDefaultSize : request.size;
  // The product is taken in 64 bits, so a large index times size cannot overflow. Example: index
  // 2, size 10 gives items 20–29; a list of 25 gives 20–24; index 3 starts at 30 and returns an
  // empty page.
  const uint64_t first = uint64_t{request.index} * size;
  if (first >= list.size()) return {};
  const uint64_t last = std::min<uint64_t>(first + size, list.size());
  return std::vector<NodeInfo>(std::make_move_iterator(list.begin() + first),
                               std::make_move_iterator(list.begin() + last));
}

std::optional<ServerNodeList> NodeBatch(uint32_t game_id, uint32_t area_id,
                                        std::u16string_view server_name, NodeUse use,
                                        const NodeBatchRequest& request) {
  std::optional<ServerNodeList> list =
      ListServerNodes(game_id, area_id, server_name, use, NodeOrder::kBatch, request.filter);
  if (!list) return std::nullopt;
  list->nodes =
      ComposeBatch(std::move(list->nodes), LeadingNodeIds(list->server, request.options), request);
  return list;
}

std::vector<uint32_t> LeadingNodeIds(const ServerKey& server, uint32_t options) {
  const auto game = static_cast<int32_t>(server.game_id);
  const auto area = static_cast<int32_t>(server.area_id);
  std::vector<uint32_t> leading;
  // Called after ListServerNodes has returned, so the node cache's lock is taken while no data
  // lock is held.
  CNodeCacheData& cache = CNodeCacheData::Get();
  if ((options & kBatchCollectedFirst) != 0) {
    if (auto entries = cache.CollectedNodes(game, area, server.server_name, kNodeKindAll)) {
      for (const NodeCacheEntry& entry : *entries) {
        leading.push_back(static_cast<uint32_t>(entry.node_id));
      }
    }
  }
  if ((options & kBatchUsedFirst) != 0) {
    if (auto entries = cache.UsedNodes(game, kNodeKindAll)) {
      for (const NodeCacheEntry& entry : *entries) {
        // Used lists are per game, so only entries for this area and resolved server name lead.
        if (entry.area_id == area && entry.server_id == server.server_name) {
          leading.push_back(static_cast<uint32_t>(entry.node_id));
        }
      }
    }
  }
  return leading;
}

// --------------------------------------------------------- Node cache names

void ApplyCurrentNames(std::vector<NodeCacheEntry>& entries) {
  for (NodeCacheEntry& entry : entries) {
    // Each entry resolves its server again; an entry whose node is not listed keeps its stored
    // name, and node_type is never changed here.
    const std::optional<NodeInfo> node =
        FindListedNode(static_cast<uint32_t>(entry.game_id), static_cast<uint32_t>(entry.area_id),
                       entry.server_id, static_cast<uint32_t>(entry.node_id));
    if (node) entry.node_name = node->name;
  }
}

}  // namespace vanto::DataCenter
