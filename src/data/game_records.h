// The game catalogue's records as the kernel holds them (UTF-16 text), the category
// tags, and the conversion rules every download applies while building a record: home
// type, free day, default mode, and the packing of area and server names in one entry.
// The rules are plain functions so that the list, detail and node downloads share them.
#ifndef VANTO_DATA_GAME_RECORDS_H_
#define VANTO_DATA_GAME_RECORDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vanto::DataCenter {

// One acceleration mode a game supports.
struct SpeedPattern {
  uint32_t id = 0;  // the mode number
  std::u16string name;
  std::u16string remark;
};

// One launch entry of a game (per launcher platform).
struct StartUrlGroup {
  uint32_t id = 0;
  uint32_t platform_id = 0;
  std::u16string startup;
  std::u16string run_param;
};

// Availability bits of an area or server.
inline constexpr uint32_t kAvailableNormal = 1;     // offered for normal acceleration
inline constexpr uint32_t kAvailableExclusive = 2;  // offered for exclusive-IP acceleration

struct GameServer {
  uint32_t id = 0;      // id of the entry it came from (what the node service knows)
  std::u16string name;  // lookup key: server-level calls name the server
  std::u16string text;  // second display text, the same as name
  uint32_t flags = 0;
  int32_t is_all_server = 0;
  std::u16string ip;
  std::vector<uint32_t> node_ids;
  uint32_t reserved = 0;
};

struct GameArea {
  uint32_t id = 0;
  std::u16string name;
  uint32_t flags = 0;
  int32_t is_all_server = 0;  // above 0: stands for all areas and servers of the game
  std::u16string ip;
  std::vector<uint32_t> node_ids;
  std::vector<GameServer> servers;
  uint64_t stamp = 0;
};

struct GameInfo {
  uint32_t id = 0;
  std::u16string name;
  std::u16string keywords;
  uint32_t process_num = 0;
  uint32_t is_free = 0;  // 0 paid, 1 free, 2 free for a limited time
  std::vector<StartUrlGroup> start_url_groups;
  std::u16string tips;
  std::u16string route_table;
  std::vector<SpeedPattern> speed_patterns;
  std::vector<std::u16string> first_ids;
  std::vector<std::u16string> second_ids;
  uint32_t is_cdn = 0;
  uint32_t default_mode = 0;  // normalised: 2, 4 or 5, else 0
  std::vector<GameArea> areas;
  std::u16string message;
  std::u16string message_url;
  std::u16string game_setting;
  uint32_t is_virtual = 0;  // non-zero: an exclusive-IP game
  uint32_t up_stream = 0;
  uint32_t down_stream = 0;
  int32_t free_day = -1;  // -1, or the number of free days (at least 1)
};

struct GameSubCategory {
  uint32_t id = 0;
  std::u16string name;
  std::vector<uint32_t> game_ids;  // in response order
};

struct GameCategory {
  uint32_t id = 0;
  std::u16string name;
  std::vector<uint32_t> game_ids;
  std::vector<GameSubCategory> subcategories;
};

// One entry of a "game_server_list" or of a node answer, before unpacking its name.
struct PackedAreaEntry {
  uint32_t id = 0;
  std::u16string name;  // "area|server1/server2", or a bare area name
  uint32_t flags = 0;
  int32_t is_all_server = 0;
  std::u16string ip;
  std::vector<uint32_t> node_ids;
};

// Category tags, compared exactly with the elements of first_ids / second_ids.
namespace tags {
inline constexpr char16_t kNational[] = u"9";        // first_ids
inline constexpr char16_t kOverseas[] = u"11";       // first_ids
inline constexpr char16_t kConsole[] = u"13";        // first_ids
inline constexpr char16_t kLimitTimeFree[] = u"14";  // first_ids
inline constexpr char16_t kPlayStation[] = u"47";    // second_ids
inline constexpr char16_t kXbox[] = u"48";           // second_ids
inline constexpr char16_t kSwitch[] = u"49";         // second_ids
inline constexpr char16_t kSteamDeck[] = u"59";      // second_ids
}  // namespace tags

