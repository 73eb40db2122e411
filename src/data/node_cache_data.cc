/*
 * Keeps two lists of node-cache entries in memory and mirrors them to a JSON file. Used nodes are
 * a per-game deque, newest first and capped at kUsedPerGame; collected nodes are a vector per
 * (game, area, server) key, with at most one entry per node id. Load fills both maps through
 * ReadDocumentLocked. Each change takes mutex_, edits a map, then calls SaveLocked, which rewrites
 * the whole document built by DocumentLocked. Server names pass through CanonicalServer before
 * they key anything, and node-list lookups run before the mutex is taken; queries copy matching
 * entries out through Select.
 */
#include "data/node_cache_data.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include "common/app_paths.h"
#include "common/file_util.h"
#include "common/json_file.h"
#include "common/text.h"
#include "data/node_lists.h"

namespace vanto::DataCenter {
namespace {

// Joined to the base directory by AppPaths; PathLocked falls back to it until Load has set path_.
constexpr char kRelativePath[] = "speed/node_cache.json";

// Wall-clock seconds since the epoch, stored as each new entry's save_time.
uint64_t NowSeconds() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

// A number as strtol reads it from |text| (blanks and a sign allowed, the digits then
// stop at the first other character); nullopt when no digit was read or the value is
// beyond 32 bits. |end| receives the first character not read.
std::optional<int32_t> LeadingNumber(const char* text, const char** end) {
  char* stop = nullptr;
  // Reset first so that ERANGE can only come from this strtol call.
  errno = 0;
  const long value = std::strtol(text, &stop, 10);
  // stop == text means no digit was read. The INT32 bounds matter where long is 64 bits:
  // "3000000000" parses there but is rejected here. On failure *end is left untouched, so callers
  // must test the result before using it.
  if (stop == text || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
    return std::nullopt;
  }
  *end = stop;
  return static_cast<int32_t>(value);
}

// Trailing text is ignored, so "10" and "10abc" both give game 10.
std::optional<int32_t> ParseGameName(const std::string& name) {
  const char* end = nullptr;
  return LeadingNumber(name.c_str(), &end);
}

// "<game>-<area>".
std::optional<std::pair<int32_t, int32_t>> ParseCollectName(const std::string& name) {
  // Example: "10-3" reads 10, and rest stops at '-'. The area is then read from "3", giving (10,
  // 3). "10 3" has no '-' right after the digits and yields nullopt.
  const char* rest = nullptr;
  const std::optional<int32_t> game = LeadingNumber(name.c_str(), &rest);
  if (!game || *rest != '-') return std::nullopt;
  const std::optional<int32_t> area = LeadingNumber(rest + 1, &rest);
  if (!area) return std::nullopt;
  return std::make_pair(*game, *area);
}

// One entry of the file; members missing, null, empty or of another type keep the
// defaults (the ids of the member name the entry sits under).
NodeCacheEntry ReadEntry(const Json::Value& object, int32_t game_id, int32_t area_id) {
  NodeCacheEntry entry;
  // A game_id or area_id inside the object wins over the ids parsed from the member name.
  entry.game_id = GetInt(object, "game_id").value_or(game_id);
  entry.area_id = GetInt(object, "area_id").value_or(area_id);
  if (auto text = GetString(object, "serverId")) entry.server_id = Utf8ToUtf16(*text);
  entry.node_id = GetInt(object, "node_id").value_or(0);
  if (auto text = GetString(object, "node_name")) entry.node_name = Utf8ToUtf16(*text);
  entry.node_type = GetInt(object, "node_type").value_or(0);
  // Only an unsigned 64-bit number is taken; anything else leaves save_time at 0.
  if (const Json::Value* time = FindMember(object, "save_time");
      time != nullptr && time->isUInt64()) {
    entry.save_time = time->asUInt64();
  }
  return entry;
}

// Writes every field under the member names ReadEntry looks for, so saved entries load back
// through ReadEntry.
Json::Value EntryJson(const NodeCacheEntry& entry) {
  Json::Value o(Json::objectValue);
  o["game_id"] = entry.game_id;
  o["area_id"] = entry.area_id;
  o["serverId"] = Utf16ToUtf8(entry.server_id);
  o["node_id"] = entry.node_id;
  o["node_name"] = Utf16ToUtf8(entry.node_name);
  o["node_type"] = entry.node_type;
  o["save_time"] = Json::UInt64(entry.save_time);
  return o;
}

// Copies the entries whose node_type passes MatchesNodeKind, keeping their order; the template
// serves both the used deque and the collected vector.
template <typename List>
std::vector<NodeCacheEntry> Select(const List& entries, int32_t kind) {
  std::vector<NodeCacheEntry> selected;
  for (const NodeCacheEntry& entry : entries) {
    if (MatchesNodeKind(kind, entry.node_type)) selected.push_back(entry);
  }
  return selected;
}

}  // namespace

// save_time is compared too, so two records of the same node made in different seconds are
// unequal.
bool NodeCacheEntry::operator==(const NodeCacheEntry& other) const {
  return game_id == other.game_id && area_id == other.area_id && server_id == other.server_id &&
         node_id == other.node_id && node_name == other.node_name && node_type == other.node_type &&
         save_time == other.save_time;
}

bool MatchesNodeKind(int32_t kind, int32_t node_type) {
  switch (kind) {
    case kNodeKindAll:
      return true;
    case kNodeKindGame:
      return node_type >= 1 && node_type <= 4;
    case kNodeKindOther:
      return node_type == 5 || node_type == 6;
    default:
      return false;
  }
}

// ---------------------------------------------------------------- The file

std::string CNodeCacheData::PathLocked() const {
  // Lets a save made before Load still reach the default location.
  return path_.empty() ? AppPaths::Get().Under(kRelativePath) : path_;
}

std::string CNodeCacheData::FilePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return PathLocked();
}

