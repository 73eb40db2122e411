// The game data centre: one process-wide catalogue that the downloads fill and the
// query exports read. Each container has its own mutex; no two are ever held together
// and no caller's buffer is written under one.
//
// Game records are shared immutable snapshots: a store builds a new GameInfo and swaps
// the pointer in, a query copies the pointer under the lock and reads the record
// without it. A game with hundreds of areas is therefore never copied by a query, and
// a reader keeps a consistent record even while a newer one is being stored.
#ifndef VANTO_DATA_GAME_DATA_H_
#define VANTO_DATA_GAME_DATA_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/singleton.h"
#include "data/game_records.h"
#include "data/node_records.h"

namespace vanto::DataCenter {

using GameSnapshot = std::shared_ptr<const GameInfo>;
using CategoryList = std::vector<GameCategory>;
using CategorySnapshot = std::shared_ptr<const CategoryList>;

struct StoredGame {
  GameSnapshot game;  // never null
  uint32_t level = kLevelSearch;
};

// The last acceleration of one game, as config/game.json keeps it.
struct LastAccelRecord {
  uint32_t game_id = 0;
  uint32_t area_id = 0;
  std::u16string area_name;
  std::u16string server_name;  // servers are identified by name
  uint32_t node_mode = 0;      // 0: the node was chosen automatically
  uint32_t node_id = 0;
  uint32_t accel_mode = 0;
  uint64_t last_time = 0;
  uint64_t last_seconds = 0;
  uint64_t total_seconds = 0;
};

// One game setting that arrived with a game's detail, one per game and type.
struct GameSetting {
  uint32_t game_id = 0;
  uint32_t type = 0;
  std::u16string name;
  std::u16string value;
  bool enabled = false;
};

class CGameData {
 public:
  // Search results held at most; storing another key evicts the smallest key.
  static constexpr std::size_t kSearchCacheCapacity = 10;

  // ---------------------------------------------------------------- Game map

  // Stores a batch under one lock with |level| (kLevelSearch, kLevelList or
  // kLevelUserGames). A game stored with a higher level keeps its record: only the
  // free-day rule (with the incoming value, at least 0) and the new first/second
  // category ids are merged in. Otherwise the record is replaced and takes |level|.
  void StoreGames(std::vector<GameInfo> games, uint32_t level);
  // Replaces (or inserts) the record with level kLevelDetail, whatever was stored.
  void StoreDetail(GameInfo game);
  // Read-modify-write of a stored record: |change| runs on a copy outside the lock and
  // the result is stored with |level| only if no other store replaced the record
  // meanwhile (otherwise it runs again on the newer record). |change| may run more
  // than once and must not call into this object. False when the game is not stored.
  bool UpdateGame(uint32_t game_id, const std::function<void(GameInfo&)>& change, uint32_t level);
  // The same, keeping the level the record has when it is stored (a node list merged
  // into a listed game does not make its detail loaded).
  bool UpdateGameKeepingLevel(uint32_t game_id, const std::function<void(GameInfo&)>& change);
  // Lowers a stored record to kLevelUserGames, keeping it, so that the next start
  // downloads its detail again. Nothing happens for a game not stored.
  void MarkStale(uint32_t game_id);

  // The stored record, or null.
  GameSnapshot Find(uint32_t game_id) const;
  std::optional<StoredGame> FindWithLevel(uint32_t game_id) const;
  std::optional<uint32_t> Level(uint32_t game_id) const;
  bool IsDetail(uint32_t game_id) const;
  // The stored records of |game_ids| in that order, skipping ids not stored.
  std::vector<GameSnapshot> FindAll(const std::vector<uint32_t>& game_ids) const;
  std::size_t GameCount() const;

  // ------------------------------------------------------------- Categories

  void ReplaceCategories(CategoryList categories);
  // The category list as last stored (never null; empty before the first download).
  CategorySnapshot Categories() const;
  // The sub-categories of a first-level category; nullopt when it is not listed.
  std::optional<std::vector<GameSubCategory>> SubCategories(uint32_t category_id) const;
  std::optional<GameSubCategory> FindSubCategory(uint32_t category_id,
                                                 uint32_t subcategory_id) const;

