// Catalogue query exports. Each takes one snapshot of what it reads (a game record, the
// category list, an id list) under the owning lock and formats it after the lock is
// released.
#include <algorithm>
#include <string>
#include <vector>

#include "common/client_info.h"
#include "common/text.h"
#include "data/game_data.h"
#include "kernel/api/conventions.h"
#include "vanto/vanto_kernel.h"

using vanto::ClientInfo;
using vanto::CopyArg;
using vanto::api::CopyList;
using vanto::api::Guard;
using vanto::DataCenter::CategorySnapshot;
using vanto::DataCenter::CGameData;
using vanto::DataCenter::GameArea;
using vanto::DataCenter::GameCategory;
using vanto::DataCenter::GameInfo;
using vanto::DataCenter::GameServer;
using vanto::DataCenter::GameSnapshot;
using vanto::DataCenter::GameSubCategory;
using vanto::DataCenter::HasTag;
using vanto::DataCenter::kAvailableExclusive;
using vanto::DataCenter::kAvailableNormal;
using vanto::DataCenter::ResolvedEntry;
using vanto::DataCenter::SpeedPattern;
namespace tags = vanto::DataCenter::tags;

namespace {

// Key arguments arrive as int; the catalogue's ids are unsigned and a negative id
// names nothing, which the lookups then report as unknown.
uint32_t Id(int value) { return static_cast<uint32_t>(value); }

// The returned snapshot is null for an unknown id, and every caller tests it before any
// dereference.
GameSnapshot FindGame(int game_id) { return CGameData::Get().Find(Id(game_id)); }

// A predicate over one game record; false for an unknown game.
template <typename Test>
bool GameIs(int game_id, Test&& test) {
  // The snapshot stays alive for the whole call of |test|, so the record it passes can be read
  // without taking the catalogue lock again.
  const GameSnapshot game = FindGame(game_id);
  return game != nullptr && test(*game);
}

// Fills only the id and name; the caller has already checked that |game| is non-null.
void FillGameData(GameData& item, const GameSnapshot& game) {
  item.id = game->id;
  CopyField(item.name, game->name);
}

// Shared by area, category and subcategory entries, which all carry just an id and a name.
template <typename Node>
void FillNamed(Node& item, uint32_t id, const std::u16string& name) {
  item.id = id;
  CopyField(item.name, name);
}

// The caller guarantees that |server| is non-null and points into a snapshot that outlives this
// call.
void FillServerData(GameServerData& item, const GameServer* server) {
  CopyField(item.name, server->name);
  CopyField(item.text, server->text);
}

// Shared by every game-list export. A null count fails before the catalogue is read; otherwise the
// ids are resolved in one FindAll call and the snapshots go to CopyList with FillGameData.
bool GameList(const std::vector<uint32_t>& ids, GameData* items, unsigned* count) {
  if (count == nullptr) return false;
  const std::vector<GameSnapshot> games = CGameData::Get().FindAll(ids);
  return CopyList(games, items, count, FillGameData);
}

// Picks the first area, in the record's order, whose flags share a bit with |mask|, and stops
// there even if that area has no matching server. In that case the name comes back empty, but the
// result is still true. When no area matches, it returns false and writes nothing. Either output
// may be null.
bool FirstAreaServer(int game_id, uint32_t* area_id, VantoChar* server_name, uint32_t mask) {
  const GameSnapshot game = FindGame(game_id);
  if (!game) return false;
  for (const GameArea& area : game->areas) {
    if ((area.flags & mask) == 0) continue;
    if (area_id != nullptr) *area_id = area.id;
    if (server_name != nullptr) {
      std::u16string name;
      for (const GameServer& server : area.servers) {
        if ((server.flags & mask) != 0) {
          name = server.name;
          break;
        }
      }
      // The name is cut to leave room for the terminator: with a capacity of N units, a name of
      // N+5 units keeps its first N-1 units followed by 0. So |server_name| must hold at least
      // VANTO_SERVER_NAME_CAPACITY units.
      const std::size_t n = std::min<std::size_t>(name.size(), VANTO_SERVER_NAME_CAPACITY - 1);
      name.copy(server_name, n);
      server_name[n] = 0;
    }
    return true;
  }
  return false;
}

bool AreaList(int game_id, GameAreaData* items, unsigned* count, uint32_t mask) {
  if (count == nullptr) return false;
  const GameSnapshot game = FindGame(game_id);
  if (!game) return false;
  // The pointers into the snapshot's areas stay valid because |game| is held until CopyList
  // returns.
  std::vector<const GameArea*> areas;
  areas.reserve(game->areas.size());
  for (const GameArea& area : game->areas) {
    // Areas keep the record's order; an area is kept when any of its flag bits is in |mask|.
    if ((area.flags & mask) != 0) areas.push_back(&area);
  }
  return CopyList(areas, items, count, [](GameAreaData& item, const GameArea* area) {
    FillNamed(item, area->id, area->name);
  });
}

bool ServerList(int game_id, int area_id, GameServerData* items, unsigned* count, uint32_t mask) {
  if (count == nullptr) return false;
  const GameSnapshot game = FindGame(game_id);
  if (!game) return false;
  // An area id the game does not know fails the whole call. A known area with no server matching
  // |mask| goes to CopyList with an empty list.
  const GameArea* area = FindArea(*game, Id(area_id));
  if (area == nullptr) return false;
  std::vector<const GameServer*> servers;
  servers.reserve(area->servers.size());
  for (const GameServer& server : area->servers) {
    if ((server.flags & mask) != 0) servers.push_back(&server);
  }
  return CopyList(servers, items, count, FillServerData);
}

bool CheckAreaServer(int game_id, int area_id, const VantoChar* server_name, uint32_t mask) {
  // The caller's string is copied once before the lookup, so the predicate compares against an
  // owned value.
  const std::u16string name = CopyArg(server_name);
  return GameIs(game_id, [&](const GameInfo& game) {
    return IsAreaServerAvailable(game, Id(area_id), name, mask);
  });
}

// Mode numbers arrive as int and pass through Id like the other keys.
bool CheckMode(int game_id, int mode) {
  return GameIs(game_id, [&](const GameInfo& game) { return IsModeSupported(game, Id(mode)); });
}

// The node is matched within the named area and server of the game, not across the whole game.
bool CheckNode(int game_id, int area_id, const VantoChar* server_name, int node_id) {
  const std::u16string name = CopyArg(server_name);
  return GameIs(game_id, [&](const GameInfo& game) {
    return IsNodeListed(game, Id(area_id), name, Id(node_id));
  });
}

// first_ids and second_ids are separate tag lists; each export below chooses which of the two
// lists its tag is looked up in.
bool HasFirstTag(int game_id, const char16_t* tag) {
  return GameIs(game_id, [&](const GameInfo& game) { return HasTag(game.first_ids, tag); });
}

bool HasSecondTag(int game_id, const char16_t* tag) {
  return GameIs(game_id, [&](const GameInfo& game) { return HasTag(game.second_ids, tag); });
}

}  // namespace

