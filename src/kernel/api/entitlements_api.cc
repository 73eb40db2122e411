// Entitlement and my-games exports: the requests queue one job of the entitlement
// service; the getters copy the user entitlement data (taken under its lock) and build
// their views after it is released.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/async_task.h"
#include "common/result_codes.h"
#include "common/text.h"
#include "data/entitlement_records.h"
#include "data/game_data.h"
#include "data/user_entitlement_data.h"
#include "kernel/api/conventions.h"
#include "kernel/entitlements_service.h"
#include "vanto/vanto_kernel.h"

using vanto::CommitAsyncRequest;
using vanto::Completion;
using vanto::CUserEntitlements;
using vanto::EntitlementReply;
using vanto::api::CopyList;
using vanto::api::Guard;
using vanto::DataCenter::CGameData;
using vanto::DataCenter::CUserEntitlementData;
using vanto::DataCenter::ExipEntry;
using vanto::DataCenter::GameProduct;
using vanto::DataCenter::GameSnapshot;
using vanto::DataCenter::RedeemCard;

namespace {

// Key arguments arrive as int; the kept ids are unsigned.
uint32_t Id(int value) { return static_cast<uint32_t>(value); }

// Only the number of node ids is stored in the record; the ids themselves are read through
// Vanto_GetUserGameExipNodeList.
void FillExip(VantoUserExipInfo& item, const ExipEntry& entry) {
  item.gameId = static_cast<int32_t>(entry.game_id);
  item.serverId = static_cast<int32_t>(entry.server_id);
  CopyField(item.overTime, entry.over_time);
  item.minutes = entry.minutes;
  item.nodeCount = static_cast<uint32_t>(entry.node_ids.size());
}

void FillProduct(VantoUserGameSingleInfo& item, const GameProduct& product) {
  item.productId = product.product_id;
  CopyField(item.productName, product.product_name);
  CopyField(item.vipTime, product.vip_time);
  item.price = product.price;
  item.vipMinutes = product.vip_minutes;
  // Ids past VANTO_PRODUCT_GAME_IDS are dropped, and gameIdCount reports the number kept, not the
  // number the product lists.
  const std::size_t n = std::min<std::size_t>(product.game_ids.size(), VANTO_PRODUCT_GAME_IDS);
  item.gameIdCount = static_cast<uint32_t>(n);
  // The record is packed: the array is written bytewise, unused ids are 0.
  int32_t ids[VANTO_PRODUCT_GAME_IDS] = {};
  // The ids are built in an aligned local array first, so the packed field is written by a single
  // memcpy of the whole array.
  std::copy_n(product.game_ids.begin(), n, ids);
  std::memcpy(static_cast<void*>(item.gameIds), ids, sizeof ids);
}

void FillCard(VantoRedeemCardInfo& item, const RedeemCard& card) {
  CopyField(item.name, card.name);
  CopyField(item.type, card.type);
  CopyField(item.expire, card.expire);
  CopyField(item.desc, card.desc);
  item.cardType = card.card_type;
}

// Shared by the three Exip list getters, which differ only in which entries they pass.
bool ExipList(const std::vector<ExipEntry>& entries, VantoUserExipInfo* items, unsigned* count) {
  return CopyList(entries, items, count, FillExip);
}

// A change of the own games: the refusal's reason, when there was one, goes with the code.
void ReportChange(Completion& done, int code, const EntitlementReply& reply) {
  // The reply's message is sent only for a failing code when reply.answered is set; in every other
  // case the callback gets the code alone.
  if (code != vanto::kResultOk && reply.answered) {
    done(code, reply.message.c_str());
  } else {
    done(code);
  }
}

}  // namespace