  // ----------------------------------------------------------- Default list

  void ReplaceDefaultList(std::vector<uint32_t> game_ids);
  std::vector<uint32_t> DefaultList() const;

  // ----------------------------------------------------------- Search cache

  // Sets the result under |key| (replacing an earlier one); when the cache is full and
  // |key| is new, the smallest key is dropped first.
  void StoreSearchResult(uint32_t key, std::vector<uint32_t> game_ids);
  std::optional<std::vector<uint32_t>> SearchResult(uint32_t key) const;
  std::vector<uint32_t> SearchKeys() const;  // ascending

  // ------------------------------------------------------- User's own games

  // The user's own game ids are kept with the user data; the account code registers
  // where to read them. No source means no own games. The source is called without
  // any lock of this object held.
  using OwnGamesSource = std::function<std::vector<uint32_t>()>;
  void SetOwnGamesSource(OwnGamesSource source);
  std::vector<uint32_t> OwnGameIds() const;
  // The own games, then the default list, each id once, in that order.
  std::vector<uint32_t> MyDefaultGameIds() const;

  // ------------------------------------------------------- Per-game files

  // config/game.json under the base directory: the last-acceleration records.
  std::string GameFilePath() const;

  // The last-acceleration records, one per game id.
  void StoreLastAccel(LastAccelRecord record);
  void ReplaceLastAccel(std::vector<LastAccelRecord> records);
  std::optional<LastAccelRecord> LastAccel(uint32_t game_id) const;
  std::vector<LastAccelRecord> AllLastAccel() const;  // ascending game id

  // The settings of each game, from its detail; one per type, in storing order.
  void ReplaceGameSettings(uint32_t game_id, std::vector<GameSetting> settings);
  // Adds or replaces the setting of the same game and type.
  void StoreGameSetting(GameSetting setting);
  std::vector<GameSetting> GameSettings(uint32_t game_id) const;
  std::optional<GameSetting> FindGameSetting(uint32_t game_id, uint32_t type) const;

  // ------------------------------------------------------------- Node map

  // Stores the nodes whose ids are not stored yet, in order; a stored node keeps what
  // the first answer that listed it said (name, address, group, source). Returns how
  // many were inserted.
  std::size_t InsertNodes(std::vector<NodeInfo> nodes);
  std::optional<NodeInfo> FindNode(uint32_t node_id) const;
  // The stored nodes of |node_ids| in that order, skipping ids not stored.
  std::vector<NodeInfo> FindNodes(const std::vector<uint32_t>& node_ids) const;
  // Changes one stored node under the node map's lock (measurements are folded so,
  // node by node, while readers copy). |change| must not call into this object.
  // False when the node is not stored.
  bool UpdateNode(uint32_t node_id, const std::function<void(NodeInfo&)>& change);
  // The same for every stored node of that machine id; returns how many were changed.
  std::size_t UpdateNodesOfMachine(std::u16string_view machine_id,
                                   const std::function<void(NodeInfo&)>& change);
  std::size_t NodeCount() const;

  static CGameData& Get() { return TSingleton<CGameData>::Instance(); }

 private:
  bool Update(uint32_t game_id, const std::function<void(GameInfo&)>& change,
              std::optional<uint32_t> level);

  mutable std::mutex games_mutex_;
  std::unordered_map<uint32_t, StoredGame> games_;

  mutable std::mutex categories_mutex_;
  CategorySnapshot categories_ = std::make_shared<const CategoryList>();

  mutable std::mutex default_mutex_;
  std::vector<uint32_t> default_list_;

  mutable std::mutex search_mutex_;
  std::map<uint32_t, std::vector<uint32_t>> search_cache_;

  mutable std::mutex own_games_mutex_;
  OwnGamesSource own_games_source_;

  mutable std::mutex last_accel_mutex_;
  std::map<uint32_t, LastAccelRecord> last_accel_;

  mutable std::mutex settings_mutex_;
  std::unordered_map<uint32_t, std::vector<GameSetting>> settings_;

  mutable std::mutex nodes_mutex_;
  std::unordered_map<uint32_t, NodeInfo> nodes_;
};

}  // namespace vanto::DataCenter

#endif  // VANTO_DATA_GAME_DATA_H_
