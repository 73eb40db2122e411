// The catalogue answers of the game service turned into records: the category tree with
// its games, a list of games, one game's detail, and the game setting a detail carries.
//
// Every reader is tolerant: a member that is missing, null or of another JSON type
// than expected leaves its field at the default, an element of a list that is not an
// object is skipped, and nothing the service sends can make a reader fail for more
// than the answer's overall shape. Texts are cut to their byte limits before the
// conversion from UTF-8, which drops a character cut in half.
#ifndef VANTO_DATA_GAME_PARSE_H_
#define VANTO_DATA_GAME_PARSE_H_

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/game_data.h"
#include "data/game_records.h"

namespace vanto::DataCenter {

// Which members of a game object an answer carries.
enum class GameFields {
  kList,           // full list: the keys up to "free_day"
  kSearch,         // search: as kListWithAreas, without "is_cdn" and "is_virtual"
  kListWithAreas,  // default list: adds speed patterns and areas
  kDetail,         // detail: everything, areas offered for both kinds of acceleration
};

// The elements of a "first_ids" / "second_ids" value: JSON text holding an array whose
// non-empty strings are the ids, in order. Text that is not an array gives none.
std::vector<std::u16string> ParseCategoryIds(std::string_view json_text);

// One game object. False (and |out| untouched) when |object| is not an object.
bool ParseGame(const Json::Value& object, GameFields fields, GameInfo& out);

// The "data" of the full list: the category tree and every game it lists (each game
// once, as first listed). A category's own game ids are those of its sub-categories,
// each once, in order of first appearance. Nullopt when |data| is not an array.
struct FullList {
  std::vector<GameCategory> categories;
  std::vector<GameInfo> games;
};
std::optional<FullList> ParseFullList(const Json::Value& data);

// The "data" of the default list or a search: the games in response order (elements
// that are not objects are skipped). Nullopt when |data| is not an array.
std::optional<std::vector<GameInfo>> ParseGameList(const Json::Value& data, GameFields fields);

// The "data" of a detail. |setting_fallback| stands in for a missing or null
// "game_setting" (the built-in settings of a few games). Areas and servers are offered
// for normal acceleration; for an exclusive-IP game the same list, converted a second
// time, also offers them for exclusive-IP acceleration. Nullopt when |data| is not a
// non-empty object.
std::optional<GameInfo> ParseDetail(const Json::Value& data,
                                    std::string_view setting_fallback = {});

// Merges |exclusive| (the second conversion) into |areas|: an area of the same name
// takes the flags and node ids of its namesake, and so does each server of the same
// name within it; entries without a namesake are dropped.
void MergeAreaFlags(std::vector<GameArea>& areas, const std::vector<GameArea>& exclusive);

// The setting a detail answer without "game_setting" carries for the game, or empty.
std::string_view BuiltInGameSetting(std::uint32_t game_id);

// "type*enabled*name*value": exactly four pieces give the game's setting (the type and
// the enabled flag read as leading integers); any other count gives none.
std::optional<GameSetting> SplitGameSetting(std::uint32_t game_id, std::u16string_view text);

}  // namespace vanto::DataCenter

#endif  // VANTO_DATA_GAME_PARSE_H_