extern "C" {

// ------------------------------------------------------------- Exclusive IP

VANTO_API bool Vanto_UpdateUserExipInfo(const void* context, int gameId, AsyncCallback callback) {
  return Guard("Vanto_UpdateUserExipInfo", false, [&] {
    const uint32_t game_id = Id(gameId);
    return CommitAsyncRequest(
        context, callback, vanto::kResultExipInfoFailed,
        [game_id](Completion& done) { done(CUserEntitlements::Get().UpdateExipInfo(game_id)); });
  });
}

VANTO_API bool Vanto_GetUserOriginalExipInfoList(VantoUserExipInfo* items, unsigned* count) {
  return Guard("Vanto_GetUserOriginalExipInfoList", false, [&] {
    if (count == nullptr) return false;
    // The original list is every stored entry, unfiltered, whereas Vanto_GetUserExipInfoList
    // passes the entries through ExipEntriesInEffect.
    return ExipList(CUserEntitlementData::Get().ExipEntries(), items, count);
  });
}

VANTO_API bool Vanto_GetUserExipInfoList(VantoUserExipInfo* items, unsigned* count) {
  return Guard("Vanto_GetUserExipInfoList", false, [&] {
    if (count == nullptr) return false;
    return ExipList(
        vanto::DataCenter::ExipEntriesInEffect(CUserEntitlementData::Get().ExipEntries()), items,
        count);
  });
}

VANTO_API bool Vanto_GetUserGameExipInfoList(int gameId, VantoUserExipInfo* items,
                                             unsigned* count) {
  return Guard("Vanto_GetUserGameExipInfoList", false, [&] {
    if (count == nullptr) return false;
    // Id 0 names no game here (the view's 0 would mean every game).
    if (gameId == 0) return CopyList(std::vector<ExipEntry>(), items, count, FillExip);
    return ExipList(vanto::DataCenter::ExipEntriesInEffect(
                        CUserEntitlementData::Get().ExipEntries(), Id(gameId)),
                    items, count);
  });
}

VANTO_API bool Vanto_GetUserGameExipNodeList(int gameId, int serverId, int* nodeIds,
                                             unsigned* count) {
  return Guard("Vanto_GetUserGameExipNodeList", false, [&] {
    if (count == nullptr) return false;
    // Both ids are converted to unsigned before the lookup, and the returned ids are narrowed back
    // to int as they are copied.
    const std::vector<uint32_t> ids =
        CUserEntitlements::Get().ExclusiveNodeIds(Id(gameId), Id(serverId));
    return CopyList(ids, nodeIds, count,
                    [](int& item, uint32_t id) { item = static_cast<int>(id); });
  });
}

VANTO_API bool Vanto_GetGameExipState(int gameId, int* state) {
  return Guard("Vanto_GetGameExipState", false, [&] {
    if (state == nullptr) return false;
    *state = CUserEntitlements::Get().ExclusiveState(Id(gameId));
    return true;
  });
}

VANTO_API bool Vanto_IsExipGame(int gameId) {
  return Guard("Vanto_IsExipGame", false, [&] {
    // A game missing from the catalogue gives a null snapshot and so false.
    const GameSnapshot game = CGameData::Get().Find(Id(gameId));
    return game != nullptr && game->is_virtual != 0;
  });
}

VANTO_API bool Vanto_IsExipGameNode(int nodeId) {
  // The node id is passed on as the signed int it arrived as.
  return Guard("Vanto_IsExipGameNode", false,
               [&] { return vanto::DataCenter::IsExipNode(nodeId); });
}

// ------------------------------------------------------- Single-game cards

VANTO_API bool Vanto_UpdateUserGameSingleInfo(const void* context, int gameId,
                                              AsyncCallback callback) {
  return Guard("Vanto_UpdateUserGameSingleInfo", false, [&] {
    const uint32_t game_id = Id(gameId);
    return CommitAsyncRequest(context, callback, vanto::kResultGameSingleFailed,
                              [game_id](Completion& done) {
                                done(CUserEntitlements::Get().UpdateGameSingleInfo(game_id));
                              });
  });
}

VANTO_API bool Vanto_GetUserGameSingleInfoList(VantoUserGameSingleInfo* items, unsigned* count) {
  return Guard("Vanto_GetUserGameSingleInfoList", false, [&] {
    if (count == nullptr) return false;
    // The kept product list is copied as stored, with no game filter; Vanto_GetGameProductInfoList
    // narrows it to one game.
    return CopyList(CUserEntitlementData::Get().LastGameProducts(), items, count, FillProduct);
  });
}

VANTO_API bool Vanto_GetGameProductInfoList(int gameId, VantoUserGameSingleInfo* items,
                                            unsigned* count) {
  return Guard("Vanto_GetGameProductInfoList", false, [&] {
    if (count == nullptr) return false;
    const std::optional<std::vector<GameProduct>> products =
        CUserEntitlementData::Get().GameProducts(Id(gameId));
    // No product list for the game stores 0 and returns false, the same outcome as an empty list,
    // even when the caller only asked for the count.
    if (!products) {
      *count = 0;
      return false;
    }
    return CopyList(*products, items, count, FillProduct);
  });
}

// ------------------------------------------------------ Coupons and redeem

VANTO_API bool Vanto_QueryUserCoupon(const void* context, AsyncCallback callback) {
  return Guard("Vanto_QueryUserCoupon", false, [&] {
    return CommitAsyncRequest(context, callback, vanto::kResultCouponFailed, [](Completion& done) {
      int32_t count = 0;
      const int code = CUserEntitlements::Get().QueryCoupon(count);
      // The coupon count is passed to the callback only on success; a failing code goes alone.
      if (code == vanto::kResultOk) {
        done(code, &count);
      } else {
        done(code);
      }
    });
  });
}

VANTO_API bool Vanto_UserRedeemCode(const void* context, const VantoChar* code,
                                    const VantoChar* verify, AsyncCallback callback) {
  return Guard("Vanto_UserRedeemCode", false, [&] {
    std::u16string card_code = vanto::CopyArg(code);
    std::u16string verify_text = vanto::CopyArg(verify);
    return CommitAsyncRequest(
        context, callback, vanto::kResultRedeemCallFailed,
        [card_code = std::move(card_code), verify_text = std::move(verify_text)](Completion& done) {
          EntitlementReply reply;
          const int result = CUserEntitlements::Get().RedeemCode(card_code, verify_text, reply);
          // An invalid code ends the job with the code alone; every other result, failing ones
          // included, comes with a record.
          if (result == vanto::kResultRedeemCodeInvalid) {
            done(result);
            return;
          }
          // Zero-initialised, so on failure minutes and cardCount read 0 and only the message is
          // set.
          VantoRedeemResult record{};
          if (result == vanto::kResultOk) {
            record.minutes = reply.redeem.minutes;
            record.cardCount = static_cast<uint32_t>(reply.redeem.cards.size());
            // On success the message field carries the redeem info text; on failure it carries the
            // service's message.
            CopyField(record.message, reply.redeem.info);
          } else {
            CopyField(record.message, reply.message);
          }
          done(result, &record);
        });
  });
}

VANTO_API bool Vanto_GetUserRedeemCardList(VantoRedeemCardInfo* items, unsigned* count) {
  return Guard("Vanto_GetUserRedeemCardList", false, [&] {
    if (count == nullptr) return false;
    return CopyList(CUserEntitlementData::Get().RedeemCards(), items, count, FillCard);
  });
}

// ---------------------------------------------------------------- My games

VANTO_API bool Vanto_AddGameToFavorite(const void* context, int gameId, AsyncCallback callback) {
  return Guard("Vanto_AddGameToFavorite", false, [&] {
    const uint32_t game_id = Id(gameId);
    return CommitAsyncRequest(
        context, callback, vanto::kResultAddGameFailed, [game_id](Completion& done) {
          EntitlementReply reply;
          const int code = CUserEntitlements::Get().AddGameToFavorite(game_id, reply);
          // Add and remove share ReportChange, so a refusal that carries a reason reaches the
          // callback with its text.
          ReportChange(done, code, reply);
        });
  });
}

VANTO_API bool Vanto_RemoveGameFromFavorite(const void* context, int gameId,
                                            AsyncCallback callback) {
  return Guard("Vanto_RemoveGameFromFavorite", false, [&] {
    const uint32_t game_id = Id(gameId);
    return CommitAsyncRequest(
        context, callback, vanto::kResultRemoveGameFailed, [game_id](Completion& done) {
          EntitlementReply reply;
          const int code = CUserEntitlements::Get().RemoveGameFromFavorite(game_id, reply);
          ReportChange(done, code, reply);
        });
  });
}

// ------------------------------------------------------ Limited-time free

VANTO_API int Vanto_GetLimitTimeFreeGameTime(int gameId) {
  return Guard("Vanto_GetLimitTimeFreeGameTime", 0, [&] {
    const GameSnapshot game = CGameData::Get().Find(Id(gameId));
    // An unknown game also returns 0, which the caller cannot tell apart from a free_day of 0.
    return game != nullptr ? static_cast<int>(game->free_day) : 0;
  });
}

}  // extern "C"
