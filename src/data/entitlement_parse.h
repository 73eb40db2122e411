// The entitlement answers of the user and node services turned into records.
//
// The payload must have the shape the service promises (an array, an object holding an
// array ...), otherwise the reader gives nullopt and the caller keeps what it held.
// Inside it the readers are tolerant: an element that is not an object is skipped, and
// a member that is missing, null or of another JSON type leaves its field at the
// default. Texts with a byte limit are cut to it before the conversion from UTF-8.
#ifndef VANTO_DATA_ENTITLEMENT_PARSE_H_
#define VANTO_DATA_ENTITLEMENT_PARSE_H_

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "data/entitlement_records.h"

namespace vanto::DataCenter {

// The "result" of /api/v1/node/user_vir: an array of entries. Elements without both a
// game id and a server id are skipped, and so are node_list elements without an id.
std::optional<std::vector<ExipEntry>> ParseExipList(const Json::Value& result);

// The "data" of /api/v1/user/client/game_product: an object whose "list" is an array
// (an empty array is an empty product list).
std::optional<std::vector<GameProduct>> ParseGameProducts(const Json::Value& data);

// The "data" of /api/v1/user/client/coupon: an object with the integer "sum_count".
std::optional<int32_t> ParseCouponCount(const Json::Value& data);

// The "data" of a successful /api/v1/anchor/card_exchange. Every member is optional: a
// redeem may grant minutes only, or cards only.
RedeemOutcome ParseRedeemOutcome(const Json::Value& data);

// An array of my-game entries ("data" of /api/v1/user/client/game/my, "my_game_info"
// of the sign-in answer). Elements without a game id are skipped; a game listed twice
// keeps its first place.
std::optional<std::vector<MyGameEntry>> ParseMyGames(const Json::Value& list);

}  // namespace vanto::DataCenter

#endif  // VANTO_DATA_ENTITLEMENT_PARSE_H_
