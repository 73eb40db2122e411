// Accounts and cafes: sign-in, the heartbeat and the token refresh, SMS codes, phone
// sign-in and binding, the real-name check, and the cafe information and registration.
// The user of a request is the session its "token" header names. The analytics
// collectors (endpoints_reports.cc) come with this set.
#include <string>

#include "sim/endpoint.h"
#include "sim/endpoints_reports.h"
#include "sim/simulator.h"

namespace vanto::sim {
namespace {

// The session token is read from the "token" request header, never from the body.
std::string TokenOf(const Call& call) { return call.request.Header("token"); }

// The standard refusal repeats the text under both errmsg and info and sends data as null, so a
// client reading either field sees it.
Reply StandardRefusal(int code, const std::string& text) {
  Json::Value root(Json::objectValue);
  root["code"] = code;
  root["success"] = false;
  root["errmsg"] = text;
  root["info"] = text;
  root["data"] = Json::Value::null;
  return Reply::Json(root);
}

// The gateway and code-200 families refuse the same way.
Reply CodeRefusal(int code, const std::string& text) {
  // Only code and msg, with no success flag.
  Json::Value root(Json::objectValue);
  root["code"] = code;
  root["msg"] = text;
  return Reply::Json(root);
}

// Gives an empty string when the body is not an object or the member is missing or not a string,
// so callers treat a wrong type like an absent value.
std::string StringMember(const Json::Value& object, const char* name) {
  return object.isObject() && object[name].isString() ? object[name].asString() : std::string();
}

// A "token" string resumes a session and wins when both members appear; otherwise an "account"
// string is a signed credential. Either way the account is then looked up, refused if missing or
// frozen, and a new session is opened whose token goes beside the sign-in data.
Reply PcLogin(const Call& call) {
  const Json::Value body = call.request.JsonBody();
  const std::int64_t server_now = call.sim.ServerTime();
  return call.sim.WithWorld([&](World& world) -> Reply {
    AccountsWorld& accounts = world.accounts;
    SimAccount* account = nullptr;
    if (body.isObject() && body["token"].isString()) {
      auto session = accounts.sessions.find(body["token"].asString());
      // An unknown token and an expired session get the same 401 text.
      if (session == accounts.sessions.end() || session->second.expired) {
        return StandardRefusal(401, kSessionEndedText);
      }
      account = accounts.FindByUserId(session->second.user_id);
    } else if (body.isObject() && body["account"].isString()) {
      std::string credential, ts, signature;
      if (!SplitSignedCredential(body["account"].asString(), credential, ts, signature)) {
        return StandardRefusal(400, "签名格式错误");
      }
      // With an empty salt neither the signature nor its freshness is checked; only the
      // credential's shape and its account matter.
      if (!accounts.sign_in_salt.empty()) {
        const std::int64_t seconds = std::stoll(ts);
        // The window is inclusive on both sides of server time, so a client clock somewhat ahead
        // or behind still signs in.
        const bool fresh = seconds >= server_now - AccountsWorld::kSignatureWindow &&
                           seconds <= server_now + AccountsWorld::kSignatureWindow;
        // The expected signature is the MD5 hex of the timestamp text as sent, an underscore and
        // the salt.
        if (!fresh || signature != SimMd5Hex(ts + "_" + accounts.sign_in_salt)) {
          return StandardRefusal(401, "签名错误");
        }
      }
      account = accounts.FindByCredential(credential);
    } else {
      return StandardRefusal(400, "缺少账号");
    }
    if (account == nullptr) return StandardRefusal(404, "账号不存在");
    // The frozen check comes after the lookup, so a missing account gets 404 and a frozen one 403.
    if (account->refused) return StandardRefusal(403, kFrozenAccountText);
    Json::Value root = StandardEnvelope(accounts.SignInData(world, *account));
    // Each successful sign-in opens a new session, even one resumed from a token.
    root["token"] = accounts.OpenSession(*account);
    return Reply::Json(root);
  });
}

// A dead token gets a 401 body in the standard shape, built inline so "now" can be added to it as
// well; with the switch on, "now" is the fixed heartbeat_now if set, else server time.
Reply Heartbeat(const Call& call) {
  const std::string token = TokenOf(call);
  const std::int64_t server_now = call.sim.ServerTime();
  return call.sim.WithWorld([&](World& world) -> Reply {
    AccountsWorld& accounts = world.accounts;
    const SimAccount* account = accounts.AccountOfToken(token);
    Json::Value root;
    if (account != nullptr) {
      root = StandardEnvelope(AccountsWorld::HeartbeatData(*account));
    } else {
      root = Json::Value(Json::objectValue);
      root["code"] = 401;
      root["success"] = false;
      root["errmsg"] = kSessionEndedText;
      root["data"] = Json::Value::null;
    }
    if (accounts.heartbeat_sends_now) {
      root["now"] =
          accounts.heartbeat_now ? Json::UInt64(*accounts.heartbeat_now) : Json::UInt64(server_now);
    }
    return Reply::Json(root);
  });
}

// Refreshing only checks that the session is live and answers an empty standard envelope; no new
// token is issued.
Reply TokenFlush(const Call& call) {
  const std::string token = TokenOf(call);
  const bool live = call.sim.WithWorld(
      [&](World& world) { return world.accounts.AccountOfToken(token) != nullptr; });
  if (!live) return StandardRefusal(401, kSessionEndedText);
  return Reply::Json(StandardEnvelope(Json::Value(Json::objectValue)));
}

// The code depends on the phone, the type and the number of stored codes, so a given sequence of
// calls always yields the same codes. The first 12 hex digits (48 bits) are taken mod 900000 and
// raised by 100000, giving six digits from 100000 to 999999; a second send to the same phone
// replaces the earlier code.
Reply LoginSend(const Call& call) {
  const std::string phone = call.request.Query("phone");
  const std::string type = call.request.Query("type");
  if (phone.empty()) return CodeRefusal(400, "手机号不能为空");
  call.sim.WithWorld([&](World& world) {
    AccountsWorld& accounts = world.accounts;
    const std::string digest =
        SimMd5Hex(phone + "|" + type + "|" + std::to_string(accounts.phone_codes.size()));
    accounts.phone_codes[phone] =
        std::to_string(100000 + std::stoull(digest.substr(0, 12), nullptr, 16) % 900000);
  });
  return Reply::Json(GatewayEnvelope());
}

// Takes the code sent to |phone| when it equals |code|.
bool TakeCode(AccountsWorld& accounts, const std::string& phone, const std::string& code) {
  auto it = accounts.phone_codes.find(phone);
  if (it == accounts.phone_codes.end() || it->second != code || code.empty()) return false;
  accounts.phone_codes.erase(it);
  return true;
}

// Phone sign-in answers with the account's credential as its token and opens no session.
Reply LoginPhone(const Call& call) {
  const std::string phone = call.request.Query("phone");
  const std::string code = call.request.Query("code");
  return call.sim.WithWorld([&](World& world) -> Reply {
    AccountsWorld& accounts = world.accounts;
    // A correct code is used up even when the phone then turns out to have no account.
    if (!TakeCode(accounts, phone, code)) return CodeRefusal(400, "验证码错误");
    const SimAccount* account = accounts.FindByPhone(phone);
    if (account == nullptr) return CodeRefusal(404, "手机号未注册");
    if (account->refused) return CodeRefusal(403, kFrozenAccountText);
    Json::Value data(Json::objectValue);
    data["token"] = account->credential;
    return Reply::Json(GatewayEnvelope(data));
  });
}

// Binding needs a live session, send_type "bind_phone" and the code last sent to the new phone;
// the phone is stored only once all three pass, and the credential comes back as login_token.
Reply BindPhone(const Call& call) {
  const std::string token = TokenOf(call);
  const Json::Value body = call.request.JsonBody();
  return call.sim.WithWorld([&](World& world) -> Reply {
    AccountsWorld& accounts = world.accounts;
    SimAccount* account = accounts.AccountOfToken(token);
    if (account == nullptr) return CodeRefusal(401, kSessionEndedText);
    const std::string phone = StringMember(body, "phone");
    // send_type is checked before the code, so a wrong send_type leaves the code in place.
    if (StringMember(body, "send_type") != "bind_phone") return CodeRefusal(400, "send_type错误");
    if (!TakeCode(accounts, phone, StringMember(body, "code"))) {
      return CodeRefusal(400, "验证码错误");
    }
    account->phone = phone;
    Json::Value root = GatewayEnvelope();
    root["login_token"] = account->credential;
    return Reply::Json(root);
  });
}

Reply CheckNamePost(const Call& call) {
  const std::string token = TokenOf(call);
  const Json::Value body = call.request.JsonBody();
  return call.sim.WithWorld([&](World& world) -> Reply {
    SimAccount* account = world.accounts.AccountOfToken(token);
    if (account == nullptr) return CodeRefusal(401, kSessionEndedText);
    if (StringMember(body, "real_name").empty()) return CodeRefusal(400, "姓名不能为空");
    // Only the length of card_num is checked, 18 characters.
    if (StringMember(body, "card_num").size() != 18) return CodeRefusal(400, "身份证号格式错误");
    account->real_name_done = true;
    return Reply::Json(GatewayEnvelope());
  });
}

// Answers 404 both for an unknown token and for an account whose real-name check is not done.
Reply CheckNameGet(const Call& call) {
  const std::string token = TokenOf(call);
  const bool done = call.sim.WithWorld([&](World& world) {
    const SimAccount* account = world.accounts.AccountOfToken(token);
    return account != nullptr && account->real_name_done;
  });
  if (!done) return CodeRefusal(404, "未实名认证");
  Json::Value members(Json::objectValue);
  members["msg"] = "已实名";
  return Reply::Json(Code200Envelope(members));
}

// Cafe info has no code field: only success and info, plus data for a known key.
Reply CyberInfo(const Call& call) {
  const std::string key = StringMember(call.request.JsonBody(), "net_bar_id");
  return call.sim.WithWorld([&](World& world) -> Reply {
    const SimCafe* cafe = world.accounts.FindCafe(key);
    Json::Value root(Json::objectValue);
    if (cafe == nullptr) {
      root["success"] = false;
      root["info"] = "网吧密钥不存在";
      return Reply::Json(root);
    }
    Json::Value data(Json::objectValue);
    data["cyber_name"] = cafe->cyber_name;
    data["bar_name"] = cafe->bar_name;
    data["overdue_time"] = cafe->overdue_time;
    data["reason"] = cafe->reason;
    data["bar_count"] = cafe->bar_count;
    data["status"] = cafe->status;
    root["success"] = true;
    root["info"] = "ok";
    root["data"] = data;
    return Reply::Json(root);
  });
}

Reply MonthHeart(const Call& call) {
  const Json::Value body = call.request.JsonBody();
  const std::string key = StringMember(body, "net_bar_id");
  // A missing or non-integer operate_type becomes 0, which then fails the 1-to-3 range check.
  const int operate =
      body.isObject() && body["operate_type"].isInt() ? body["operate_type"].asInt() : 0;
  return call.sim.WithWorld([&](World& world) -> Reply {
    const SimCafe* cafe = world.accounts.FindCafe(key);
    // Checks run in order: unknown cafe 404, bad operate_type 400, expired 403, then for operate 1
    // only a cafe that refuses login 403; so an expired cafe reports expiry for every valid
    // operation.
    if (cafe == nullptr) return CodeRefusal(404, "网吧不存在");
    if (operate < 1 || operate > 3) return CodeRefusal(400, "operate_type错误");
    if (cafe->expired) return CodeRefusal(403, kCafeExpiredText);
    if (operate == 1 && cafe->refuses_login) return CodeRefusal(403, "网吧未授权");
    Json::Value root(Json::objectValue);
    root["code"] = 200;
    root["msg"] = "ok";
    root["info"] = "ok";
    root["success"] = true;
    root["ip"] = "127.0.0.1";
    root["bar_name"] = cafe->bar_name;
    root["remain_time"] = Json::Int64(cafe->remain_time);
    root["usable"] = true;
    root["is_disable"] = 0;
    // bar_count goes out as a string here but as a number from cyber/info.
    root["bar_count"] = std::to_string(cafe->bar_count);
    root["channel"] = "";
    root["net_bar_id"] = cafe->key;
    // Title and context are sent only when the notice text is non-empty, and then always together.
    if (!cafe->notice_context.empty()) {
      root["title"] = cafe->notice_title;
      root["context"] = cafe->notice_context;
    }
    return Reply::Json(root);
  });
}

}  // namespace

std::vector<Endpoint> AccountEndpoints() {
  std::vector<Endpoint> endpoints = {
      {"POST", "/api/v1/vt_login/pc/login", Envelope::kStandard, PcLogin},
      {"POST", "/api/v1/user/client/heartbeat", Envelope::kStandard, Heartbeat},
      {"GET", "/api/v1/user/client/flush", Envelope::kStandard, TokenFlush},
      {"GET", "/api/v1/vt_login/gw/login_send", Envelope::kGateway, LoginSend},
      {"GET", "/api/v1/vt_login/gw/login_phone", Envelope::kGateway, LoginPhone},
      {"POST", "/api/v1/client/bind_phone", Envelope::kGateway, BindPhone},
      {"POST", "/api/v1/client/check_name", Envelope::kGateway, CheckNamePost},
      {"GET", "/api/v1/client/check_name", Envelope::kCode200, CheckNameGet},
      {"POST", "/api/v1/cyber/info", Envelope::kNone, CyberInfo},
      {"POST", "/api/v1/cyber/month_heart", Envelope::kCode200, MonthHeart},
  };
  // The analytics collectors are appended after the account routes, so they register as part of
  // this set.
  for (Endpoint& endpoint : ReportEndpoints()) endpoints.push_back(std::move(endpoint));
  return endpoints;
}

}  // namespace vanto::sim
