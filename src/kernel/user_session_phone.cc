// Phone codes, phone sign-in and binding, and the real-name check. Phone numbers,
// codes, tokens and identity-card numbers go to the service only, never to the log.
#include "common/debug_log.h"
#include "common/json_file.h"
#include "common/result_codes.h"
#include "common/text.h"
#include "kernel/sensors_data_report.h"
#include "kernel/user_session.h"
#include "kernel/user_session_internal.h"
#include "net/session.h"

namespace vanto {

using namespace user_session;

namespace {

// The type sent to login_send and login_phone for sign-in, and the source named in the sign-in
// code failure reports.
constexpr const char* kPhoneLoginType = "pc_phone_login";
constexpr const char* kBindPhoneType = "bind_phone";
constexpr const char* kPhoneLoginKind = "phone";
// Largest length, in UTF-16 units, of the token PhoneBind returns; longer tokens are cut to this
// many.
constexpr std::size_t kLoginTokenUnits = 1023;

net::QueryParams WithClientFields(net::QueryParams query, const ClientFields& client) {
  query.emplace_back("channel_number", client.cn);
  query.emplace_back("guid", client.guid);
  query.emplace_back("ct", std::to_string(client.ct));
  query.emplace_back("cn", client.cn);
  query.emplace_back("af", std::to_string(client.af));
  query.emplace_back("cv", client.cv);
  return query;
}

// A failed request's result: the code and the service's message for the interface.
TextResult Failure(int code, const net::ApiResult& result) {
  return {code, Utf8ToUtf16(MessageOf(result))};
}

// The message a failure is logged with.
std::string LoggedMessage(const net::ApiResult& result) {
  // An accepted answer logs the service's own envelope message; an answer that was not accepted
  // logs the fixed kCallFailed text instead.
  return result.accepted ? result.envelope.message : std::string(kCallFailed);
}

void ReportCodeFailure(const char* source, const net::ApiResult& result, int code) {
  // The service's own code when it answered, the kernel's otherwise.
  long long errorcode = code;
  // Only an accepted answer has a root worth reading; a "code" that is missing or not a 64-bit
  // integer keeps the kernel code, e.g. {"code": 4001} reports 4001 but {"code": "4001"} reports
  // |code|.
  if (result.accepted) {
    if (const Json::Value* server = FindMember(result.root, "code")) {
      if (server->isInt64()) errorcode = server->asInt64();
    }
  }
  SendSensorsData(sendmsg_fail({source, errorcode}));
}

// The login_send request for |type|.
net::ApiResult RequestCode(const char* type, const std::u16string& phone,
                           const std::u16string& ticket, const std::u16string& random_text) {
  // A GET carrying the code type, phone, ticket and random text plus the client fields; the bind
  // request passes empty ticket and random text, which still go out as empty fields.
  return net::CallEndpoint(net::Endpoint::kLoginSend,
                           WithClientFields({{"type", type},
                                             {"phone", Utf16ToUtf8(phone)},
                                             {"ticket", Utf16ToUtf8(ticket)},
                                             {"randstr", Utf16ToUtf8(random_text)}},
                                            ClientFields::Read()));
}

}  // namespace

TextResult UserSession::GetPhoneCode(const std::u16string& phone, const std::u16string& ticket,
                                     const std::u16string& random_text) {
  // An empty phone is refused before any request, yet still reported as a send failure with the
  // kernel code; ticket and random text are not checked here.
  if (phone.empty()) {
    VLOG(kLogSource, kLogError, "获取手机验证码失败：手机号为空");
    SendSensorsData(sendmsg_fail({kPhoneLoginType, kResultPhoneCodeFailed}));
    return {kResultPhoneCodeFailed, {}};
  }
  const net::ApiResult result = RequestCode(kPhoneLoginType, phone, ticket, random_text);
  if (!result.ok()) {
    VLOG(kLogSource, kLogError, "获取手机验证码失败：%s", LoggedMessage(result).c_str());
    ReportCodeFailure(kPhoneLoginType, result, kResultPhoneCodeFailed);
    return Failure(kResultPhoneCodeFailed, result);
  }
  return {kResultOk, {}};
}

// Sign-in by phone code: on success returns the service's token as UTF-16 text, otherwise
// kResultPhoneLoginFailed with the service's message.
TextResult UserSession::PhoneLogin(const std::u16string& phone, const std::u16string& code) {
  if (phone.empty()) {
    VLOG(kLogSource, kLogError, "执行手机登录失败：手机号为空");
    return {kResultPhoneLoginFailed, {}};
  }
  if (code.empty()) {
    VLOG(kLogSource, kLogError, "执行手机登录失败：验证码为空");
    return {kResultPhoneLoginFailed, {}};
  }
  // The click is reported only once both inputs are present, so inputs refused for being empty
  // never count as attempts.
  ReportLoginClick(kPhoneLoginKind);
  const net::ApiResult result = net::CallEndpoint(
      net::Endpoint::kLoginPhone,
      WithClientFields(
          {{"type", kPhoneLoginType}, {"phone", Utf16ToUtf8(phone)}, {"code", Utf16ToUtf8(code)}},
          ClientFields::Read()));
  std::optional<std::string> token;
  // The token is read from the envelope payload; an answer that passes but has no token, or an
  // empty one, still takes the failure path below.
  if (result.ok()) token = GetString(result.envelope.payload, "token");
  if (!token || token->empty()) {
    VLOG(kLogSource, kLogError, "执行手机登录失败：%s", LoggedMessage(result).c_str());
    // Only failures are reported from here; the success path returns without a login outcome
    // report.
    ReportLoginOutcome(false, kResultPhoneLoginFailed, kPhoneLoginKind, {}, {});
    return Failure(kResultPhoneLoginFailed, result);
  }
  return {kResultOk, Utf8ToUtf16(*token)};
}

TextResult UserSession::GetBindPhoneCode(const std::u16string& phone) {
  VLOG(kLogSource, kLogInfo, "获取手机验证码(绑定手机号)");
  if (phone.empty()) {
    VLOG(kLogSource, kLogError, "执行手机绑定失败：手机号为空");
    SendSensorsData(sendmsg_fail({kBindPhoneType, kResultPhoneBindFailed}));
    return {kResultPhoneBindFailed, {}};
  }
  const net::ApiResult result = RequestCode(kBindPhoneType, phone, {}, {});
  if (!result.ok()) {
    VLOG(kLogSource, kLogError, "获取手机验证码失败：%s", LoggedMessage(result).c_str());
    ReportCodeFailure(kBindPhoneType, result, kResultPhoneBindFailed);
    return Failure(kResultPhoneBindFailed, result);
  }
  return {kResultOk, {}};
}

// Binds a phone with its code through a JSON POST body rather than query pairs; ct and af go in as
// numbers, and the token comes back as UTF-16 text.
TextResult UserSession::PhoneBind(const std::u16string& phone, const std::u16string& code) {
  VLOG(kLogSource, kLogInfo, "执行手机绑定");
  if (phone.empty()) {
    VLOG(kLogSource, kLogError, "执行手机绑定失败：手机号为空");
    return {kResultPhoneBindFailed, {}};
  }
  if (code.empty()) {
    VLOG(kLogSource, kLogError, "执行手机绑定失败：验证码为空");
    return {kResultPhoneBindFailed, {}};
  }
  const ClientFields client = ClientFields::Read();
  Json::Value body(Json::objectValue);
  body["send_type"] = kBindPhoneType;
  body["phone"] = Utf16ToUtf8(phone);
  body["code"] = Utf16ToUtf8(code);
  body["channel_number"] = client.cn;
  body["guid"] = client.guid;
  body["ct"] = client.ct;
  body["cn"] = client.cn;
  body["af"] = client.af;
  body["cv"] = client.cv;
  const net::ApiResult result = net::CallEndpoint(net::Endpoint::kBindPhone, {}, body);
  std::optional<std::string> token;
  // Unlike PhoneLogin, the token is read from the answer root's login_token member, not from the
  // envelope payload.
  if (result.ok()) token = GetString(result.root, "login_token");
  if (!token || token->empty()) {
    VLOG(kLogSource, kLogError, "执行手机绑定失败：%s", LoggedMessage(result).c_str());
    return Failure(kResultPhoneBindFailed, result);
  }
  std::u16string login_token = Utf8ToUtf16(*token);
  // E.g. a 1500-unit token is returned as its first 1023 units; shorter tokens pass unchanged.
  if (login_token.size() > kLoginTokenUnits) login_token.resize(kLoginTokenUnits);
  return {kResultOk, std::move(login_token)};
}

// Submits name and card number in a JSON POST; the netbar id of the current session goes out under
// the key nertbar_id as it stands.
TextResult UserSession::RealNameAuthentication(const std::u16string& real_name,
                                               const std::u16string& card_number) {
  VLOG(kLogSource, kLogInfo, "执行实名认证");
  if (real_name.empty()) {
    VLOG(kLogSource, kLogError, "执行实名认证失败：姓名为空");
    return {kResultRealNameFailed, {}};
  }
  if (card_number.empty()) {
    VLOG(kLogSource, kLogError, "执行实名认证失败：身份证号为空");
    return {kResultRealNameFailed, {}};
  }
  const ClientFields client = ClientFields::Read();
  Json::Value body(Json::objectValue);
  body["real_name"] = Utf16ToUtf8(real_name);
  body["card_num"] = Utf16ToUtf8(card_number);
  body["ct"] = client.ct;
  body["cn"] = client.cn;
  body["af"] = client.af;
  body["nertbar_id"] = net::Session::Get().NetbarId();
  // The POST row of check_name uses the gateway rule, which judges the answer by a code of 100 to
  // 399.
  const net::ApiResult result = net::CallEndpoint(net::Endpoint::kCheckNamePost, {}, body);
  if (!result.ok()) {
    VLOG(kLogSource, kLogError, "执行实名认证失败：%s", LoggedMessage(result).c_str());
    return Failure(kResultRealNameFailed, result);
  }
  return {kResultOk, {}};
}

// Asks for the real-name state with query pairs only; the answer's content is never read, so the
// caller learns only kResultOk or kResultRealNameFailed. Its row uses the code-200 rule, which
// accepts only a code of exactly 200.
int UserSession::QueryRealNameAuthentication() {
  VLOG(kLogSource, kLogInfo, "查找实名认证状态");
  const ClientFields client = ClientFields::Read();
  const net::ApiResult result = net::CallEndpoint(net::Endpoint::kCheckNameGet,
                                                  {{"ct", std::to_string(client.ct)},
                                                   {"cn", client.cn},
                                                   {"af", std::to_string(client.af)},
                                                   {"nertbar_id", net::Session::Get().NetbarId()}});
  if (!result.ok()) {
    // Logs the fixed kCallFailed text even when the service answered with its own message.
    VLOG(kLogSource, kLogError, "查找实名认证状态：%s", kCallFailed);
    return kResultRealNameFailed;
  }
  return kResultOk;
}

}  // namespace vanto