void CNodeCacheData::Load() {
  const std::string path = AppPaths::Get().Under(kRelativePath);
  Json::Value root;
  // The file is read before the lock so disk I/O does not hold the mutex. A failed read still
  // clears both maps below.
  const bool read = ReadJsonFile(path, root);
  std::lock_guard<std::mutex> lock(mutex_);
  // Set even when the read fails, so the next save creates the file at this path.
  path_ = path;
  used_.clear();
  collected_.clear();
  if (read) ReadDocumentLocked(root);
}

bool CNodeCacheData::Save() {
  std::lock_guard<std::mutex> lock(mutex_);
  return SaveLocked();
}

bool CNodeCacheData::SaveLocked() {
  // Every save rewrites the whole document, not only the changed list.
  return ReplaceFileAtomically(PathLocked(), ToCompactJson(DocumentLocked()) + "\n");
}

Json::Value CNodeCacheData::DocumentLocked() const {
  Json::Value root(Json::objectValue);
  // Each game becomes a one-member object, e.g. {"10": [...]}, in ascending id order because used_
  // is a std::map.
  Json::Value& used = root["used"] = Json::Value(Json::arrayValue);
  for (const auto& [game_id, entries] : used_) {
    Json::Value list(Json::arrayValue);
    for (const NodeCacheEntry& entry : entries) list.append(EntryJson(entry));
    Json::Value object(Json::objectValue);
    object[std::to_string(game_id)] = std::move(list);
    used.append(std::move(object));
  }
  Json::Value& collect = root["collect"] = Json::Value(Json::arrayValue);
  for (const auto& [key, entries] : collected_) {
    Json::Value list(Json::arrayValue);
    for (const NodeCacheEntry& entry : entries) list.append(EntryJson(entry));
    Json::Value object(Json::objectValue);
    // The member name holds only game and area; the server lives in each entry's serverId. Two
    // servers of game 10, area 3 therefore give two objects both named "10-3", which
    // ReadDocumentLocked splits again by serverId.
    object[std::to_string(std::get<0>(key)) + "-" + std::to_string(std::get<1>(key))] =
        std::move(list);
    collect.append(std::move(object));
  }
  return root;
}

