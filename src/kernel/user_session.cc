// Account sign-in and sign-out, the hooks, and the stop signal.
#include "kernel/user_session.h"

#include <exception>
#include <utility>

#include "common/client_info.h"
#include "common/crypto.h"
#include "common/debug_log.h"
#include "common/json_file.h"
#include "common/result_codes.h"
#include "common/text.h"
#include "common/thread_pool.h"
#include "data/user_data.h"
#include "kernel/msg_center.h"
#include "kernel/sensors_data_report.h"
#include "kernel/user_session_internal.h"
#include "net/session.h"
#include "vanto/vanto_kernel.h"
#include "vanto_secrets.h"

namespace vanto {

using DataCenter::CUserData;
using DataCenter::StoredCredentials;
using DataCenter::UserIdChange;
using DataCenter::UserRecord;
using namespace user_session;

namespace {

// The login type of a credential handed over without one.
constexpr const char* kDefaultLoginType = "token";

// Maps each UserIdChange to its event, so callers can pass the value ReplaceRecord returns
// straight through. kNone raises no event.
void RaiseUserIdEvent(UserIdChange change) {
  switch (change) {
    case UserIdChange::kSignedIn:
      MsgCenter::CMsgCenter::Get().Notify(VANTO_EVENT_USER_SIGNED_IN, 0);
      break;
    case UserIdChange::kSwitched:
      MsgCenter::CMsgCenter::Get().Notify(VANTO_EVENT_USER_SWITCHED, 0);
      break;
    case UserIdChange::kSignedOut:
      MsgCenter::CMsgCenter::Get().Notify(VANTO_EVENT_USER_SIGNED_OUT, 0);
      break;
    case UserIdChange::kNone:
      break;
  }
}

// True for either cafe client type. Logout uses it to send both types to the cafe path, and
// LogoutFromAccount uses it to refuse them.
bool IsNetbarEdition() {
  ClientInfo& client = ClientInfo::Get();
  return client.IsNetBarBaoYue() || client.IsNetBarSaoMa();
}

}  // namespace

namespace user_session {

// Gives the envelope's message only when an answer arrived; a call that got no answer yields an
// empty string.
std::string MessageOf(const net::ApiResult& result) {
  return result.accepted ? result.envelope.message : std::string();
}

// Success reports an empty result text. Failure always reports kCallFailed, whatever |code| is,
// and the code itself travels in errorcode. The failure paths shown pass an empty user id and
// account.
void ReportLoginOutcome(bool success, int code, const std::string& login_type,
                        const std::string& user_id, const std::string& account) {
  ClientInfo& client = ClientInfo::Get();
  login_process::Values values;
  values.status = success ? "login_success" : "login_fail";
  values.result = success ? "" : kCallFailed;
  values.errorcode = code;
  values.logintype = login_type;
  values.sid = Utf16ToUtf8(client.InstallationId());
  values.svr_sid = user_id;
  values.supply = Utf16ToUtf8(client.ChannelNumber());
  values.account = account;
  SendSensorsData(login_process(values));
}

// Called on the worker before the sign-in call, so the click is counted even when the sign-in then
// fails.
void ReportLoginClick(const std::string& login_type) {
  ClientInfo& client = ClientInfo::Get();
  login_click::Values values;
  values.status = "click";
  values.logintype = login_type;
  values.sid = Utf16ToUtf8(client.InstallationId());
  values.supply = Utf16ToUtf8(client.ChannelNumber());
  SendSensorsData(login_click(values));
}

}  // namespace user_session

// Reads the five fields from ClientInfo in one place, converting the UTF-16 ones to UTF-8 so they
// can go straight into JSON bodies.
ClientFields ClientFields::Read() {
  ClientInfo& client = ClientInfo::Get();
  ClientFields fields;
  fields.guid = Utf16ToUtf8(client.InstallationId());
  fields.ct = client.Type();
  fields.cn = Utf16ToUtf8(client.ChannelNumber());
  fields.af = client.AdditionField();
  fields.cv = Utf16ToUtf8(client.ClientVersion());
  return fields;
}

// The timestamp appears in clear and inside the hash. For credential "abc" and 1000 seconds the
// result is "abc_1000_" followed by the MD5 hex of "1000_" joined with the salt.
std::string SignedCredential(const std::string& credential, std::int64_t server_seconds) {
  const std::string ts = std::to_string(server_seconds);
  return credential + "_" + ts + "_" + Md5Hex(ts + "_" + secrets::kSignInSalt);
}

// An account credential is signed with the server time; a token is sent unchanged. The channel
// number goes out twice, as "channel_number" and as "cn", both from client.cn.
Json::Value SignInBody(const AccountLoginRequest& request, const ClientFields& client,
                       std::int64_t server_seconds) {
  Json::Value body(Json::objectValue);
  const std::string value = Utf16ToUtf8(request.value);
  if (request.member == AccountLoginRequest::Member::kAccount) {
    body["account"] = SignedCredential(value, server_seconds);
  } else {
    body["token"] = value;
  }
  body["channel_number"] = client.cn;
  body["guid"] = client.guid;
  body["ct"] = client.ct;
  body["cn"] = client.cn;
  body["af"] = client.af;
  body["cv"] = client.cv;
  return body;
}

UserSession::UserSession(std::chrono::milliseconds beat_period) : beat_period_(beat_period) {}

void UserSession::ResetStop() { stop_.Reset(); }

void UserSession::SignalStop() { stop_.Set(); }

// When the name already exists its hook is replaced in place, so it keeps its first position;
// otherwise the hook is appended. Names therefore stay unique, and the order is the order of first
// registration. The caller must hold hooks_mutex_.
void UserSession::PutHook(NamedHooks& hooks, const std::string& name, std::function<void()> hook) {
  for (auto& [hook_name, existing] : hooks) {
    if (hook_name == name) {
      existing = std::move(hook);
      return;
    }
  }
  hooks.emplace_back(name, std::move(hook));
}

void UserSession::AddAfterSignIn(const std::string& name, std::function<void()> task) {
  std::lock_guard<std::mutex> lock(hooks_mutex_);
  PutHook(after_sign_in_, name, std::move(task));
}

void UserSession::AddAfterSignOut(const std::string& name, std::function<void()> function) {
  std::lock_guard<std::mutex> lock(hooks_mutex_);
  PutHook(after_sign_out_, name, std::move(function));
}

// Only one handler is kept, and a second call replaces the first. An empty function turns the
// handling off, because FinishAccountLogin tests the handler before calling it.
void UserSession::SetSignInGamesHandler(std::function<void(const Json::Value&)> handler) {
  std::lock_guard<std::mutex> lock(hooks_mutex_);
  sign_in_games_handler_ = std::move(handler);
}

// Returns kResultOk only after FinishAccountLogin has stored the user and reported success. Every
// other path reports a failure here, except the empty-value check, which answers before any call
// and reports nothing to analytics.
int UserSession::AccountLogin(const AccountLoginRequest& request) {
  VLOG(kLogSource, kLogTrace, "开始账号登录");
  if (request.value.empty()) {
    VLOG(kLogSource, kLogError, "账号登录失败：账号为空");
    if (request.notify) MsgCenter::CMsgCenter::Get().Notify(VANTO_EVENT_LOGIN_FAILED, 0);
    return kResultAccountFormat;
  }
  // The signature carries the server's clock, not the local one: a local 1000 with an offset of 5
  // signs with 995.
  const std::int64_t server_seconds = net::NowSeconds() - net::Session::Get().ClockOffset();
  const net::ApiResult result = net::CallEndpoint(
      net::Endpoint::kPcLogin, {}, SignInBody(request, ClientFields::Read(), server_seconds));
  // There are three failure kinds: no answer, a refusing envelope, and an accepted answer that
  // FinishAccountLogin cannot use.
  int code = kResultOk;
  if (!result.accepted) {
    code = kResultAccountLoginCallFailed;
    VLOG(kLogSource, kLogError, "账号登录失败：%s", kCallFailed);
  } else if (!result.envelope.success) {
    code = kResultLoginInvalid;
    VLOG(kLogSource, kLogError, "账号登录失效：%s", result.envelope.message.c_str());
  } else {
    code = FinishAccountLogin(request, result.root);
  }
  // Success returns early because FinishAccountLogin has already reported it; falling through
  // would also report it as a failure.
  if (code == kResultOk) return code;
  ReportLoginOutcome(false, code, request.login_type, {}, {});
  // Only kResultLoginInvalid raises the expired event. Every other failure code, including an
  // answer without a token or user id, raises the plain failed event.
  if (request.notify) {
    MsgCenter::CMsgCenter::Get().Notify(
        code == kResultLoginInvalid ? VANTO_EVENT_LOGIN_EXPIRED : VANTO_EVENT_LOGIN_FAILED, 0);
  }
  return code;
}

// Order matters. The token and user id go into net::Session before the games handler runs and the
// hooks are queued. The record is replaced and its event raised before the hooks are queued.
int UserSession::FinishAccountLogin(const AccountLoginRequest& request, const Json::Value& root) {
  UserRecord record = DataCenter::UserRecordFromSignIn(root);
  // An answer that names no session or no user cannot be signed in with.
  if (record.token.empty() || record.user_id.empty()) {
    VLOG(kLogSource, kLogError, "账号登录失败：%s", kCallFailed);
    return kResultAccountLoginCallFailed;
  }
  // These are copied out now because |record| is moved into CUserData below.
  const std::string user_id = Utf16ToUtf8(record.user_id);
  const std::string account = Utf16ToUtf8(record.user_account);
  const int kind = record.kind;
  const int time_state = record.time_state;
  const int remain_num = record.remain_num;
  const StoredCredentials credentials{user_id, record.token, request.login_type};

  net::Session::Get().SetToken(record.token);
  net::Session::Get().SetUserId(user_id);
  // The handler is copied under the lock and called outside it, so a handler may call
  // SetSignInGamesHandler itself without locking the non-recursive mutex twice.
  std::function<void(const Json::Value&)> games_handler;
  {
    std::lock_guard<std::mutex> lock(hooks_mutex_);
    games_handler = sign_in_games_handler_;
  }
  const Json::Value* data = GetObject(root, "data");
  if (games_handler && data != nullptr && (*data)["my_game_info"].isArray()) {
    // The games are another service's business: its failure does not undo the sign-in.
    try {
      games_handler((*data)["my_game_info"]);
    } catch (const std::exception& e) {
      VLOG(kLogSource, kLogError, "登录游戏列表处理异常：%s", e.what());
    }
  }
  RaiseUserIdEvent(CUserData::Get().ReplaceRecord(std::move(record)));
  // A failed save is only logged; the sign-in still returns kResultOk.
  if (!CUserData::Get().SaveCredentials(credentials)) {
    VLOG(kLogSource, kLogError, "保存登录信息失败");
  }
  VLOG(kLogSource, kLogInfo, "账号登录成功:%d,%d,%d", kind, time_state, remain_num);
  ReportLoginOutcome(true, kResultOk, request.login_type, user_id, account);
  QueueAfterSignIn();
  return kResultOk;
}

// The tasks are copied under the lock and run without it, so hooks can be registered while tasks
// run; each copy is moved into its own pool job.
void UserSession::QueueAfterSignIn() {
  NamedHooks tasks;
  {
    std::lock_guard<std::mutex> lock(hooks_mutex_);
    tasks = after_sign_in_;
  }
  CThreadPool& pool = TSingleton<CTaskExecuter>::Instance().Pool();
  for (auto& [name, task] : tasks) {
    // Exceptions are caught inside the job, so a throwing task never propagates into the pool
    // worker.
    const std::uint32_t id = pool.Commit(0, [task = std::move(task)] {
      try {
        task();
      } catch (const std::exception& e) {
        VLOG(kLogSource, kLogError, "登录后续任务异常：%s", e.what());
      } catch (...) {
        VLOG(kLogSource, kLogError, "登录后续任务异常");
      }
    });
    // Commit returns 0 when it could not create the job. That task is then skipped for this
    // sign-in, and the failure is only logged.
    if (id == 0) VLOG(kLogSource, kLogError, "登录后续任务(%s) - 创建任务失败", name.c_str());
  }
}

// With no kept token the value is empty, so AccountLogin fails at once with kResultAccountFormat
// and raises the failed event, since notify is set.
int UserSession::AutoLogin() {
  const StoredCredentials stored = CUserData::Get().Credentials();
  AccountLoginRequest request;
  request.member = AccountLoginRequest::Member::kToken;
  request.value = Utf8ToUtf16(stored.token);
  request.login_type = stored.login_type.empty() ? kDefaultLoginType : stored.login_type;
  request.notify = true;
  return AccountLogin(request);
}

// Clears the record first, then the kept credentials, then net::Session. Only after that are the
// event raised and the sign-out functions run, so they see the signed-out state. Unlike the
// sign-in tasks, these functions run synchronously on this thread.
void UserSession::AccountLogout() {
  const UserIdChange change = CUserData::Get().ReplaceRecord(UserRecord{});
  if (!CUserData::Get().SaveCredentials(StoredCredentials{})) {
    VLOG(kLogSource, kLogError, "保存登录信息失败");
  }
  net::Session::Get().SetToken({});
  net::Session::Get().SetUserId({});
  RaiseUserIdEvent(change);
  NamedHooks functions;
  {
    std::lock_guard<std::mutex> lock(hooks_mutex_);
    functions = after_sign_out_;
  }
  // Each function has its own try, so one that throws std::exception does not skip the ones after
  // it.
  for (const auto& [name, function] : functions) {
    try {
      function();
    } catch (const std::exception& e) {
      VLOG(kLogSource, kLogError, "登出后续任务(%s)异常：%s", name.c_str(), e.what());
    }
  }
}

// The request is built on the caller's thread and moved into the job; the click report and the
// sign-in both run on the worker. The credential is sent as the signed account member, and an
// empty |login_type| falls back to "token".
bool UserSession::QueueLoginFromToken(const void* context, AsyncCallbackFn callback,
                                      std::u16string credential, std::u16string login_type) {
  AccountLoginRequest request;
  request.member = AccountLoginRequest::Member::kAccount;
  request.value = std::move(credential);
  request.login_type = login_type.empty() ? kDefaultLoginType : Utf16ToUtf8(login_type);
  return CommitAsyncRequest(context, callback, kResultAccountLoginCallFailed,
                            [this, request = std::move(request)](Completion& done) {
                              ReportLoginClick(request.login_type);
                              done(AccountLogin(request));
                            });
}

// The monthly-package check comes first, so a client flagged both ways is refused. The refusal
// calls back synchronously and returns false without queuing anything. A scan-code client goes to
// the cafe sign-in; any other client goes to the kept-session sign-in.
bool UserSession::QueueAutoLogin(const void* context, AsyncCallbackFn callback) {
  VLOG(kLogSource, kLogTrace, "开始自动登录");
  ClientInfo& client = ClientInfo::Get();
  if (client.IsNetBarBaoYue()) {
    if (callback != nullptr) callback(context, kResultNetbarLoginCallFailed, nullptr);
    return false;
  }
  if (client.IsNetBarSaoMa()) return QueueNetbarLogin(context, callback);
  return CommitAsyncRequest(context, callback, kResultAccountLoginCallFailed,
                            [this](Completion& done) { done(AutoLogin()); });
}

// Runs synchronously: the sign-out is complete and the callback has fired before this returns.
bool UserSession::LogoutFromAccount(const void* context, AsyncCallbackFn callback) {
  VLOG(kLogSource, kLogInfo, "开始账号登出");
  if (IsNetbarEdition()) {
    if (callback != nullptr) callback(context, kResultNetbarLogoutCallFailed, nullptr);
    return false;
  }
  AccountLogout();
  if (callback != nullptr) callback(context, kResultOk, nullptr);
  return true;
}

// Cafe clients get the queued cafe sign-out, so their callback comes later from the pool. All
// other clients are signed out before this returns.
bool UserSession::Logout(const void* context, AsyncCallbackFn callback) {
  VLOG(kLogSource, kLogInfo, "开始登出");
  if (IsNetbarEdition()) return QueueNetbarLogout(context, callback);
  return LogoutFromAccount(context, callback);
}

}  // namespace vanto