// Richness of a stored record; a store never lowers it (only the stale mark does).
enum GameLevel : uint32_t {
  kLevelSearch = 0,     // from a search
  kLevelList = 1,       // from the full or default list
  kLevelUserGames = 2,  // from the user's own game list (also the stale mark)
  kLevelDetail = 3,     // from the game detail
};

// ---- Conversion rules, applied while a download builds a GameInfo.

bool HasTag(const std::vector<std::u16string>& ids, std::u16string_view tag);
// Appends |tag| when it is not present yet.
void AddTag(std::vector<std::u16string>& ids, std::u16string_view tag);
// "home_type": 1 adds "9", 2 adds "11" to first_ids; other values add nothing.
void ApplyHomeType(GameInfo& game, int64_t home_type);
// "free_day": below 1 changes nothing; 1 or more adds "14" and sets free_day.
void ApplyFreeDay(GameInfo& game, int64_t free_day);
// "default_mode": 2, 4 and 5 stay, every other value reads 0.
uint32_t NormaliseDefaultMode(int64_t mode);

// Unpacks one entry into |areas|: a name that splits on '|' into more than one piece
// gives the area named by the first piece and one server per '/'-separated piece of
// the last piece, each copying the entry's id, flags, marker, address and node ids; a
// name without '|' gives an area without servers. Empty server pieces ("a//b") give no
// server, since an empty name means "the first server". An area whose name is already
// in |areas| receives the new servers (its own fields stay those of the first entry);
// areas keep the order in which their names first appeared.
void AppendPackedEntry(std::vector<GameArea>& areas, const PackedAreaEntry& entry);

// Unpacks a whole entry list in one pass (the same result as AppendPackedEntry for each
// entry in order, with the area names looked up through an index).
std::vector<GameArea> BuildAreas(const std::vector<PackedAreaEntry>& entries);

// ---- Rules read by the queries.

// The platform text of a game: "国服", "外服", "PS", "Xbox", "Switch", "Steam" (first
// tag that matches, in that order), otherwise empty.
std::u16string PlatformLabel(const GameInfo& game);

// Client types for which the free-game rules differ (netbar and studio editions).
bool IsVenueClientType(int client_type);
bool IsFreeGame(const GameInfo& game, int client_type);
bool IsLimitTimeFreeGame(const GameInfo& game, int client_type);

// The first area with |area_id| (any flags), or null.
const GameArea* FindArea(const GameInfo& game, uint32_t area_id);
// The first server of |area| named exactly |server_name|; an empty name stands for the
// first server. Null when there is none.
const GameServer* FindServer(const GameArea& area, std::u16string_view server_name);

// Availability with |mask|: the first area with |area_id| whose flags meet the mask;
// an empty server name then passes, otherwise a server of that exact name whose flags
// meet the mask must exist.
bool IsAreaServerAvailable(const GameInfo& game, uint32_t area_id, std::u16string_view server_name,
                           uint32_t mask);
// The game has at least one speed pattern, and |mode| is 0 or one of their ids.
bool IsModeSupported(const GameInfo& game, uint32_t mode);
// The node is listed for the server named (the first server for an empty name), or for
// the area itself when the area has no servers.
bool IsNodeListed(const GameInfo& game, uint32_t area_id, std::u16string_view server_name,
                  uint32_t node_id);
// Some server-less area or some server carries an all-servers marker above 0.
bool HasAllAreaServer(const GameInfo& game);
// The all-servers marker test of one area/server (see the header of the exports).
bool IsAllAreaServer(const GameInfo& game, uint32_t area_id, std::u16string_view server_name);

// What an area/server stands for at the service: the entry the caller names (the
// server of that name, the first server for an empty name, or the area itself when it
// has no servers).
struct ResolvedEntry {
  uint32_t area_id = 0;
  uint32_t server_id = 0;      // the entry id the node service knows
  std::u16string server_name;  // empty when the area has no servers
  uint32_t flags = 0;
  int32_t is_all_server = 0;
  std::u16string ip;
  std::vector<uint32_t> node_ids;
};
// Nullopt when the area is not in the game, or a name is given that no server has.
std::optional<ResolvedEntry> ResolveEntry(const GameInfo& game, uint32_t area_id,
                                          std::u16string_view server_name);

}  // namespace vanto::DataCenter

#endif  // VANTO_DATA_GAME_RECORDS_H_