void CNodeCacheData::ReadDocumentLocked(const Json::Value& root) {
  if (const Json::Value* used = GetArray(root, "used")) {
    for (const Json::Value& object : *used) {
      if (!object.isObject()) continue;
      for (const std::string& name : object.getMemberNames()) {
        const std::optional<int32_t> game = ParseGameName(name);
        const Json::Value* entries = GetArray(object, name.c_str());
        if (!game || entries == nullptr) continue;
        // A game appearing in several objects adds to the same deque, still capped at
        // kUsedPerGame, keeping file order (newest first as written).
        std::deque<NodeCacheEntry>& list = used_[*game];
        for (const Json::Value& item : *entries) {
          if (!item.isObject() || list.size() >= kUsedPerGame) continue;
          list.push_back(ReadEntry(item, *game, 0));
        }
        // No empty deque is kept, so UsedNodes reports nullopt for such a game rather than an
        // empty list.
        if (list.empty()) used_.erase(*game);
      }
    }
  }
  if (const Json::Value* collect = GetArray(root, "collect")) {
    for (const Json::Value& object : *collect) {
      if (!object.isObject()) continue;
      for (const std::string& name : object.getMemberNames()) {
        const auto ids = ParseCollectName(name);
        const Json::Value* entries = GetArray(object, name.c_str());
        if (!ids || entries == nullptr) continue;
        for (const Json::Value& item : *entries) {
          if (!item.isObject()) continue;
          NodeCacheEntry entry = ReadEntry(item, ids->first, ids->second);
          // The key takes the server from the entry itself, not from the member name, matching how
          // DocumentLocked flattened the servers.
          std::vector<NodeCacheEntry>& list =
              collected_[CollectKey(ids->first, ids->second, entry.server_id)];
          const bool known = std::any_of(list.begin(), list.end(), [&](const NodeCacheEntry& e) {
            return e.node_id == entry.node_id;
          });
          // A repeated node id under the same key keeps the first entry read.
          if (!known) list.push_back(std::move(entry));
        }
      }
    }
  }
}

// ---------------------------------------------------------------- Changes

std::u16string CNodeCacheData::CanonicalServer(int32_t game_id, int32_t area_id,
                                               const std::u16string& server_name) {
  // The ids are cast to unsigned for the catalogue lookup; an unknown server keeps the name as
  // given.
  return ServerKeyOf(static_cast<uint32_t>(game_id), static_cast<uint32_t>(area_id), server_name)
      .server_name;
}

void CNodeCacheData::AddUsedNode(int32_t game_id, int32_t area_id,
                                 const std::u16string& server_name, int32_t node_id,
                                 const std::u16string& node_name, int32_t node_type) {
  NodeCacheEntry entry;
  entry.game_id = game_id;
  entry.area_id = area_id;
  // The entry is built and the catalogue consulted before the lock, so no catalogue lock is taken
  // while mutex_ is held.
  entry.server_id = CanonicalServer(game_id, area_id, server_name);
  entry.node_id = node_id;
  entry.node_name = node_name;
  entry.node_type = node_type;
  entry.save_time = NowSeconds();
  std::lock_guard<std::mutex> lock(mutex_);
  std::deque<NodeCacheEntry>& list = used_[game_id];
  // No duplicate check: using the same node twice puts it in the list twice, newest at the front.
  list.push_front(std::move(entry));
  // With the cap of 5, pushing a sixth entry drops the oldest at the back.
  if (list.size() > kUsedPerGame) list.pop_back();
  // The write result is ignored; the new entry stays in memory either way.
  SaveLocked();
}

bool CNodeCacheData::AddCollectedNode(int32_t game_id, int32_t area_id,
                                      const std::u16string& server_name, int32_t node_id) {
  const std::u16string server = CanonicalServer(game_id, area_id, server_name);
  // Looked up before the lock, like every node-list read here.
  const std::optional<NodeInfo> node =
      FindListedNode(static_cast<uint32_t>(game_id), static_cast<uint32_t>(area_id), server,
                     static_cast<uint32_t>(node_id));
  if (!node) return false;
  NodeCacheEntry entry;
  entry.game_id = game_id;
  entry.area_id = area_id;
  entry.server_id = server;
  entry.node_id = node_id;
  entry.node_name = node->name;
  entry.node_type = static_cast<int32_t>(node->type);
  entry.save_time = NowSeconds();
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<NodeCacheEntry>& list = collected_[CollectKey(game_id, area_id, server)];
  const bool known = std::any_of(list.begin(), list.end(),
                                 [&](const NodeCacheEntry& e) { return e.node_id == node_id; });
  // Duplicates are judged by node id within this server's key only, and a duplicate causes no
  // save.
  if (known) return false;
  list.push_back(std::move(entry));
  // Returns true even if the file write failed; the entry is kept in memory.
  SaveLocked();
  return true;
}

