// The user's entitlements: exclusive IP, single-game products, coupons, redeem codes, the
// own game list with its changes, and the time state. The user is the session token the
// request carries (see world_entitlements.h); a token in refused_tokens gets its family's
// "session no longer valid" answer.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/endpoint.h"
#include "sim/simulator.h"

namespace vanto::sim {
namespace {

// Every session refusal in this file carries this text, each endpoint in its own family's shape: a
// standard envelope with 401, a gateway object with 401, a bare node-style object with code 0, or
// a code/msg object with 401.
constexpr char kSessionGone[] = "登录信息已失效，请重新登录";

// The token header is the user's identity; every per-user lookup below keys on this exact string.
std::string TokenOf(const Call& call) { return call.request.Header("token"); }

// True only when the token is listed in refused_tokens; any other token goes on to the world's
// per-user lookups.
bool Refused(const Call& call) {
  const std::string token = TokenOf(call);
  return call.sim.WithWorld(
      [&](World& world) { return world.entitlements.refused_tokens.count(token) != 0; });
}

// Uses the same members as a success envelope, but sets success to false and puts the text in both
// errmsg and info, so a client reading either one sees the reason.
Reply StandardRefusal(int code, const std::string& text) {
  Json::Value root = StandardEnvelope();
  root["code"] = code;
  root["success"] = false;
  root["errmsg"] = text;
  root["info"] = text;
  return Reply::Json(root);
}

// Uses the same code/msg/data shape as GatewayEnvelope, with data null instead of a payload.
Reply GatewayRefusal(int code, const std::string& text) {
  Json::Value root(Json::objectValue);
  root["code"] = code;
  root["msg"] = text;
  root["data"] = Json::Value::null;
  return Reply::Json(root);
}

// A non-negative decimal query parameter; nullopt when absent or not a number.
std::optional<std::int64_t> QueryNumber(const Call& call, const char* name) {
  if (!call.request.HasQuery(name)) return std::nullopt;
  const std::string text = call.request.Query(name);
  // The 18-digit cap keeps stoll in range, since eighteen nines is below the int64 maximum, so it
  // never throws here; a sign, a space or "1e3" fails the digit test, and "0042" gives 42.
  if (text.empty() || text.size() > 18 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoll(text);
}

Reply UserVirtualNodes(const Call& call) {
  // The node family marks failure with code 0 (NodeEnvelope uses 1 for success), and this refusal
  // carries only code and msg, with no result member.
  if (Refused(call)) {
    Json::Value root(Json::objectValue);
    root["code"] = 0;
    root["msg"] = kSessionGone;
    return Reply::Json(root);
  }
  const std::optional<std::int64_t> game_id = QueryNumber(call, "game_id");
  if (!game_id) {
    Json::Value root(Json::objectValue);
    root["code"] = 0;
    root["msg"] = "game_id is required";
    return Reply::Json(root);
  }
  const std::string token = TokenOf(call);
  Json::Value result = call.sim.WithWorld([&](World& world) {
    // The cast keeps only the low 32 bits of the parsed number.
    return world.entitlements.ExipResult(world, token, static_cast<std::uint32_t>(*game_id));
  });
  return Reply::Json(NodeEnvelope(std::move(result)));
}

Reply GameProduct(const Call& call) {
  if (Refused(call)) return StandardRefusal(401, kSessionGone);
  const std::optional<std::int64_t> game_id = QueryNumber(call, "game_id");
  if (!game_id) return StandardRefusal(400, "game_id is required");
  Json::Value data = call.sim.WithWorld([&](World& world) {
    // ProductData takes a signed 32-bit id, unlike the unsigned one that ExipResult and the
    // my-games routes use.
    return world.entitlements.ProductData(world, static_cast<std::int32_t>(*game_id));
  });
  return Reply::Json(StandardEnvelope(std::move(data)));
}

Reply Coupon(const Call& call) {
  if (Refused(call)) return StandardRefusal(401, kSessionGone);
  const auto page = QueryNumber(call, "page");
  const auto page_size = QueryNumber(call, "page_size");
  const auto type = QueryNumber(call, "type");
  const auto status = QueryNumber(call, "status");
  // All four parameters must be present and all-digit; if any one is missing, the request is
  // refused before the world is touched.
  if (!page || !page_size || !type || !status) {
    return StandardRefusal(400, "page, page_size, type and status are required");
  }
  const std::string token = TokenOf(call);
  Json::Value data = call.sim.WithWorld([&](World& world) {
    return world.entitlements.CouponData(world, token, static_cast<int>(*type),
                                         static_cast<int>(*status), static_cast<int>(*page),
                                         static_cast<int>(*page_size));
  });
  return Reply::Json(StandardEnvelope(std::move(data)));
}

Reply CardExchange(const Call& call) {
  if (Refused(call)) return GatewayRefusal(401, kSessionGone);
  const Json::Value body = call.request.JsonBody();
  if (!body.isObject() || !body["card_code"].isString() || body["card_code"].asString().empty()) {
    return GatewayRefusal(400, "兑换码不能为空");
  }
  const std::string code = body["card_code"].asString();
  return call.sim.WithWorld([&](World& world) {
    EntitlementsWorld& part = world.entitlements;
    // EnsureGenerated is called before the lookup on every exchange, so redeem_codes is filled
    // even when this is the first call that needs it.
    part.EnsureGenerated(world);
    auto it = part.redeem_codes.find(code);
    if (it == part.redeem_codes.end()) return GatewayRefusal(400, "兑换码不存在");
    // A code can be redeemed only once: a second exchange finds used set and gets this refusal,
    // without the minutes or items.
    if (it->second.used) return GatewayRefusal(400, "兑换码已被使用");
    // The code is marked used before the reply is built, so the change lasts even though the reply
    // is only a copy of the record's data.
    it->second.used = true;
    Json::Value data(Json::objectValue);
    data["minutes"] = Json::Int64(it->second.minutes);
    data["info"] = it->second.info;
    Json::Value& items = data["items"] = Json::Value(Json::arrayValue);
    for (const SimRedeemCard& card : it->second.cards) {
      Json::Value item(Json::objectValue);
      item["name"] = card.name;
      item["type"] = card.type;
      item["expire"] = card.expire;
      item["desc"] = card.desc;
      item["card_type"] = card.card_type;
      items.append(std::move(item));
    }
    Json::Value root = GatewayEnvelope(std::move(data));
    // GatewayEnvelope sets msg to "ok"; the exchange overwrites it with its own success text.
    root["msg"] = "兑换成功";
    return Reply::Json(root);
  });
}

Reply MyGames(const Call& call) {
  if (Refused(call)) return StandardRefusal(401, kSessionGone);
  const std::string token = TokenOf(call);
  Json::Value data = call.sim.WithWorld(
      [&](World& world) { return world.entitlements.MyGamesData(world, token); });
  return Reply::Json(StandardEnvelope(std::move(data)));
}

// Adds a game to the user's own games (again: no change) or removes one.
Reply ChangeMyGames(const Call& call, bool add) {
  if (Refused(call)) return StandardRefusal(401, kSessionGone);
  const Json::Value body = call.request.JsonBody();
  if (!body.isObject() || !body["game_id"].isUInt())
    return StandardRefusal(400, "game_id is required");
  const std::uint32_t game_id = body["game_id"].asUInt();
  const std::string token = TokenOf(call);
  return call.sim.WithWorld([&](World& world) {
    // User returns a reference to the token's record, so push_back and erase below change the
    // stored list.
    std::vector<std::uint32_t>& mine = world.entitlements.User(world, token).my_games;
    auto it = std::find(mine.begin(), mine.end(), game_id);
    if (add) {
      // Only adding checks that the game exists; removing an unknown id fails below only because
      // it is not in the list.
      if (world.FindGame(game_id) == nullptr) return StandardRefusal(404, "游戏不存在");
      // Adding an id that is already present succeeds without duplicating it.
      if (it == mine.end()) mine.push_back(game_id);
    } else {
      if (it == mine.end()) return StandardRefusal(400, "该游戏不在我的游戏中");
      mine.erase(it);
    }
    return Reply::Json(StandardEnvelope());
  });
}

Reply VipTime(const Call& call) {
  if (Refused(call)) {
    Json::Value root(Json::objectValue);
    root["code"] = 401;
    root["msg"] = kSessionGone;
    return Reply::Json(root);
  }
  const Json::Value body = call.request.JsonBody();
  // isInt accepts only integers that fit in an int, so asInt below cannot truncate; a string or a
  // fraction is refused.
  if (!body.isObject() || !body["status"].isInt()) {
    Json::Value root(Json::objectValue);
    root["code"] = 400;
    root["msg"] = "status is required";
    return Reply::Json(root);
  }
  const int status = body["status"].asInt();
  const std::string token = TokenOf(call);
  call.sim.WithWorld(
      [&](World& world) { world.entitlements.User(world, token).time_status = status; });
  Json::Value members(Json::objectValue);
  members["msg"] = "ok";
  // Code200Envelope keeps the members and adds code, giving {"msg":"ok","code":200}.
  return Reply::Json(Code200Envelope(std::move(members)));
}

}  // namespace

// Add and delete share ChangeMyGames through lambdas that fix its flag; each route's Envelope
// family matches the shape its handler's refusals take.
std::vector<Endpoint> EntitlementEndpoints() {
  return {
      {"GET", "/api/v1/node/user_vir", Envelope::kNode, UserVirtualNodes},
      {"GET", "/api/v1/user/client/game_product", Envelope::kStandard, GameProduct},
      {"GET", "/api/v1/user/client/coupon", Envelope::kStandard, Coupon},
      {"POST", "/api/v1/anchor/card_exchange", Envelope::kGateway, CardExchange},
      {"POST", "/api/v1/user/client/game/my", Envelope::kStandard, MyGames},
      {"POST", "/api/v1/user/client/game/add", Envelope::kStandard,
       [](const Call& call) { return ChangeMyGames(call, true); }},
      {"POST", "/api/v1/user/client/game/delete", Envelope::kStandard,
       [](const Call& call) { return ChangeMyGames(call, false); }},
      {"POST", "/api/v1/user/client/vip_time", Envelope::kCode200, VipTime},
  };
}

}  // namespace vanto::sim
