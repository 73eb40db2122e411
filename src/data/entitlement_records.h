// What a signed-in user holds besides the time balance, as the kernel keeps it:
// exclusive-IP entitlements, single-game card products, the cards of the last redeemed
// code and the entries of the user's own game list; and the views the exports and the
// acceleration take of the exclusive-IP list. The views are plain functions over a
// copy of the list, so they run outside any lock.
#ifndef VANTO_DATA_ENTITLEMENT_RECORDS_H_
#define VANTO_DATA_ENTITLEMENT_RECORDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "data/game_records.h"

namespace vanto::DataCenter {

// Exclusive nodes for one game server, as the node service lists them.
struct ExipEntry {
  uint32_t game_id = 0;
  uint32_t server_id = 0;    // the service's number of the server (a GameServer's id)
  std::u16string over_time;  // expiry time, as the service writes it
  int32_t minutes = 0;       // minutes left; 0 or less: expired
  std::vector<uint32_t> node_ids;
};

// A product bound to one or more games (single-game year card, season card ...).
struct GameProduct {
  int32_t product_id = 0;
  std::u16string product_name;
  std::u16string vip_time;  // "pc_vip_time": the time the product grants, as text
  int32_t price = 0;
  uint64_t vip_minutes = 0;  // "pc_vip"
  std::vector<int32_t> game_ids;
};

// One card granted by a redeem code.
struct RedeemCard {
  std::u16string name;
  std::u16string type;
  std::u16string expire;
  std::u16string desc;
  int32_t card_type = 0;
};

// The answer to a redeem: minutes granted, the service's text and the cards.
struct RedeemOutcome {
  int64_t minutes = 0;
  std::u16string info;
  std::vector<RedeemCard> cards;
};

// One entry of the user's own game list ("my games").
struct MyGameEntry {
  uint32_t game_id = 0;
  std::u16string name;
  std::u16string keywords;
  uint32_t is_free = 0;
  uint32_t is_cdn = 0;
  std::vector<std::u16string> first_ids;
  uint32_t is_virtual = 0;
};

// ---- Views of the exclusive-IP list.

// The entries in effect: those with minutes left, in the order listed; with a non-zero
// |game_id| only that game's.
std::vector<ExipEntry> ExipEntriesInEffect(const std::vector<ExipEntry>& entries,
                                           uint32_t game_id = 0);

// The exclusive node ids of a game server: those of its entries in effect, each once,
// in the order listed. |server_id| 0 stands for every server of the game.
std::vector<uint32_t> ExipNodeIds(const std::vector<ExipEntry>& entries, uint32_t game_id,
                                  uint32_t server_id);

// Whether the user can accelerate |game_id| with exclusive IP, as a result code whose
// text the interface shows: 0 when it can; 0x10044 when the game offers no exclusive IP
// (|game_supports| false); 0x10046 when the user holds no entry for the game; 0x10047
// when every entry of the game has expired; 0x10045 when an entry is in effect but
// lists no node.
int ExipState(const std::vector<ExipEntry>& entries, uint32_t game_id, bool game_supports);

inline constexpr int kExipAvailable = 0;
inline constexpr int kExipGameNotSupported = 0x10044;  // "当前游戏不支持独享IP"
inline constexpr int kExipNoNode = 0x10045;            // "当前没有可用的独享IP节点"
inline constexpr int kExipNotOpened = 0x10046;  // "独享IP|您还未开通独享IP服务|立即开通"
inline constexpr int kExipExpired = 0x10047;  // "独享IP|独享IP已到期，请重新购买|立即购买"

// Exclusive-IP nodes are numbered from 1,000,000 up.
inline constexpr int64_t kFirstExipNodeId = 1000000;
inline bool IsExipNode(int64_t node_id) { return node_id >= kFirstExipNodeId; }

// ---- My games in the catalogue.

// The catalogue record of an own game: |entry|'s fields over |known| (the record the
// catalogue holds below the own-games level, or null). An entry carries no areas,
// modes or free days, so a listed game keeps those; its category ids are added to the
// known ones.
GameInfo MyGameRecord(const MyGameEntry& entry, const GameInfo* known);

}  // namespace vanto::DataCenter

#endif  // VANTO_DATA_ENTITLEMENT_RECORDS_H_
