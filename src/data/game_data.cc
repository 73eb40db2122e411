/*
 * Keeps the game catalogue in memory, with a separate mutex for each store: games, categories,
 * default list, search results, own-games source, last accelerations, per-game settings and nodes.
 * Game records and the category tree are immutable shared snapshots. Writers build a new snapshot
 * outside the lock, swap pointers under it, and let the replaced snapshot be freed after
 * unlocking; readers copy the pointer and read without the lock. Each game is held with a level. A
 * store below the held level only adds tags and a free day to the record; any other store replaces
 * it.
 */
#include "data/game_data.h"

#include <algorithm>
#include <initializer_list>
#include <unordered_set>
#include <utility>

#include "common/app_paths.h"

namespace vanto::DataCenter {

namespace {

// The tags and free day a lower-level store brings to a richer record. Null when it
// would change nothing, so an unchanged record is not copied.
GameSnapshot MergeIntoRicher(const GameInfo& stored, const GameInfo& incoming) {
  // A free day counts as new when it is set (1 or more) and either differs from the stored one or
  // the stored tags lack the limited-time-free tag.
  const bool adds_free_day =
      incoming.free_day >= 1 &&
      (stored.free_day != incoming.free_day || !HasTag(stored.first_ids, tags::kLimitTimeFree));
  auto adds_any = [](const std::vector<std::u16string>& have,
                     const std::vector<std::u16string>& more) {
    for (const std::u16string& id : more) {
      if (!HasTag(have, id)) return true;
    }
    return false;
  };
  if (!adds_free_day && !adds_any(stored.first_ids, incoming.first_ids) &&
      !adds_any(stored.second_ids, incoming.second_ids)) {
    return nullptr;
  }
  // Starts from a copy of the stored record, so its richer fields stay and only tags and the free
  // day come from the incoming one.
  auto merged = std::make_shared<GameInfo>(stored);
  // Clamped at 0, so an unset incoming free day (-1) is passed as 0.
  ApplyFreeDay(*merged, std::max<int64_t>(incoming.free_day, 0));
  for (const std::u16string& id : incoming.first_ids) AddTag(merged->first_ids, id);
  for (const std::u16string& id : incoming.second_ids) AddTag(merged->second_ids, id);
  return merged;
}

// The invariants every stored record keeps, whoever built it: a default mode is one
// of the defined ones, and a free day is either unset or at least one day.
GameSnapshot MakeSnapshot(GameInfo game) {
  // Example: a free_day of 0 or -5 both become -1, so "unset" has a single value.
  game.default_mode = NormaliseDefaultMode(game.default_mode);
  if (game.free_day < 1) game.free_day = -1;
  return std::make_shared<const GameInfo>(std::move(game));
}

}  // namespace

// ------------------------------------------------------------------ Game map

void CGameData::StoreGames(std::vector<GameInfo> games, uint32_t level) {
  // The snapshots are built before the lock: the lock only swaps pointers.
  std::vector<GameSnapshot> incoming;
  incoming.reserve(games.size());
  for (GameInfo& game : games) incoming.push_back(MakeSnapshot(std::move(game)));

  // Replaced records go back into |incoming| and are released after the lock.
  std::lock_guard<std::mutex> lock(games_mutex_);
  for (GameSnapshot& game : incoming) {
    // A new id is stored at the given level; a held id falls through to the level comparison.
    auto [it, inserted] = games_.try_emplace(game->id, StoredGame{game, level});
    if (inserted) continue;
    StoredGame& stored = it->second;
    // The held record is richer: it keeps its level and fields, gaining only new tags and a free
    // day.
    if (stored.level > level) {
      // Copying a record here is bounded by the few records richer than a list entry
      // that actually gain a tag; every other case only moves a pointer.
      if (GameSnapshot merged = MergeIntoRicher(*stored.game, *game)) {
        game = std::move(merged);
        stored.game.swap(game);
      }
    } else {
      // A store at the same or a higher level replaces the record and takes the new level. The old
      // pointer lands in incoming.
      stored.game.swap(game);
      stored.level = level;
    }
  }
}

void CGameData::StoreDetail(GameInfo game) {
  GameSnapshot snapshot = MakeSnapshot(std::move(game));
  const uint32_t id = snapshot->id;
  std::lock_guard<std::mutex> lock(games_mutex_);
  // operator[] creates the entry for an id not yet held, so a detail record needs no prior list
  // entry.
  StoredGame& stored = games_[id];
  stored.game.swap(snapshot);  // the old record is released after the lock
  stored.level = kLevelDetail;
}

bool CGameData::UpdateGame(uint32_t game_id, const std::function<void(GameInfo&)>& change,
                           uint32_t level) {
  return Update(game_id, change, level);
}

bool CGameData::UpdateGameKeepingLevel(uint32_t game_id,
                                       const std::function<void(GameInfo&)>& change) {
  return Update(game_id, change, std::nullopt);
}

bool CGameData::Update(uint32_t game_id, const std::function<void(GameInfo&)>& change,
                       std::optional<uint32_t> level) {
  // This is an optimistic update. change runs outside the lock on a copy and may run more than
  // once, so it must have no effects beyond its argument.
  for (;;) {
    const GameSnapshot current = Find(game_id);
    if (!current) return false;
    GameInfo changed = *current;
    change(changed);
    changed.id = game_id;  // the record stays under its key
    GameSnapshot next = MakeSnapshot(std::move(changed));
    std::lock_guard<std::mutex> lock(games_mutex_);
    auto it = games_.find(game_id);
    if (it == games_.end()) return false;
    if (it->second.game != current) continue;  // stored meanwhile: redo on the newer record
    it->second.game.swap(next);  // the old record is released after the lock
    // Without a level (UpdateGameKeepingLevel), the held level stays.
    if (level) it->second.level = *level;
    return true;
  }
}

void CGameData::MarkStale(uint32_t game_id) {
  std::lock_guard<std::mutex> lock(games_mutex_);
  auto it = games_.find(game_id);
  // Lowering the level to kLevelUserGames lets a later store at that level or above replace the
  // record instead of merging into it.
  if (it != games_.end()) it->second.level = kLevelUserGames;
}

GameSnapshot CGameData::Find(uint32_t game_id) const {
  std::lock_guard<std::mutex> lock(games_mutex_);
  auto it = games_.find(game_id);
  return it == games_.end() ? nullptr : it->second.game;
}

// The returned copy shares the snapshot pointer; the record itself is not copied.
std::optional<StoredGame> CGameData::FindWithLevel(uint32_t game_id) const {
  std::lock_guard<std::mutex> lock(games_mutex_);
  auto it = games_.find(game_id);
  if (it == games_.end()) return std::nullopt;
  return it->second;
}

std::optional<uint32_t> CGameData::Level(uint32_t game_id) const {
  std::lock_guard<std::mutex> lock(games_mutex_);
  auto it = games_.find(game_id);
  if (it == games_.end()) return std::nullopt;
  return it->second.level;
}

bool CGameData::IsDetail(uint32_t game_id) const {
  const std::optional<uint32_t> level = Level(game_id);
  return level && *level == kLevelDetail;
}

// Ids not held are left out, so the result can be shorter than game_ids; order follows game_ids.
std::vector<GameSnapshot> CGameData::FindAll(const std::vector<uint32_t>& game_ids) const {
  std::vector<GameSnapshot> found;
  found.reserve(game_ids.size());
  std::lock_guard<std::mutex> lock(games_mutex_);
  for (uint32_t id : game_ids) {
    auto it = games_.find(id);
    if (it != games_.end()) found.push_back(it->second.game);
  }
  return found;
}

std::size_t CGameData::GameCount() const {
  std::lock_guard<std::mutex> lock(games_mutex_);
  return games_.size();
}

// ---------------------------------------------------------------- Categories

void CGameData::ReplaceCategories(CategoryList categories) {
  // The tree is built before locking, so the lock covers only the pointer swap.
  CategorySnapshot snapshot = std::make_shared<const CategoryList>(std::move(categories));
  std::lock_guard<std::mutex> lock(categories_mutex_);
  categories_.swap(snapshot);  // the old tree is released after the lock
}

CategorySnapshot CGameData::Categories() const {
  std::lock_guard<std::mutex> lock(categories_mutex_);
  return categories_;
}

// Scans the snapshot outside the lock and returns a copy of the subcategories of the first
// category with that id.
std::optional<std::vector<GameSubCategory>> CGameData::SubCategories(uint32_t category_id) const {
  const CategorySnapshot categories = Categories();
  for (const GameCategory& category : *categories) {
    if (category.id == category_id) return category.subcategories;
  }
  return std::nullopt;
}

std::optional<GameSubCategory> CGameData::FindSubCategory(uint32_t category_id,
                                                          uint32_t subcategory_id) const {
  const CategorySnapshot categories = Categories();
  for (const GameCategory& category : *categories) {
    if (category.id != category_id) continue;
    for (const GameSubCategory& sub : category.subcategories) {
      if (sub.id == subcategory_id) return sub;
    }
    // Only the first category with a matching id is searched.
    return std::nullopt;
  }
  return std::nullopt;
}

// -------------------------------------------------------------- Default list

void CGameData::ReplaceDefaultList(std::vector<uint32_t> game_ids) {
  std::lock_guard<std::mutex> lock(default_mutex_);
  // The old list is swapped into game_ids and freed after the lock is released.
  default_list_.swap(game_ids);
}

std::vector<uint32_t> CGameData::DefaultList() const {
  std::lock_guard<std::mutex> lock(default_mutex_);
  return default_list_;
}

// -------------------------------------------------------------- Search cache

void CGameData::StoreSearchResult(uint32_t key, std::vector<uint32_t> game_ids) {
  std::lock_guard<std::mutex> lock(search_mutex_);
  // Replacing a held key never evicts another one.
  if (search_cache_.count(key) == 0) {
    while (search_cache_.size() >= kSearchCacheCapacity) search_cache_.erase(search_cache_.begin());
  }
  search_cache_[key] = std::move(game_ids);
}

std::optional<std::vector<uint32_t>> CGameData::SearchResult(uint32_t key) const {
  std::lock_guard<std::mutex> lock(search_mutex_);
  auto it = search_cache_.find(key);
  if (it == search_cache_.end()) return std::nullopt;
  return it->second;
}

std::vector<uint32_t> CGameData::SearchKeys() const {
  std::lock_guard<std::mutex> lock(search_mutex_);
  std::vector<uint32_t> keys;
  keys.reserve(search_cache_.size());
  for (const auto& entry : search_cache_) keys.push_back(entry.first);
  return keys;
}

// ----------------------------------------------------------- User's own games

void CGameData::SetOwnGamesSource(OwnGamesSource source) {
  std::lock_guard<std::mutex> lock(own_games_mutex_);
  own_games_source_ = std::move(source);
}

// The source is copied under the lock and called outside it, so own_games_mutex_ is not held while
// it runs.
std::vector<uint32_t> CGameData::OwnGameIds() const {
  OwnGamesSource source;
  {
    std::lock_guard<std::mutex> lock(own_games_mutex_);
    source = own_games_source_;
  }
  // With no source set, the user has no own games.
  return source ? source() : std::vector<uint32_t>{};
}

// Own games come first, then defaults, each id once at its first place: own [3,1] and defaults
// [1,7] give [3,1,7].
std::vector<uint32_t> CGameData::MyDefaultGameIds() const {
  const std::vector<uint32_t> ids = OwnGameIds();
  const std::vector<uint32_t> defaults = DefaultList();
  std::vector<uint32_t> merged;
  merged.reserve(ids.size() + defaults.size());
  std::unordered_set<uint32_t> seen;
  for (const std::vector<uint32_t>* list :
       std::initializer_list<const std::vector<uint32_t>*>{&ids, &defaults}) {
    for (uint32_t id : *list) {
      if (seen.insert(id).second) merged.push_back(id);
    }
  }
  return merged;
}

// ------------------------------------------------------------- Per-game files

std::string CGameData::GameFilePath() const { return AppPaths::Get().Under("config/game.json"); }

void CGameData::StoreLastAccel(LastAccelRecord record) {
  std::lock_guard<std::mutex> lock(last_accel_mutex_);
  const uint32_t id = record.game_id;
  // One record per game; a newer record replaces the held one.
  last_accel_[id] = std::move(record);
}

void CGameData::ReplaceLastAccel(std::vector<LastAccelRecord> records) {
  // The map is built outside the lock. For duplicate game ids in records, the last one wins.
  std::map<uint32_t, LastAccelRecord> replacement;
  for (LastAccelRecord& record : records) {
    const uint32_t id = record.game_id;
    replacement[id] = std::move(record);
  }
  std::lock_guard<std::mutex> lock(last_accel_mutex_);
  last_accel_ = std::move(replacement);
}

std::optional<LastAccelRecord> CGameData::LastAccel(uint32_t game_id) const {
  std::lock_guard<std::mutex> lock(last_accel_mutex_);
  auto it = last_accel_.find(game_id);
  if (it == last_accel_.end()) return std::nullopt;
  return it->second;
}

std::vector<LastAccelRecord> CGameData::AllLastAccel() const {
  std::lock_guard<std::mutex> lock(last_accel_mutex_);
  std::vector<LastAccelRecord> records;
  records.reserve(last_accel_.size());
  // Records come out in ascending game id, the map's order.
  for (const auto& entry : last_accel_) records.push_back(entry.second);
  return records;
}

void CGameData::ReplaceGameSettings(uint32_t game_id, std::vector<GameSetting> settings) {
  // One per type: a later setting of the same type replaces the earlier one in place.
  std::vector<GameSetting> unique;
  for (GameSetting& setting : settings) {
    // Each setting is filed under game_id, whatever id it carried.
    setting.game_id = game_id;
    auto same = std::find_if(unique.begin(), unique.end(),
                             [&](const GameSetting& s) { return s.type == setting.type; });
    // Types [2,5,2] give two settings: the later type-2 setting in the first one's place, then
    // type 5.
    if (same == unique.end()) {
      unique.push_back(std::move(setting));
    } else {
      *same = std::move(setting);
    }
  }
  std::lock_guard<std::mutex> lock(settings_mutex_);
  // An empty list removes the game's entry, so GameSettings then returns an empty vector.
  if (unique.empty()) {
    settings_.erase(game_id);
  } else {
    settings_[game_id] = std::move(unique);
  }
}

void CGameData::StoreGameSetting(GameSetting setting) {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  // operator[] creates the game's list on first use. A held type is replaced in place; a new type
  // is appended.
  std::vector<GameSetting>& list = settings_[setting.game_id];
  auto same = std::find_if(list.begin(), list.end(),
                           [&](const GameSetting& s) { return s.type == setting.type; });
  if (same == list.end()) {
    list.push_back(std::move(setting));
  } else {
    *same = std::move(setting);
  }
}

std::vector<GameSetting> CGameData::GameSettings(uint32_t game_id) const {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  auto it = settings_.find(game_id);
  return it == settings_.end() ? std::vector<GameSetting>{} : it->second;
}

std::optional<GameSetting> CGameData::FindGameSetting(uint32_t game_id, uint32_t type) const {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  auto it = settings_.find(game_id);
  if (it == settings_.end()) return std::nullopt;
  for (const GameSetting& setting : it->second) {
    if (setting.type == type) return setting;
  }
  return std::nullopt;
}

// ------------------------------------------------------------------ Node map

std::size_t CGameData::InsertNodes(std::vector<NodeInfo> nodes) {
  std::size_t inserted = 0;
  std::lock_guard<std::mutex> lock(nodes_mutex_);
  for (NodeInfo& node : nodes) {
    const uint32_t id = node.id;
    // An id already held keeps its node; the return value counts only new ids.
    if (nodes_.try_emplace(id, std::move(node)).second) ++inserted;
  }
  return inserted;
}

std::optional<NodeInfo> CGameData::FindNode(uint32_t node_id) const {
  std::lock_guard<std::mutex> lock(nodes_mutex_);
  auto it = nodes_.find(node_id);
  if (it == nodes_.end()) return std::nullopt;
  return it->second;
}

std::vector<NodeInfo> CGameData::FindNodes(const std::vector<uint32_t>& node_ids) const {
  std::vector<NodeInfo> found;
  found.reserve(node_ids.size());
  std::lock_guard<std::mutex> lock(nodes_mutex_);
  for (uint32_t id : node_ids) {
    auto it = nodes_.find(id);
    if (it != nodes_.end()) found.push_back(it->second);
  }
  return found;
}

bool CGameData::UpdateNode(uint32_t node_id, const std::function<void(NodeInfo&)>& change) {
  std::lock_guard<std::mutex> lock(nodes_mutex_);
  auto it = nodes_.find(node_id);
  if (it == nodes_.end()) return false;
  // change runs under nodes_mutex_, which is not recursive, so it must not call the node methods.
  // The id is restored afterwards so the key and the record agree.
  change(it->second);
  it->second.id = node_id;  // the node stays under its key
  return true;
}

std::size_t CGameData::UpdateNodesOfMachine(std::u16string_view machine_id,
                                            const std::function<void(NodeInfo&)>& change) {
  std::size_t changed = 0;
  std::lock_guard<std::mutex> lock(nodes_mutex_);
  for (auto& [id, node] : nodes_) {
    // Every node of the machine is changed under one lock and counted; the result is 0 when none
    // matches.
    if (node.machine_id != machine_id) continue;
    change(node);
    node.id = id;
    ++changed;
  }
  return changed;
}

std::size_t CGameData::NodeCount() const {
  std::lock_guard<std::mutex> lock(nodes_mutex_);
  return nodes_.size();
}

}  // namespace vanto::DataCenter