extern "C" {

// ------------------------------------------------------------------- Games

VANTO_API bool Vanto_GetGameDataFromGameID(int gameId, GameData* data) {
  return Guard("Vanto_GetGameDataFromGameID", false, [&] {
    // A null output pointer fails before the catalogue is touched.
    if (data == nullptr) return false;
    const GameSnapshot game = FindGame(gameId);
    if (!game) return false;
    FillGameData(*data, game);
    return true;
  });
}

VANTO_API bool Vanto_IsDetailGameData(int gameId) {
  // Asked of CGameData by id, without taking a game snapshot here.
  return Guard("Vanto_IsDetailGameData", false,
               [&] { return CGameData::Get().IsDetail(Id(gameId)); });
}

VANTO_API bool Vanto_GetGameTips(int gameId, VantoChar* buffer, unsigned* length) {
  return Guard("Vanto_GetGameTips", false, [&] {
    if (length == nullptr) return false;
    const GameSnapshot game = FindGame(gameId);
    if (!game) return false;
    const std::u16string& tips = game->tips;
    // Size query: with a null buffer, |length| receives the units needed including the terminator,
    // so tips of 10 units report 11.
    if (buffer == nullptr) {
      *length = static_cast<unsigned>(tips.size() + 1);
      return true;
    }
    if (*length == 0) return false;
    // Copies at most |length| units and then forces the last slot to 0. A 5-unit buffer for 10
    // units of tips gets 4 units and a terminator. A 20-unit buffer gets all 10 units, the
    // terminator and a 0 in slot 19. |length| itself is not updated.
    const std::size_t n = std::min<std::size_t>(tips.size() + 1, *length);
    std::copy_n(tips.c_str(), n, buffer);
    buffer[*length - 1] = 0;
    return true;
  });
}

VANTO_API bool Vanto_GetGameSupportAccelMode(int gameId, uint32_t* modes, unsigned* count) {
  return Guard("Vanto_GetGameSupportAccelMode", false, [&] {
    if (count == nullptr) return false;
    const GameSnapshot game = FindGame(gameId);
    if (!game) return false;
    // Mode ids are copied in the order of the game's speed patterns.
    return CopyList(game->speed_patterns, modes, count,
                    [](uint32_t& mode, const SpeedPattern& pattern) { mode = pattern.id; });
  });
}

VANTO_API bool Vanto_GetGameDefaultAccelMode(int gameId, uint32_t* mode) {
  return Guard("Vanto_GetGameDefaultAccelMode", false, [&] {
    if (mode == nullptr) return false;
    const GameSnapshot game = FindGame(gameId);
    if (!game) return false;
    *mode = game->default_mode;
    return true;
  });
}

VANTO_API bool Vanto_IsCDNGame(int gameId) {
  // Any non-zero is_cdn counts.
  return Guard("Vanto_IsCDNGame", false,
               [&] { return GameIs(gameId, [](const GameInfo& g) { return g.is_cdn != 0; }); });
}

VANTO_API bool Vanto_IsNationalGame(int gameId) {
  return Guard("Vanto_IsNationalGame", false, [&] { return HasFirstTag(gameId, tags::kNational); });
}

VANTO_API bool Vanto_IsOverseasGame(int gameId) {
  return Guard("Vanto_IsOverseasGame", false, [&] { return HasFirstTag(gameId, tags::kOverseas); });
}

VANTO_API bool Vanto_IsConsoleGame(int gameId) {
  return Guard("Vanto_IsConsoleGame", false, [&] { return HasFirstTag(gameId, tags::kConsole); });
}

VANTO_API bool Vanto_IsPsGame(int gameId) {
  return Guard("Vanto_IsPsGame", false, [&] { return HasSecondTag(gameId, tags::kPlayStation); });
}

VANTO_API bool Vanto_IsXboxGame(int gameId) {
  return Guard("Vanto_IsXboxGame", false, [&] { return HasSecondTag(gameId, tags::kXbox); });
}

VANTO_API bool Vanto_IsSwitchGame(int gameId) {
  return Guard("Vanto_IsSwitchGame", false, [&] { return HasSecondTag(gameId, tags::kSwitch); });
}

VANTO_API bool Vanto_IsSteamDeckGame(int gameId) {
  return Guard("Vanto_IsSteamDeckGame", false,
               [&] { return HasSecondTag(gameId, tags::kSteamDeck); });
}

VANTO_API bool Vanto_IsFreeGame(int gameId) {
  return Guard("Vanto_IsFreeGame", false, [&] {
    const GameSnapshot game = FindGame(gameId);
    // The answer depends on the client type as well as the record, so the same game can be free
    // for one client type and not for another.
    return game != nullptr && IsFreeGame(*game, ClientInfo::Get().Type());
  });
}

VANTO_API bool Vanto_IsLimitTimeFreeGame(int gameId) {
  return Guard("Vanto_IsLimitTimeFreeGame", false, [&] {
    const GameSnapshot game = FindGame(gameId);
    // Depends on the client type in the same way as Vanto_IsFreeGame.
    return game != nullptr && IsLimitTimeFreeGame(*game, ClientInfo::Get().Type());
  });
}

// ------------------------------------------------------- Areas and servers

VANTO_API bool Vanto_GetGameAreaData(int gameId, int areaId, GameAreaData* data) {
  return Guard("Vanto_GetGameAreaData", false, [&] {
    if (data == nullptr) return false;
    const GameSnapshot game = FindGame(gameId);
    if (!game) return false;
    const GameArea* area = FindArea(*game, Id(areaId));
    if (area == nullptr) return false;
    FillNamed(*data, area->id, area->name);
    return true;
  });
}

VANTO_API bool Vanto_GetGameServerData(int gameId, int areaId, const VantoChar* serverName,
                                       GameServerData* data) {
  return Guard("Vanto_GetGameServerData", false, [&] {
    if (data == nullptr) return false;
    const std::u16string name = CopyArg(serverName);
    const GameSnapshot game = FindGame(gameId);
    if (!game) return false;
    const GameArea* area = FindArea(*game, Id(areaId));
    if (area == nullptr) return false;
    // The server is looked up by name within the chosen area, not by id.
    const GameServer* server = FindServer(*area, name);
    if (server == nullptr) return false;
    FillServerData(*data, server);
    return true;
  });
}

VANTO_API bool Vanto_GetGameFirstAreaServerID(int gameId, uint32_t* areaId, VantoChar* serverName) {
  // The normal and exclusive variants differ only in the mask passed down. The list and check
  // exports that follow are paired the same way.
  return Guard("Vanto_GetGameFirstAreaServerID", false,
               [&] { return FirstAreaServer(gameId, areaId, serverName, kAvailableNormal); });
}

VANTO_API bool Vanto_GetGameFirstAreaServerIDExip(int gameId, uint32_t* areaId,
                                                  VantoChar* serverName) {
  return Guard("Vanto_GetGameFirstAreaServerIDExip", false,
               [&] { return FirstAreaServer(gameId, areaId, serverName, kAvailableExclusive); });
}

VANTO_API bool Vanto_GetGameAreaDataList(int gameId, GameAreaData* items, unsigned* count) {
  return Guard("Vanto_GetGameAreaDataList", false,
               [&] { return AreaList(gameId, items, count, kAvailableNormal); });
}

VANTO_API bool Vanto_GetGameAreaDataListExip(int gameId, GameAreaData* items, unsigned* count) {
  return Guard("Vanto_GetGameAreaDataListExip", false,
               [&] { return AreaList(gameId, items, count, kAvailableExclusive); });
}

VANTO_API bool Vanto_GetGameServerDataList(int gameId, int areaId, GameServerData* items,
                                           unsigned* count) {
  return Guard("Vanto_GetGameServerDataList", false,
               [&] { return ServerList(gameId, areaId, items, count, kAvailableNormal); });
}

VANTO_API bool Vanto_GetGameServerDataListExip(int gameId, int areaId, GameServerData* items,
                                               unsigned* count) {
  return Guard("Vanto_GetGameServerDataListExip", false,
               [&] { return ServerList(gameId, areaId, items, count, kAvailableExclusive); });
}

VANTO_API bool Vanto_GetGameAreaServerRealData(int gameId, int areaId, const VantoChar* serverName,
                                               GameAreaServerRealData* data) {
  return Guard("Vanto_GetGameAreaServerRealData", false, [&] {
    if (data == nullptr) return false;
    const std::u16string name = CopyArg(serverName);
    const GameSnapshot game = FindGame(gameId);
    if (!game) return false;
    // The ids and names filled in below come from the resolved entry, not from the arguments.
    const std::optional<ResolvedEntry> entry = ResolveEntry(*game, Id(areaId), name);
    if (!entry) return false;
    data->areaId = entry->area_id;
    data->serverId = entry->server_id;
    data->flags = entry->flags;
    data->isAllServer = entry->is_all_server;
    CopyField(data->serverName, entry->server_name);
    CopyField(data->ip, entry->ip);
    return true;
  });
}

VANTO_API bool Vanto_GetGameAreaServerRealInfo(int gameId, int areaId, const VantoChar* serverName,
                                               uint32_t* nodeIds, unsigned* count) {
  return Guard("Vanto_GetGameAreaServerRealInfo", false, [&] {
    if (count == nullptr) return false;
    const std::u16string name = CopyArg(serverName);
    const GameSnapshot game = FindGame(gameId);
    if (!game) return false;
    const std::optional<ResolvedEntry> entry = ResolveEntry(*game, Id(areaId), name);
    if (!entry) return false;
    // The node ids are those of the resolved entry, in its order.
    return CopyList(entry->node_ids, nodeIds, count,
                    [](uint32_t& item, uint32_t id) { item = id; });
  });
}

VANTO_API bool Vanto_IsGameExistAllAreaServer(int gameId) {
  return Guard("Vanto_IsGameExistAllAreaServer", false, [&] {
    // This asks about the game as a whole, while Vanto_IsAllAreaServerGame below asks about one
    // area and server name.
    return GameIs(gameId, [](const GameInfo& g) { return HasAllAreaServer(g); });
  });
}

VANTO_API bool Vanto_IsAllAreaServerGame(int gameId, int areaId, const VantoChar* serverName) {
  return Guard("Vanto_IsAllAreaServerGame", false, [&] {
    const std::u16string name = CopyArg(serverName);
    return GameIs(gameId,
                  [&](const GameInfo& game) { return IsAllAreaServer(game, Id(areaId), name); });
  });
}

VANTO_API bool Vanto_CheckGameAreaSvrValid(int gameId, int areaId, const VantoChar* serverName) {
  return Guard("Vanto_CheckGameAreaSvrValid", false,
               [&] { return CheckAreaServer(gameId, areaId, serverName, kAvailableNormal); });
}

VANTO_API bool Vanto_CheckGameAreaSvrValidExip(int gameId, int areaId,
                                               const VantoChar* serverName) {
  return Guard("Vanto_CheckGameAreaSvrValidExip", false,
               [&] { return CheckAreaServer(gameId, areaId, serverName, kAvailableExclusive); });
}

VANTO_API bool Vanto_CheckGameAreaSvrModeValid(int gameId, int areaId, const VantoChar* serverName,
                                               int mode) {
  return Guard("Vanto_CheckGameAreaSvrModeValid", false, [&] {
    // The mode is checked first, and && stops there, so an unsupported mode skips the area and
    // server check.
    return CheckMode(gameId, mode) && CheckAreaServer(gameId, areaId, serverName, kAvailableNormal);
  });
}

VANTO_API bool Vanto_CheckGameAreaSvrModeValidExip(int gameId, int areaId,
                                                   const VantoChar* serverName, int mode) {
  return Guard("Vanto_CheckGameAreaSvrModeValidExip", false, [&] {
    return CheckMode(gameId, mode) &&
           CheckAreaServer(gameId, areaId, serverName, kAvailableExclusive);
  });
}

VANTO_API bool Vanto_CheckGameAreaSvrNodeValid(int gameId, int areaId, const VantoChar* serverName,
                                               int nodeId) {
  return Guard("Vanto_CheckGameAreaSvrNodeValid", false, [&] {
    // The node check runs only after the area and server pass under the normal mask. It takes no
    // mask itself, so the exclusive variant below reuses it unchanged.
    return CheckAreaServer(gameId, areaId, serverName, kAvailableNormal) &&
           CheckNode(gameId, areaId, serverName, nodeId);
  });
}

VANTO_API bool Vanto_CheckGameAreaSvrNodeModeValid(int gameId, int areaId,
                                                   const VantoChar* serverName, int nodeId,
                                                   int mode) {
  return Guard("Vanto_CheckGameAreaSvrNodeModeValid", false, [&] {
    return CheckMode(gameId, mode) &&
           CheckAreaServer(gameId, areaId, serverName, kAvailableNormal) &&
           CheckNode(gameId, areaId, serverName, nodeId);
  });
}

VANTO_API bool Vanto_CheckGameAreaSvrNodeModeValidExip(int gameId, int areaId,
                                                       const VantoChar* serverName, int nodeId,
                                                       int mode) {
  return Guard("Vanto_CheckGameAreaSvrNodeModeValidExip", false, [&] {
    // Order: mode, then area and server under the exclusive mask, then the node; the first false
    // ends the chain.
    return CheckMode(gameId, mode) &&
           CheckAreaServer(gameId, areaId, serverName, kAvailableExclusive) &&
           CheckNode(gameId, areaId, serverName, nodeId);
  });
}

// -------------------------------------------------- Categories and lists

VANTO_API bool Vanto_GetGameCategoryDataList(GameCategoryData* items, unsigned* count) {
  return Guard("Vanto_GetGameCategoryDataList", false, [&] {
    if (count == nullptr) return false;
    // The category list is one shared snapshot, dereferenced for the copy; each entry keeps only
    // the id and name.
    const CategorySnapshot categories = CGameData::Get().Categories();
    return CopyList(*categories, items, count, [](GameCategoryData& item, const GameCategory& c) {
      FillNamed(item, c.id, c.name);
    });
  });
}

VANTO_API bool Vanto_GetGameSubCategoryDataList(int categoryId, GameCategoryData* items,
                                                unsigned* count) {
  return Guard("Vanto_GetGameSubCategoryDataList", false, [&] {
    if (count == nullptr) return false;
    const CategorySnapshot categories = CGameData::Get().Categories();
    for (const GameCategory& category : *categories) {
      // Only the first category with a matching id is used. An unknown category id gives false
      // rather than an empty list.
      if (category.id != Id(categoryId)) continue;
      return CopyList(category.subcategories, items, count,
                      [](GameCategoryData& item, const GameSubCategory& sub) {
                        FillNamed(item, sub.id, sub.name);
                      });
    }
    return false;
  });
}

VANTO_API bool Vanto_GetGameDataListFromSubCategoryID(int categoryId, int subCategoryId,
                                                      GameData* items, unsigned* count) {
  return Guard("Vanto_GetGameDataListFromSubCategoryID", false, [&] {
    if (count == nullptr) return false;
    // A pair of ids that names no subcategory gives false. The subcategory comes back by value, so
    // its game ids stay usable while the list is built.
    const std::optional<GameSubCategory> sub =
        CGameData::Get().FindSubCategory(Id(categoryId), Id(subCategoryId));
    if (!sub) return false;
    return GameList(sub->game_ids, items, count);
  });
}

VANTO_API bool Vanto_GetGameListFromMyDefault(GameData* items, unsigned* count) {
  return Guard("Vanto_GetGameListFromMyDefault", false, [&] {
    if (count == nullptr) return false;
    // The id list is taken once and resolved through GameList like any other game list.
    return GameList(CGameData::Get().MyDefaultGameIds(), items, count);
  });
}

VANTO_API bool Vanto_GetGameListFromSearch(unsigned searchKey, GameData* items, unsigned* count) {
  return Guard("Vanto_GetGameListFromSearch", false, [&] {
    if (count == nullptr) return false;
    const std::optional<std::vector<uint32_t>> ids = CGameData::Get().SearchResult(searchKey);
    // An unknown search key gives false, while a known key whose result holds no ids still goes to
    // GameList.
    if (!ids) return false;
    return GameList(*ids, items, count);
  });
}

}  // extern "C"
