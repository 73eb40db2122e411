/*
 * Builds each session token's entitlements on first sight and turns them, together with world-wide
 * products and redeem codes, into the JSON payloads of the entitlement endpoints. User() is the
 * single entry point to per-token state: ExipResult, CouponData and MyGamesData all go through it,
 * so merely asking about a token creates its user. The user is built from the world's virtual
 * games (exclusive IP), from the signed-in account or a token-seeded draw (own games), and from a
 * fixed coupon set. ProductData calls EnsureGenerated, which fills products and redeem codes once,
 * guarded by the generated flag.
 */
#include "sim/world_entitlements.h"

#include <algorithm>
#include <utility>

#include "sim/world.h"

namespace vanto::sim {
namespace {

// Base of the exclusive-IP node ids given out here, as base + game id * 100 + server index * 10 +
// n; for game 7 on its second server, base 1000710 gives nodes 1000711 and 1000712.
constexpr std::uint32_t kFirstExipNode = 1000000;

// Writes the ids as compact JSON array text, so "first_ids" goes out as a string holding an array,
// not as a nested array; no ids gives "[]".
std::string IdListText(const std::vector<std::string>& ids) {
  Json::Value array(Json::arrayValue);
  for (const std::string& id : ids) array.append(id);
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, array);
}

// Only games with is_virtual set and at least one area are kept, which is what lets MakeExip read
// areas[0] without a check; the pointers stay valid only while world.games is not resized.
std::vector<const SimGame*> VirtualGames(const World& world) {
  std::vector<const SimGame*> games;
  for (const SimGame& game : world.games) {
    if (game.is_virtual != 0 && !game.areas.empty()) games.push_back(&game);
  }
  return games;
}

// Exclusive IP: the first exclusive-IP game in effect on its first two servers, the
// second one expired.
std::vector<SimExipEntry> MakeExip(const World& world) {
  std::vector<SimExipEntry> entries;
  const std::vector<const SimGame*> games = VirtualGames(world);
  if (!games.empty()) {
    const SimGame& game = *games[0];
    // At most two entries, fewer when the game has a single area; minutes fall by one day per
    // server, 43200 for the first and 41760 for the second.
    for (std::size_t i = 0; i < std::min<std::size_t>(2, game.areas.size()); ++i) {
      SimExipEntry entry;
      entry.game_id = game.id;
      entry.server_id = game.areas[i].id;
      entry.over_time = "2031-01-0" + std::to_string(i + 1) + " 00:00:00";
      entry.minutes = 43200 - static_cast<int>(i) * 1440;
      const std::uint32_t base =
          kFirstExipNode + game.id * 100 + static_cast<std::uint32_t>(i) * 10;
      entry.node_ids = {base + 1, base + 2};
      entries.push_back(std::move(entry));
    }
  }
  // The second virtual game contributes one lapsed entry with zero minutes and a single node, on
  // its first area.
  if (games.size() > 1) {
    const SimGame& game = *games[1];
    SimExipEntry entry;
    entry.game_id = game.id;
    entry.server_id = game.areas[0].id;
    entry.over_time = "2020-01-01 00:00:00";
    entry.minutes = 0;
    entry.node_ids = {kFirstExipNode + game.id * 100 + 1};
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Own games: two games off the home-page list with the first home-page game between
// them, so "my games, then the default list" has an id to leave out.
std::vector<std::uint32_t> MakeMyGames(const World& world, const std::string& token) {
  // The stream is named after the token, so the same token in the same world always draws the same
  // games, while different tokens draw differently.
  std::mt19937_64 rng = world.Stream("entitlements/my/" + token);
  std::vector<std::uint32_t> candidates;
  for (const SimGame& game : world.games) {
    if (std::find(world.default_ids.begin(), world.default_ids.end(), game.id) ==
        world.default_ids.end()) {
      candidates.push_back(game.id);
    }
  }
  std::shuffle(candidates.begin(), candidates.end(), rng);
  // The order is candidate, first home-page game, candidate: with shuffled candidates [12, 5] and
  // default ids [3] the list is [12, 3, 5]; any list that is empty makes the result shorter.
  std::vector<std::uint32_t> mine;
  if (!candidates.empty()) mine.push_back(candidates[0]);
  if (!world.default_ids.empty()) mine.push_back(world.default_ids.front());
  if (candidates.size() > 1) mine.push_back(candidates[1]);
  return mine;
}

std::vector<SimCoupon> MakeCoupons() {
  // Each triple is {id, type, status}; ids 1, 3 and 4 have type 1, and ids 1, 2 and 3 have status
  // 1.
  return {{1, 1, 1}, {2, 2, 1}, {3, 1, 1}, {4, 1, 2}, {5, 2, 3}};
}

Json::Value ExipJson(const SimExipEntry& entry) {
  Json::Value o(Json::objectValue);
  o["game_id"] = entry.game_id;
  o["server_id"] = entry.server_id;
  o["over_time"] = entry.over_time;
  o["minutes"] = entry.minutes;
  Json::Value& nodes = o["node_list"] = Json::Value(Json::arrayValue);
  for (std::uint32_t id : entry.node_ids) {
    Json::Value node(Json::objectValue);
    node["id"] = id;
    // The address comes from the id's two low bytes: 1000711 is 3909 * 256 + 7, and 3909 % 256 is
    // 69, giving 127.0.69.7.
    node["ip"] = "127.0." + std::to_string((id / 256) % 256) + "." + std::to_string(id % 256);
    nodes.append(std::move(node));
  }
  return o;
}

Json::Value ProductJson(const SimProduct& product) {
  Json::Value o(Json::objectValue);
  o["product_id"] = product.product_id;
  o["product_name"] = product.name;
  o["pc_vip_time"] = product.pc_vip_time;
  o["product_price"] = product.price;
  o["pc_vip"] = Json::UInt64(product.pc_vip);
  Json::Value& ids = o["game_ids"] = Json::Value(Json::arrayValue);
  for (std::int32_t id : product.game_ids) ids.append(id);
  return o;
}

}  // namespace

SimUserEntitlements& EntitlementsWorld::User(const World& world, const std::string& token) {
  // try_emplace builds an entry only for an unseen token, so a user a test has already edited is
  // returned untouched.
  auto [it, inserted] = users.try_emplace(token);
  if (inserted) {
    it->second.exip = MakeExip(world);
    // A signed-in account keeps the games its sign-in answer named; any other token gets
    // games drawn from the seed.
    const std::vector<std::uint32_t>* signed_in = nullptr;
    // Only tokens that are keys of the accounts' sessions count as signed in; the loop does not
    // stop at the first match, so when several accounts share the user id the last one's games are
    // used.
    if (auto session = world.accounts.sessions.find(token);
        session != world.accounts.sessions.end()) {
      for (const SimAccount& account : world.accounts.accounts) {
        if (account.user_id == session->second.user_id) signed_in = &account.my_games;
      }
    }
    // The account's list is copied, so later edits to the account do not reach this user's
    // entitlements, and the reverse also holds.
    it->second.my_games = signed_in != nullptr ? *signed_in : MakeMyGames(world, token);
    it->second.coupons = MakeCoupons();
  }
  return it->second;
}

void EntitlementsWorld::EnsureGenerated(const World& world) {
  if (generated) return;
  generated = true;
  // Every third game sells a year card of its own and a season card shared with the
  // next game; the others sell nothing.
  std::int32_t next_id = 1;
  // Games 3, 6, ... sell; for game 3, product 1 is the year card for {3} and product 2 the season
  // card for {3, 4}; pc_vip is the day count times 1440 minutes (365 * 1440 = 525600, 90 * 1440 =
  // 129600).
  for (const SimGame& game : world.games) {
    if (game.id % 3 != 0) continue;
    const auto id = static_cast<std::int32_t>(game.id);
    products.push_back({next_id++, game.name + " 年卡", "365天", 19800, 525600, {id}});
    products.push_back({next_id++, game.name + " 季卡", "90天", 5800, 129600, {id, id + 1}});
  }
  // Assigning by key replaces any code a test stored under these names before the first
  // generation; codes under other names are kept.
  redeem_codes[kSimRedeemCodeCards] = {
      1440,
      "兑换成功，获得1天加速时长",
      {{"加速时长卡", "时长卡", "2031-12-31 23:59:59", "可加速全部游戏", 1},
       {"独享IP体验卡", "独享卡", "2031-06-30 23:59:59", "独享IP七天体验", 2}},
      false};
  redeem_codes[kSimRedeemCodeMinutes] = {600, "兑换成功，获得10小时加速时长", {}, false};
  redeem_codes[kSimRedeemCodeUsed] = {60, "", {}, true};
}

Json::Value EntitlementsWorld::ExipResult(const World& world, const std::string& token,
                                          std::uint32_t game_id) {
  Json::Value result(Json::arrayValue);
  for (const SimExipEntry& entry : User(world, token).exip) {
    // A nonzero game id keeps only that game's entries; an unknown id gives an empty array.
    if (game_id == 0 || entry.game_id == game_id) result.append(ExipJson(entry));
  }
  return result;
}

// Products are the same for every token; a product is listed when the game id appears anywhere in
// its game_ids, so a season card also shows under the following game.
Json::Value EntitlementsWorld::ProductData(const World& world, std::int32_t game_id) {
  EnsureGenerated(world);
  Json::Value data(Json::objectValue);
  Json::Value& list = data["list"] = Json::Value(Json::arrayValue);
  for (const SimProduct& product : products) {
    if (std::find(product.game_ids.begin(), product.game_ids.end(), game_id) !=
        product.game_ids.end()) {
      list.append(ProductJson(product));
    }
  }
  return data;
}

Json::Value EntitlementsWorld::CouponData(const World& world, const std::string& token, int type,
                                          int status, int page, int page_size) {
  std::vector<const SimCoupon*> matching;
  for (const SimCoupon& coupon : User(world, token).coupons) {
    if ((type == 0 || coupon.type == type) && (status == 0 || coupon.status == status)) {
      matching.push_back(&coupon);
    }
  }
  Json::Value data(Json::objectValue);
  // The count covers every match, before paging.
  data["sum_count"] = static_cast<int>(matching.size());
  Json::Value& list = data["list"] = Json::Value(Json::arrayValue);
  // Pages start at 1: page 2 of size 2 shows matches 2 and 3 (from zero); a page or page size of
  // zero or less puts the start at the end, so the list is empty while sum_count stays full.
  const std::size_t first = page > 0 && page_size > 0 ? static_cast<std::size_t>(page - 1) *
                                                            static_cast<std::size_t>(page_size)
                                                      : matching.size();
  for (std::size_t i = first;
       i < matching.size() && i < first + static_cast<std::size_t>(page_size); ++i) {
    Json::Value item(Json::objectValue);
    item["id"] = matching[i]->id;
    item["type"] = matching[i]->type;
    item["status"] = matching[i]->status;
    list.append(std::move(item));
  }
  return data;
}

Json::Value EntitlementsWorld::MyGamesData(const World& world, const std::string& token) {
  Json::Value data(Json::arrayValue);
  for (std::uint32_t id : User(world, token).my_games) {
    // Ids missing from the catalogue are skipped without error, so the output can be shorter than
    // my_games.
    const SimGame* game = world.FindGame(id);
    if (game == nullptr) continue;
    Json::Value o(Json::objectValue);
    o["game_id"] = game->id;
    o["game_name"] = game->name;
    o["keywords"] = game->keywords;
    o["is_free"] = game->is_free;
    o["is_cdn"] = game->is_cdn;
    o["first_ids"] = IdListText(game->first_ids);
    o["is_virtual"] = game->is_virtual;
    data.append(std::move(o));
  }
  return data;
}

}  // namespace vanto::sim