bool CNodeCacheData::RemoveCollectedNode(int32_t game_id, int32_t area_id,
                                         const std::u16string& server_name, int32_t node_id) {
  const CollectKey key(game_id, area_id, CanonicalServer(game_id, area_id, server_name));
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = collected_.find(key);
  if (it == collected_.end()) return false;
  std::vector<NodeCacheEntry>& list = it->second;
  // Removes every entry with this node id, not just the first.
  const auto removed = std::remove_if(
      list.begin(), list.end(), [&](const NodeCacheEntry& e) { return e.node_id == node_id; });
  if (removed == list.end()) return false;
  list.erase(removed, list.end());
  // An emptied server list is dropped, so CollectedNodes then returns nullopt for it.
  if (list.empty()) collected_.erase(it);
  SaveLocked();
  return true;
}

void CNodeCacheData::RefreshServer(uint32_t game_id, uint32_t area_id,
                                   const std::u16string& server_name) {
  const std::optional<ServerKey> server = ResolveServerKey(game_id, area_id, server_name);
  if (!server) return;
  // What the server lists now, read before the lock.
  std::unordered_map<int32_t, NodeInfo> listed;
  // Both uses are merged; emplace keeps the first insert, so a node id listed by both keeps its
  // normal-list info.
  for (NodeUse use : {NodeUse::kNormal, NodeUse::kExclusive}) {
    std::optional<ServerNodeList> list =
        ListServerNodes(game_id, area_id, server->server_name, use, NodeOrder::kPreTest);
    if (!list) continue;
    for (NodeInfo& node : list->nodes) listed.emplace(static_cast<int32_t>(node.id), node);
  }
  // When the server's nodes are not loaded nothing is touched, so stored names survive an empty
  // download.
  if (listed.empty()) return;
  const auto game = static_cast<int32_t>(game_id);
  const auto area = static_cast<int32_t>(area_id);
  bool changed = false;
  // Entries whose node is no longer listed keep their old name and type.
  auto refresh = [&](NodeCacheEntry& entry) {
    auto it = listed.find(entry.node_id);
    if (it == listed.end()) return;
    const auto type = static_cast<int32_t>(it->second.type);
    if (entry.node_name == it->second.name && entry.node_type == type) return;
    entry.node_name = it->second.name;
    entry.node_type = type;
    changed = true;
  };
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto it = collected_.find(CollectKey(game, area, server->server_name));
      it != collected_.end()) {
    for (NodeCacheEntry& entry : it->second) refresh(entry);
  }
  if (auto it = used_.find(game); it != used_.end()) {
    for (NodeCacheEntry& entry : it->second) {
      // Used lists are per game, so only entries of this area and resolved server name are
      // refreshed.
      if (entry.area_id == area && entry.server_id == server->server_name) refresh(entry);
    }
  }
  // Writes only when a name or type actually changed.
  if (changed) SaveLocked();
}

// ---------------------------------------------------------------- Queries

std::optional<std::vector<NodeCacheEntry>> CNodeCacheData::UsedNodes(int32_t game_id,
                                                                     int32_t kind) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = used_.find(game_id);
  if (it == used_.end()) return std::nullopt;
  // A list that exists but matches nothing under |kind| gives an empty vector, not nullopt.
  return Select(it->second, kind);
}

std::optional<std::vector<NodeCacheEntry>> CNodeCacheData::CollectedNodes(
    int32_t game_id, int32_t area_id, const std::u16string& server_name, int32_t kind) const {
  // Canonicalised the same way as on insert, so "" and the first server's name find the same list.
  const CollectKey key(game_id, area_id, CanonicalServer(game_id, area_id, server_name));
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = collected_.find(key);
  if (it == collected_.end()) return std::nullopt;
  return Select(it->second, kind);
}

}  // namespace vanto::DataCenter
