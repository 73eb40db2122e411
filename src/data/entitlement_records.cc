/*
 * Answers questions about the exclusive-IP list and folds own-game entries into catalogue records.
 * Each function only reads its inputs and builds a fresh result.
 */
#include "data/entitlement_records.h"

#include <algorithm>

namespace vanto::DataCenter {

std::vector<ExipEntry> ExipEntriesInEffect(const std::vector<ExipEntry>& entries,
                                           uint32_t game_id) {
  std::vector<ExipEntry> in_effect;
  for (const ExipEntry& entry : entries) {
    // An entry with 0 minutes or fewer counts as expired, even when it still lists nodes.
    if (entry.minutes <= 0) continue;
    if (game_id != 0 && entry.game_id != game_id) continue;
    in_effect.push_back(entry);
  }
  return in_effect;
}

std::vector<uint32_t> ExipNodeIds(const std::vector<ExipEntry>& entries, uint32_t game_id,
                                  uint32_t server_id) {
  std::vector<uint32_t> ids;
  for (const ExipEntry& entry : entries) {
    if (entry.minutes <= 0 || entry.game_id != game_id) continue;
    if (server_id != 0 && entry.server_id != server_id) continue;
    for (uint32_t id : entry.node_ids) {
      // Node ids are de-duplicated across servers by linear search: entries with nodes [4,8] and
      // [8,9] give [4,8,9].
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
  }
  return ids;
}

int ExipState(const std::vector<ExipEntry>& entries, uint32_t game_id, bool game_supports) {
  if (!game_supports) return kExipGameNotSupported;
  bool held = false;
  bool in_effect = false;
  // Example for game 5: entries {minutes 0} and {minutes 30, no nodes} set held and in_effect
  // without an early return, so the result is kExipNoNode. The first in-effect entry with nodes
  // returns kExipAvailable at once.
  for (const ExipEntry& entry : entries) {
    if (entry.game_id != game_id) continue;
    held = true;
    if (entry.minutes <= 0) continue;
    in_effect = true;
    if (!entry.node_ids.empty()) return kExipAvailable;
  }
  if (!held) return kExipNotOpened;
  return in_effect ? kExipNoNode : kExipExpired;
}

GameInfo MyGameRecord(const MyGameEntry& entry, const GameInfo* known) {
  // With no known record, the entry's texts are taken even when empty, over a default GameInfo.
  GameInfo game = known != nullptr ? *known : GameInfo();
  game.id = entry.game_id;
  // A text the entry left out does not erase the known one.
  if (!entry.name.empty() || known == nullptr) game.name = entry.name;
  if (!entry.keywords.empty() || known == nullptr) game.keywords = entry.keywords;
  game.is_free = entry.is_free;
  game.is_cdn = entry.is_cdn;
  game.is_virtual = entry.is_virtual;
  for (const std::u16string& id : entry.first_ids) AddTag(game.first_ids, id);
  return game;
}

}  // namespace vanto::DataCenter
