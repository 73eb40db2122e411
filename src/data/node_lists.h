// The node lists of a game server, read from the catalogue (which ids a server lists)
// and the node map (what each node is): the sorted, filtered list the speed tests and
// the acceleration start work from, the batches the UI pages through, and the checks
// whether a server's nodes are loaded.
//
// Each function takes the catalogue's lock and then the node map's, one after the
// other, never both; so a list may mix a record with nodes stored a moment later.
#ifndef VANTO_DATA_NODE_LISTS_H_
#define VANTO_DATA_NODE_LISTS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/node_records.h"

namespace vanto::DataCenter {

struct NodeCacheEntry;

// The game server the catalogue resolves (area by id, server by name, the first server
// for an empty name, the area itself when it has no servers); nullopt when unknown.
std::optional<ServerKey> ResolveServerKey(uint32_t game_id, uint32_t area_id,
                                          std::u16string_view server_name);
// The resolved key, or the key as given when the catalogue does not know the server
// (measurements and cache entries of a server not loaded yet still have a home).
ServerKey ServerKeyOf(uint32_t game_id, uint32_t area_id, std::u16string_view server_name);

// Which order a list is arranged in (see node_records.h).
enum class NodeOrder {
  kBatch,    // by the measurements for the server: what the UI offers
  kPreTest,  // by group, load and address only: the order in which nodes are tested
};

// The filter text matches a node when its display name contains the text, ASCII
// letters compared without case ("hk" finds "HK-01"). An empty text matches every node.
bool NodeMatchesFilter(const NodeInfo& node, std::u16string_view filter);
// Two filter texts that find the same nodes (they differ at most in the case of ASCII
// letters, which matching ignores).
bool SameNodeFilter(std::u16string_view a, std::u16string_view b);

// A server's nodes for one use, sorted and filtered.
struct ServerNodeList {
  ServerKey server;             // the resolved server the measurements are keyed by
  std::vector<NodeInfo> nodes;  // in |order|
};

// The nodes the catalogue lists for the server whose node map entry came from the
// node list of |use| (normal: source 1, exclusive: source 4), those matching |filter|,
// arranged in |order|. Nullopt when the game, area or server is unknown; an empty list
// when its nodes are not loaded.
std::optional<ServerNodeList> ListServerNodes(uint32_t game_id, uint32_t area_id,
                                              std::u16string_view server_name, NodeUse use,
                                              NodeOrder order, std::u16string_view filter = {});

// The node when the server lists it (any use) and it is in the node map.
std::optional<NodeInfo> FindListedNode(uint32_t game_id, uint32_t area_id,
                                       std::u16string_view server_name, uint32_t node_id);

// The server lists nodes of |use| and at least one of them is in the node map, that
// is, the server's node list of that use has been downloaded.
bool HasServerNodes(uint32_t game_id, uint32_t area_id, std::u16string_view server_name,
                    NodeUse use);

// ------------------------------------------------------------------ Batches

// Flags of NodeBatchRequest::options.
inline constexpr uint32_t kBatchCollectedFirst = 0x1;  // the server's collected nodes lead
inline constexpr uint32_t kBatchUsedFirst = 0x2;       // then the recently used ones

// One page of a server's node list.
struct NodeBatchRequest {
  static constexpr uint32_t kDefaultSize = 10;

  std::u16string filter;         // NodeMatchesFilter; empty: every node
  uint32_t options = 0;          // kBatchCollectedFirst | kBatchUsedFirst
  uint32_t index = 0;            // 0 = the first page
  uint32_t size = kDefaultSize;  // nodes per page; 0 means kDefaultSize
};

// The page |request.index| of the server's list for |use|: the list is the nodes
// matching the filter, led (when the options say so) by the server's collected nodes in
// the order they were collected, then its used nodes newest first, each node once and
// only while the server still lists it; the rest follow in batch order. Page i holds
// list items [i * size, (i + 1) * size), with the server they were resolved for.
// Nullopt when the server is unknown; no nodes past the last page.
std::optional<ServerNodeList> NodeBatch(uint32_t game_id, uint32_t area_id,
                                        std::u16string_view server_name, NodeUse use,
                                        const NodeBatchRequest& request);
// The ids |options| put first on |server|'s list: its collected nodes in the order
// collected (kBatchCollectedFirst), then its used nodes newest first (kBatchUsedFirst).
// Repeats and nodes the server no longer lists are left to ComposeBatch.
std::vector<uint32_t> LeadingNodeIds(const ServerKey& server, uint32_t options);
// The composition NodeBatch applies to a list already read: |sorted| is the filtered
// list in batch order, |leading_ids| the ids to lead with, in order (ids not in
// |sorted| are skipped, repeats ignored).
std::vector<NodeInfo> ComposeBatch(std::vector<NodeInfo> sorted,
                                   const std::vector<uint32_t>& leading_ids,
                                   const NodeBatchRequest& request);

// --------------------------------------------------------- Node cache names

// Replaces each entry's node name with the node's current name when its server still
// lists the node, for the node cache's lists.
void ApplyCurrentNames(std::vector<NodeCacheEntry>& entries);

}  // namespace vanto::DataCenter

#endif  // VANTO_DATA_NODE_LISTS_H_
