/*
 * Implements the catalogue's conversion rules and the queries over a GameInfo's tags, areas and
 * servers. Tags are exact strings in first_ids or second_ids, and the home-type and free-day rules
 * add theirs through AddTag, so those rules never add a tag twice. Packed "area|server1/server2"
 * entries are unpacked into areas that gather servers from every entry sharing an area name, each
 * server copying its entry's id, flags and node ids. The queries then find the area with an id and
 * the server that a name stands for, where an empty server name usually means the area's first
 * server.
 */
#include "data/game_records.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "common/client_info.h"

namespace vanto::DataCenter {

// Exact comparison of whole strings: a tag "9" does not match an element "19".
bool HasTag(const std::vector<std::u16string>& ids, std::u16string_view tag) {
  return std::find(ids.begin(), ids.end(), tag) != ids.end();
}

void AddTag(std::vector<std::u16string>& ids, std::u16string_view tag) {
  if (!HasTag(ids, tag)) ids.emplace_back(tag);
}

void ApplyHomeType(GameInfo& game, int64_t home_type) {
  if (home_type == 1) AddTag(game.first_ids, tags::kNational);
  if (home_type == 2) AddTag(game.first_ids, tags::kOverseas);
}

void ApplyFreeDay(GameInfo& game, int64_t free_day) {
  // Zero and negative values leave free_day at whatever it held (the default -1) and add no tag.
  if (free_day < 1) return;
  AddTag(game.first_ids, tags::kLimitTimeFree);
  // Clamps instead of wrapping: 5000000000 stores INT32_MAX, while 1 to INT32_MAX are copied
  // unchanged.
  game.free_day = free_day > INT32_MAX ? INT32_MAX : static_cast<int32_t>(free_day);
}

uint32_t NormaliseDefaultMode(int64_t mode) {
  // Only 2, 4 and 5 reach the cast, so no negative or oversized value is narrowed; 3 or -1 give 0.
  return (mode == 2 || mode == 4 || mode == 5) ? static_cast<uint32_t>(mode) : 0;
}

namespace {

// A packed name is "area|server1/server2": the area is the text before the first '|',
// the servers are the '/'-separated pieces after the last one. Without a '|' the whole
// name is an area without servers.
std::u16string_view AreaNameOf(std::u16string_view packed) {
  // With no '|' find returns npos and substr(0, npos) keeps the whole name: "Asia|HK/SG" gives
  // "Asia", and "Asia" stays "Asia".
  return packed.substr(0, packed.find(u'|'));
}

// Calls |add| for each server name of |packed|, in order. A server is looked up by its
// name and an empty name means "the first server", so an empty piece ("a//b", "a|")
// cannot stand for a server of its own.
template <typename F>
void ForEachServerName(std::u16string_view packed, F&& add) {
  // The last '|' is used, so in "a|b|c/d" the servers come from "c/d" only and the middle piece
  // "b" gives nothing.
  const std::size_t bar = packed.rfind(u'|');
  if (bar == std::u16string_view::npos) return;
  std::u16string_view rest = packed.substr(bar + 1);
  // For "HK//SG" the pieces are "HK", "" and "SG", so add runs twice; "HK/" ends because the
  // remaining view is empty after the slash.
  while (!rest.empty()) {
    const std::size_t slash = rest.find(u'/');
    const std::u16string_view name = rest.substr(0, slash);
    if (!name.empty()) add(name);
    if (slash == std::u16string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
}

// An area takes its id, flags, marker, address and nodes from the first entry naming it; later
// entries with that name only add servers.
GameArea NewArea(const PackedAreaEntry& entry, std::u16string_view name) {
  GameArea area;
  area.id = entry.id;
  area.name = std::u16string(name);
  area.flags = entry.flags;
  area.is_all_server = entry.is_all_server;
  area.ip = entry.ip;
  area.node_ids = entry.node_ids;
  return area;
}

void AppendServers(GameArea& area, const PackedAreaEntry& entry) {
  std::size_t count = 0;
  // A counting pass first, so the servers vector grows by one reserve instead of repeated
  // reallocation.
  ForEachServerName(entry.name, [&](std::u16string_view) { ++count; });
  area.servers.reserve(area.servers.size() + count);
  ForEachServerName(entry.name, [&](std::u16string_view name) {
    GameServer& server = area.servers.emplace_back();
    // Servers from one entry share the entry's id and differ only by name, so server lookups go by
    // name, not id.
    server.id = entry.id;
    server.name = std::u16string(name);
    server.text = server.name;
    server.flags = entry.flags;
    server.is_all_server = entry.is_all_server;
    server.ip = entry.ip;
    server.node_ids = entry.node_ids;
  });
}

}  // namespace

// Linear search by area name; BuildAreas gives the same result through a hash index.
void AppendPackedEntry(std::vector<GameArea>& areas, const PackedAreaEntry& entry) {
  const std::u16string_view area_name = AreaNameOf(entry.name);
  auto it = std::find_if(areas.begin(), areas.end(),
                         [&](const GameArea& a) { return a.name == area_name; });
  if (it == areas.end()) {
    areas.push_back(NewArea(entry, area_name));
    // it was end(); after push_back it must point at the new last element, whatever reallocation
    // did.
    it = areas.end() - 1;
  }
  AppendServers(*it, entry);
}

std::vector<GameArea> BuildAreas(const std::vector<PackedAreaEntry>& entries) {
  std::vector<GameArea> areas;
  areas.reserve(entries.size());
  // Keyed by views into |entries|, which outlive the index.
  std::unordered_map<std::u16string_view, std::size_t> index;
  index.reserve(entries.size());
  for (const PackedAreaEntry& entry : entries) {
    const std::u16string_view area_name = AreaNameOf(entry.name);
    // try_emplace stores areas.size() as the index of the area pushed next; for a repeated name
    // the existing index is returned and the new value discarded.
    auto [it, inserted] = index.try_emplace(area_name, areas.size());
    if (inserted) areas.push_back(NewArea(entry, area_name));
    // An index rather than a pointer is kept, since push_back on areas may reallocate.
    AppendServers(areas[it->second], entry);
  }
  return areas;
}

std::u16string PlatformLabel(const GameInfo& game) {
  // first_ids tags are checked before second_ids, so a game tagged both national and PlayStation
  // gets the first label.
  if (HasTag(game.first_ids, tags::kNational)) return u"国服";
  if (HasTag(game.first_ids, tags::kOverseas)) return u"外服";
  if (HasTag(game.second_ids, tags::kPlayStation)) return u"PS";
  if (HasTag(game.second_ids, tags::kXbox)) return u"Xbox";
  if (HasTag(game.second_ids, tags::kSwitch)) return u"Switch";
  if (HasTag(game.second_ids, tags::kSteamDeck)) return u"Steam";
  return u"";
}

bool IsVenueClientType(int client_type) {
  return client_type == kClientNetBar || client_type == kClientStudio;
}

// On a venue client only permanently free games count: is_free 2, or is_free 1 with tag "14",
// gives false there but true on other clients.
bool IsFreeGame(const GameInfo& game, int client_type) {
  if (game.is_free == 0) return false;
  if (!IsVenueClientType(client_type)) return true;
  return game.is_free != 2 && !HasTag(game.first_ids, tags::kLimitTimeFree);
}

bool IsLimitTimeFreeGame(const GameInfo& game, int client_type) {
  // Venue clients see no limited-time free game; elsewhere is_free 2, or any non-zero is_free with
  // tag "14", qualifies.
  if (game.is_free == 0 || IsVenueClientType(client_type)) return false;
  return game.is_free == 2 || HasTag(game.first_ids, tags::kLimitTimeFree);
}

const GameArea* FindArea(const GameInfo& game, uint32_t area_id) {
  for (const GameArea& area : game.areas) {
    if (area.id == area_id) return &area;
  }
  return nullptr;
}

const GameServer* FindServer(const GameArea& area, std::u16string_view server_name) {
  if (area.servers.empty()) return nullptr;
  // An empty name returns the front server; AppendServers never creates a server with an empty
  // name, so this cannot shadow one.
  if (server_name.empty()) return &area.servers.front();
  for (const GameServer& server : area.servers) {
    if (server.name == server_name) return &server;
  }
  return nullptr;
}

bool IsAreaServerAvailable(const GameInfo& game, uint32_t area_id, std::u16string_view server_name,
                           uint32_t mask) {
  const GameArea* area = nullptr;
  for (const GameArea& candidate : game.areas) {
    // Unlike FindArea, an area whose flags miss the mask is skipped, so a later area with the same
    // id can still match.
    if (candidate.id == area_id && (candidate.flags & mask) != 0) {
      area = &candidate;
      break;
    }
  }
  if (area == nullptr) return false;
  // An empty server name passes without looking at the servers, and does not stand for the first
  // server here.
  if (server_name.empty()) return true;
  for (const GameServer& server : area->servers) {
    if (server.name == server_name && (server.flags & mask) != 0) return true;
  }
  return false;
}

bool IsModeSupported(const GameInfo& game, uint32_t mode) {
  // A game without speed patterns supports no mode, not even 0.
  if (game.speed_patterns.empty()) return false;
  if (mode == 0) return true;
  for (const SpeedPattern& pattern : game.speed_patterns) {
    if (pattern.id == mode) return true;
  }
  return false;
}

bool IsNodeListed(const GameInfo& game, uint32_t area_id, std::u16string_view server_name,
                  uint32_t node_id) {
  // Goes through ResolveEntry, so the node list is that of the named server, the first server, or
  // a server-less area.
  const std::optional<ResolvedEntry> entry = ResolveEntry(game, area_id, server_name);
  if (!entry) return false;
  return std::find(entry->node_ids.begin(), entry->node_ids.end(), node_id) !=
         entry->node_ids.end();
}

bool HasAllAreaServer(const GameInfo& game) {
  for (const GameArea& area : game.areas) {
    // An area with servers counts through its servers' markers only; its own marker is ignored.
    if (area.servers.empty() && area.is_all_server > 0) return true;
    for (const GameServer& server : area.servers) {
      if (server.is_all_server > 0) return true;
    }
  }
  return false;
}

bool IsAllAreaServer(const GameInfo& game, uint32_t area_id, std::u16string_view server_name) {
  const GameArea* area = FindArea(game, area_id);
  if (area == nullptr) return false;
  const GameServer* server = FindServer(*area, server_name);
  // A null server covers both a server-less area and a name no server has; either way the area's
  // own marker decides.
  if (server == nullptr) return area->is_all_server > 0;
  return server->is_all_server > 0;
}

std::optional<ResolvedEntry> ResolveEntry(const GameInfo& game, uint32_t area_id,
                                          std::u16string_view server_name) {
  const GameArea* area = FindArea(game, area_id);
  if (area == nullptr) return std::nullopt;
  ResolvedEntry entry;
  entry.area_id = area->id;
  if (area->servers.empty()) {
    // Naming a server in an area without servers resolves to nothing.
    if (!server_name.empty()) return std::nullopt;
    // A server-less area answers with its own id as server id and an empty server_name.
    entry.server_id = area->id;
    entry.flags = area->flags;
    entry.is_all_server = area->is_all_server;
    entry.ip = area->ip;
    entry.node_ids = area->node_ids;
    return entry;
  }
  const GameServer* server = FindServer(*area, server_name);
  if (server == nullptr) return std::nullopt;
  entry.server_id = server->id;
  entry.server_name = server->name;
  entry.flags = server->flags;
  entry.is_all_server = server->is_all_server;
  entry.ip = server->ip;
  entry.node_ids = server->node_ids;
  return entry;
}

}  // namespace vanto::DataCenter
