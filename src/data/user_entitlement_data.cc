/*
 * Holds the signed-in user's fetched entitlements and own game ids in memory behind one mutex.
 * Each setter swaps a whole list in, and each getter returns a copy. Setters and Clear receive or
 * build their vectors outside the lock and swap them in, so the old contents are destroyed after
 * the lock guard is released. Constructing the object registers an own-games source with
 * CGameData.
 */
#include "data/user_entitlement_data.h"

#include <algorithm>
#include <utility>

#include "data/game_data.h"

namespace vanto::DataCenter {

// Runs on every construction, so a second object registers the same source again; the lambda calls
// Get() each time it runs.
CUserEntitlementData::CUserEntitlementData() {
  // The source reads the process-wide object, never |this|: an object made by a test
  // must not leave the catalogue a dangling pointer.
  CGameData::Get().SetOwnGamesSource([] { return CUserEntitlementData::Get().OwnGameIds(); });
}

void CUserEntitlementData::ReplaceExipEntries(std::vector<ExipEntry> entries) {
  std::lock_guard<std::mutex> lock(mutex_);
  exip_entries_.swap(entries);  // the old list is released after the lock
}

std::vector<ExipEntry> CUserEntitlementData::ExipEntries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return exip_entries_;
}

void CUserEntitlementData::ReplaceGameProducts(uint32_t game_id,
                                               std::vector<GameProduct> products) {
  // The copy is made before locking, so the lock covers only two swaps. One list becomes the last
  // fetch, and the other is stored under |game_id|, replacing any earlier entry for that game.
  std::vector<GameProduct> copy = products;
  std::lock_guard<std::mutex> lock(mutex_);
  last_products_.swap(products);
  products_by_game_[game_id].swap(copy);
}

std::vector<GameProduct> CUserEntitlementData::LastGameProducts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_products_;
}

std::optional<std::vector<GameProduct>> CUserEntitlementData::GameProducts(uint32_t game_id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = products_by_game_.find(game_id);
  if (it == products_by_game_.end()) return std::nullopt;
  return it->second;
}

void CUserEntitlementData::ReplaceRedeemCards(std::vector<RedeemCard> cards) {
  std::lock_guard<std::mutex> lock(mutex_);
  redeem_cards_.swap(cards);
}

std::vector<RedeemCard> CUserEntitlementData::RedeemCards() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return redeem_cards_;
}

void CUserEntitlementData::ReplaceOwnGames(std::vector<uint32_t> game_ids) {
  std::lock_guard<std::mutex> lock(mutex_);
  own_games_.swap(game_ids);
}

bool CUserEntitlementData::AddOwnGame(uint32_t game_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The linear search keeps the list free of duplicates and in insertion order; a repeated id
  // returns false and changes nothing.
  if (std::find(own_games_.begin(), own_games_.end(), game_id) != own_games_.end()) return false;
  own_games_.push_back(game_id);
  return true;
}

bool CUserEntitlementData::RemoveOwnGame(uint32_t game_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find(own_games_.begin(), own_games_.end(), game_id);
  if (it == own_games_.end()) return false;
  own_games_.erase(it);
  return true;
}

std::vector<uint32_t> CUserEntitlementData::OwnGameIds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return own_games_;
}

// All five containers are emptied under one lock, so no reader sees part of the old user's data
// next to an emptied list.
void CUserEntitlementData::Clear() {
  std::vector<ExipEntry> exip;
  std::vector<GameProduct> products;
  std::map<uint32_t, std::vector<GameProduct>> by_game;
  std::vector<RedeemCard> cards;
  std::vector<uint32_t> own;
  std::lock_guard<std::mutex> lock(mutex_);
  exip_entries_.swap(exip);
  last_products_.swap(products);
  products_by_game_.swap(by_game);
  redeem_cards_.swap(cards);
  own_games_.swap(own);
}

}  // namespace vanto::DataCenter
