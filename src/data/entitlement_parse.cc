/*
 * Turns the JSON answers of the entitlement services into the records of entitlement_records.h.
 * Integer accepts a member only when it is an integral JSON number that fits int64 and lies within
 * the caller's inclusive bounds. ReadInteger applies it with the bounds of the target field's own
 * type, so an out-of-range number leaves the field untouched instead of being truncated. Each
 * parser walks its array once and skips elements whose key id fails Integer. The other fields are
 * filled through the shared Member, ArrayMember and ReadText helpers.
 */
#include "data/entitlement_parse.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "common/text.h"
#include "data/answer_fields.h"
#include "data/game_parse.h"

namespace vanto::DataCenter {
namespace {

// Byte limits of the received texts.
constexpr std::size_t kOverTimeBytes = 255;
constexpr std::size_t kRedeemNameBytes = 127;
constexpr std::size_t kRedeemTypeBytes = 127;
constexpr std::size_t kRedeemExpireBytes = 255;
constexpr std::size_t kRedeemDescBytes = 127;
constexpr std::size_t kGameNameBytes = 99;
constexpr std::size_t kKeywordBytes = 99;
constexpr std::size_t kFirstIdsBytes = 199;
// Passed as the byte limit where a text is taken whole.
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// An integer member (a number without a fraction) within [low, high].
std::optional<int64_t> Integer(const Json::Value& object, const char* name, int64_t low,
                               int64_t high) {
  // Example: with low 0 and high 4294967295, a "game_id" of -1 or 4294967296 gives nullopt and 7
  // gives 7.
  const Json::Value* member = Member(object, name);
  if (member == nullptr || !member->isIntegral()) return std::nullopt;
  // A value above the int64 maximum is refused here, so asInt64 below only sees values that fit.
  if (member->isUInt64() && !member->isInt64()) return std::nullopt;  // beyond int64
  if (!member->isInt64()) return std::nullopt;
  const int64_t value = member->asInt64();
  if (value < low || value > high) return std::nullopt;
  return value;
}

// Field must be an integer type with numeric_limits. For an int32_t field, a value of 3000000000
// is refused and the field keeps its earlier value.
template <typename Field>
void ReadInteger(const Json::Value& object, const char* name, Field& field) {
  if (auto value = Integer(object, name, std::numeric_limits<Field>::min(),
                           std::numeric_limits<Field>::max())) {
    field = static_cast<Field>(*value);
  }
}

}  // namespace

std::optional<std::vector<ExipEntry>> ParseExipList(const Json::Value& result) {
  if (!result.isArray()) return std::nullopt;
  std::vector<ExipEntry> entries;
  entries.reserve(result.size());
  for (const Json::Value& item : result) {
    if (!item.isObject()) continue;
    // Both ids must fit uint32_t, and an entry lacking either is dropped whole. A bad over_time or
    // minutes only leaves that field at its default.
    const auto game_id = Integer(item, "game_id", 0, std::numeric_limits<uint32_t>::max());
    const auto server_id = Integer(item, "server_id", 0, std::numeric_limits<uint32_t>::max());
    if (!game_id || !server_id) continue;
    ExipEntry entry;
    entry.game_id = static_cast<uint32_t>(*game_id);
    entry.server_id = static_cast<uint32_t>(*server_id);
    ReadText(item, "over_time", kOverTimeBytes, entry.over_time);
    ReadInteger(item, "minutes", entry.minutes);
    // A node without a valid id is skipped and the others keep their order. Duplicate node ids are
    // kept here; ExipNodeIds removes them.
    if (const Json::Value* nodes = ArrayMember(item, "node_list")) {
      for (const Json::Value& node : *nodes) {
        if (auto id = Integer(node, "id", 0, std::numeric_limits<uint32_t>::max())) {
          entry.node_ids.push_back(static_cast<uint32_t>(*id));
        }
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<std::vector<GameProduct>> ParseGameProducts(const Json::Value& data) {
  const Json::Value* list = ArrayMember(data, "list");
  if (list == nullptr) return std::nullopt;
  std::vector<GameProduct> products;
  products.reserve(list->size());
  for (const Json::Value& item : *list) {
    if (!item.isObject()) continue;
    GameProduct product;
    ReadInteger(item, "product_id", product.product_id);
    ReadText(item, "product_name", kNoLimit, product.product_name);
    ReadText(item, "pc_vip_time", kNoLimit, product.vip_time);
    ReadInteger(item, "product_price", product.price);
    // Only a number representable as uint64 is taken, so a negative "pc_vip" leaves vip_minutes at
    // 0.
    if (const Json::Value* vip = Member(item, "pc_vip"); vip != nullptr && vip->isUInt64()) {
      product.vip_minutes = vip->asUInt64();
    }
    if (const Json::Value* games = ArrayMember(item, "game_ids")) {
      for (const Json::Value& id : *games) {
        // An id that is not an int, or lies outside int range, is skipped rather than clamped.
        if (id.isInt()) product.game_ids.push_back(id.asInt());
      }
    }
    products.push_back(std::move(product));
  }
  return products;
}

std::optional<int32_t> ParseCouponCount(const Json::Value& data) {
  const Json::Value* count = Member(data, "sum_count");
  if (count == nullptr || !count->isInt()) return std::nullopt;
  return count->asInt();
}

// There is no failure result: each missing member leaves its default, so an answer with no members
// gives 0 minutes, empty info and no cards.
RedeemOutcome ParseRedeemOutcome(const Json::Value& data) {
  RedeemOutcome outcome;
  ReadInteger(data, "minutes", outcome.minutes);
  ReadText(data, "info", kNoLimit, outcome.info);
  if (const Json::Value* items = ArrayMember(data, "items")) {
    for (const Json::Value& item : *items) {
      if (!item.isObject()) continue;
      RedeemCard card;
      ReadText(item, "name", kRedeemNameBytes, card.name);
      ReadText(item, "type", kRedeemTypeBytes, card.type);
      ReadText(item, "expire", kRedeemExpireBytes, card.expire);
      ReadText(item, "desc", kRedeemDescBytes, card.desc);
      ReadInteger(item, "card_type", card.card_type);
      outcome.cards.push_back(std::move(card));
    }
  }
  return outcome;
}

std::optional<std::vector<MyGameEntry>> ParseMyGames(const Json::Value& list) {
  if (!list.isArray()) return std::nullopt;
  std::vector<MyGameEntry> entries;
  entries.reserve(list.size());
  for (const Json::Value& item : list) {
    if (!item.isObject()) continue;
    // The lower bound 1 drops game id 0 as well as negative ids.
    const auto game_id = Integer(item, "game_id", 1, std::numeric_limits<uint32_t>::max());
    if (!game_id) continue;
    MyGameEntry entry;
    entry.game_id = static_cast<uint32_t>(*game_id);
    // This is a linear search over the entries kept so far. For ids [5, 9, 5], the second 5 is
    // skipped before any text is read, so the first entry's fields win.
    const bool listed = std::any_of(entries.begin(), entries.end(), [&](const MyGameEntry& e) {
      return e.game_id == entry.game_id;
    });
    if (listed) continue;
    ReadText(item, "game_name", kGameNameBytes, entry.name);
    ReadText(item, "keywords", kKeywordBytes, entry.keywords);
    ReadInteger(item, "is_free", entry.is_free);
    ReadInteger(item, "is_cdn", entry.is_cdn);
    // first_ids is one text, cut to 199 bytes and then turned into the id list by
    // ParseCategoryIds.
    if (auto text = StringBytes(item, "first_ids")) {
      entry.first_ids = ParseCategoryIds(CutUtf8(*text, kFirstIdsBytes));
    }
    ReadInteger(item, "is_virtual", entry.is_virtual);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace vanto::DataCenter
