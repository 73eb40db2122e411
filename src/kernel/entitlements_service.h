// The user's entitlements and own game list: the jobs behind the entitlement exports
// (exclusive IP, single-game cards, coupons, redeem codes, adding and removing own
// games) and the own-games download the sign-in follows up with. Each job makes one
// request with the session's credentials (net::Session), stores what the answer holds
// in the user entitlement data and returns a result code; a failed job keeps what was
// held before.
#ifndef VANTO_KERNEL_ENTITLEMENTS_SERVICE_H_
#define VANTO_KERNEL_ENTITLEMENTS_SERVICE_H_

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "common/singleton.h"
#include "data/entitlement_records.h"

namespace vanto {

// What a redeem or a change of the game list brings back besides its code: the
// service's message on a refusal, the minutes and text of a successful redeem.
struct EntitlementReply {
  bool answered = false;  // an answer came and parsed (a refusal included)
  std::u16string message;
  DataCenter::RedeemOutcome redeem;
};

class CUserEntitlements {
 public:
  CUserEntitlements() = default;
  CUserEntitlements(const CUserEntitlements&) = delete;
  CUserEntitlements& operator=(const CUserEntitlements&) = delete;

  // The signed-in account, which the redeem request names; the account code registers
  // where to read it. No source sends an empty account.
  using AccountSource = std::function<std::u16string()>;
  void SetAccountSource(AccountSource source);

  // ---- The jobs. Each returns 0 or its failure code.

  // The user's exclusive-IP list (for |game_id|; 0 asks for every game); it replaces
  // the held list. 0x10042.
  int UpdateExipInfo(uint32_t game_id);
  // The single-game card products of |game_id|. 0x10043.
  int UpdateGameSingleInfo(uint32_t game_id);
  // The number of coupons the user can use, into |count|. 0x10054.
  int QueryCoupon(int32_t& count);
  // Redeems |code|; |verify| is the verification text the interface collected. An empty
  // code fails with 0x10019 without a request; otherwise 0 (the cards are kept for the
  // card list) or 0x10016 with the service's message in |reply| when it gave one.
  int RedeemCode(const std::u16string& code, const std::u16string& verify, EntitlementReply& reply);
  // Adds |game_id| to / removes it from the user's own games at the service and, on
  // success, in the own list held here. 0x10017 / 0x10018, with the service's message.
  int AddGameToFavorite(uint32_t game_id, EntitlementReply& reply);
  int RemoveGameFromFavorite(uint32_t game_id, EntitlementReply& reply);

  // ---- Follow-ups of the sign-in and sign-out.

  // Downloads the user's own games: they replace the own list and are stored in the
  // catalogue at the own-games level. On failure the list stays, event 4 is raised and
  // the result is false.
  bool DownloadMyGames();
  // Stores the "my_game_info" of a sign-in answer as the user's own games; false (and
  // nothing changed) when it is not an array.
  bool StoreMyGames(const Json::Value& my_game_info);
  // Forgets every entitlement and the own list (sign-out).
  void ClearUserEntitlements();

  // ---- For the acceleration start.

  // The exclusive node ids held for a game server (0: every server of the game).
  std::vector<uint32_t> ExclusiveNodeIds(uint32_t game_id, uint32_t server_id) const;
  // 0, or the code that says why |game_id| cannot use exclusive IP (0x10044 .. 0x10047).
  int ExclusiveState(uint32_t game_id) const;

  static CUserEntitlements& Get() { return TSingleton<CUserEntitlements>::Instance(); }

 private:
  std::u16string Account() const;
  int ChangeOwnGame(bool add, uint32_t game_id, EntitlementReply& reply);

  mutable std::mutex mutex_;
  AccountSource account_source_;
};

// The own games of |entries| in the catalogue at the own-games level, each over the
// record the catalogue holds below that level (a listed game keeps its areas and modes).
void StoreOwnGamesInCatalogue(const std::vector<DataCenter::MyGameEntry>& entries);

}  // namespace vanto

#endif  // VANTO_KERNEL_ENTITLEMENTS_SERVICE_H_
