// The nodes the user accelerated through (used, per game, five at most, newest first)
// and the nodes the user marked as favourites (collected, per game server, in the order
// added), remembered across runs in <base>speed/node_cache.json.
//
// One mutex guards both lists and the file: every change is saved under it, so the file
// always holds what the lists hold. The node lists are read before the lock is taken
// (never while holding it), so no two data-object locks are ever held together.
#ifndef VANTO_DATA_NODE_CACHE_DATA_H_
#define VANTO_DATA_NODE_CACHE_DATA_H_

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/singleton.h"

namespace vanto::DataCenter {

struct NodeCacheEntry {
  int32_t game_id = 0;
  int32_t area_id = 0;
  std::u16string server_id;  // the server name
  int32_t node_id = 0;
  std::u16string node_name;
  int32_t node_type = 0;   // the node's type from its node list
  uint64_t save_time = 0;  // seconds since 1970 when the entry was made

  bool operator==(const NodeCacheEntry& other) const;
};

// Node-kind filter of the queries.
inline constexpr int32_t kNodeKindAll = -1;   // every entry
inline constexpr int32_t kNodeKindGame = 0;   // node types 1 to 4
inline constexpr int32_t kNodeKindOther = 1;  // node types 5 and 6
// Any other filter value selects nothing.
bool MatchesNodeKind(int32_t kind, int32_t node_type);

class CNodeCacheData {
 public:
  static constexpr std::size_t kUsedPerGame = 5;

  // Reads the file into both lists (replacing what they held) and fixes the file's path
  // under the base directory. A missing or malformed file leaves both lists empty.
  void Load();
  // Replaces the file with both lists (compact JSON, atomically). False on failure.
  bool Save();
  std::string FilePath() const;

  // The acceleration start, after the engine accepted: |node| joins the front of the
  // game's used list, the sixth entry drops out, and the file is saved.
  void AddUsedNode(int32_t game_id, int32_t area_id, const std::u16string& server_name,
                   int32_t node_id, const std::u16string& node_name, int32_t node_type);
  // Collects a node the server lists (its name and type come from the node list) and
  // saves. False when the server does not list it, or when it is collected already for
  // that server (a node is collected once).
  bool AddCollectedNode(int32_t game_id, int32_t area_id, const std::u16string& server_name,
                        int32_t node_id);
  // Removes the node from the server's collected nodes and saves; false when it was not
  // collected there.
  bool RemoveCollectedNode(int32_t game_id, int32_t area_id, const std::u16string& server_name,
                           int32_t node_id);
  // After a node download of the server: entries naming its nodes take their current
  // names and types (saved when anything changed).
  void RefreshServer(uint32_t game_id, uint32_t area_id, const std::u16string& server_name);

  // The stored entries selected by |kind| (names as stored); nullopt for a game or
  // server with no list at all.
  std::optional<std::vector<NodeCacheEntry>> UsedNodes(int32_t game_id, int32_t kind) const;
  std::optional<std::vector<NodeCacheEntry>> CollectedNodes(int32_t game_id, int32_t area_id,
                                                            const std::u16string& server_name,
                                                            int32_t kind) const;

  static CNodeCacheData& Get() { return TSingleton<CNodeCacheData>::Instance(); }

 private:
  using CollectKey = std::tuple<int32_t, int32_t, std::u16string>;

  // The server name as the catalogue resolves it (the first server's name for an empty
  // one), so that "" and the first server's own name meet; as given when unknown.
  static std::u16string CanonicalServer(int32_t game_id, int32_t area_id,
                                        const std::u16string& server_name);
  bool SaveLocked();
  Json::Value DocumentLocked() const;
  void ReadDocumentLocked(const Json::Value& root);
  std::string PathLocked() const;

  mutable std::mutex mutex_;
  std::map<int32_t, std::deque<NodeCacheEntry>> used_;
  std::map<CollectKey, std::vector<NodeCacheEntry>> collected_;
  std::string path_;
};

}  // namespace vanto::DataCenter

#endif  // VANTO_DATA_NODE_CACHE_DATA_H_
