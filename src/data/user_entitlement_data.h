// The signed-in user's entitlements and own game list, as last fetched. Empty at start
// and after sign-out; nothing here is written to disk. One mutex guards every field;
// readers get copies and build their views outside it.
//
// The user's own game ids feed the catalogue's "my games, then the default list": the
// first use of this object registers it as the catalogue's own-games source.
#ifndef VANTO_DATA_USER_ENTITLEMENT_DATA_H_
#define VANTO_DATA_USER_ENTITLEMENT_DATA_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "common/singleton.h"
#include "data/entitlement_records.h"

namespace vanto::DataCenter {

class CUserEntitlementData {
 public:
  CUserEntitlementData();
  CUserEntitlementData(const CUserEntitlementData&) = delete;
  CUserEntitlementData& operator=(const CUserEntitlementData&) = delete;

  // Exclusive IP: the list as the node service last sent it ("original").
  void ReplaceExipEntries(std::vector<ExipEntry> entries);
  std::vector<ExipEntry> ExipEntries() const;

  // Single-game cards: the products of the last fetch (for |game_id|), also kept per game.
  void ReplaceGameProducts(uint32_t game_id, std::vector<GameProduct> products);
  std::vector<GameProduct> LastGameProducts() const;
  // The products last fetched for |game_id|; nullopt when none were fetched for it.
  std::optional<std::vector<GameProduct>> GameProducts(uint32_t game_id) const;

  // The cards of the last successful redeem.
  void ReplaceRedeemCards(std::vector<RedeemCard> cards);
  std::vector<RedeemCard> RedeemCards() const;

  // The user's own game ids, in the service's order.
  void ReplaceOwnGames(std::vector<uint32_t> game_ids);
  // Appends |game_id| unless listed; false when it was listed already.
  bool AddOwnGame(uint32_t game_id);
  // False when |game_id| was not listed.
  bool RemoveOwnGame(uint32_t game_id);
  std::vector<uint32_t> OwnGameIds() const;

  // Forgets everything (sign-out).
  void Clear();

  static CUserEntitlementData& Get() { return TSingleton<CUserEntitlementData>::Instance(); }

 private:
  mutable std::mutex mutex_;
  std::vector<ExipEntry> exip_entries_;
  std::vector<GameProduct> last_products_;
  std::map<uint32_t, std::vector<GameProduct>> products_by_game_;
  std::vector<RedeemCard> redeem_cards_;
  std::vector<uint32_t> own_games_;
};

}  // namespace vanto::DataCenter

#endif  // VANTO_DATA_USER_ENTITLEMENT_DATA_H_
