// The heartbeat: the loop, one beat with its cafe and account parts, the token refresh
// and the change of the time state.
#include <exception>
#include <utility>

#include "common/debug_log.h"
#include "common/json_file.h"
#include "common/result_codes.h"
#include "common/text.h"
#include "common/thread_pool.h"
#include "data/user_data.h"
#include "kernel/api/conventions.h"
#include "kernel/user_session.h"
#include "kernel/user_session_internal.h"
#include "net/session.h"
#include "vanto/vanto_kernel.h"

namespace vanto {

using DataCenter::CCacheData;
using DataCenter::CUserData;
using DataCenter::NetbarRecord;
using DataCenter::UserRecord;
using namespace user_session;

namespace {

constexpr int kOperateBeat = 3;
// The message of a cafe whose service has ended.
constexpr const char* kNetbarExpired = "网吧已过期";
// The time kind sent with a change of the time state: the PC client's time.
constexpr int kPcTimeType = 1;

// "<title>|<text>", or the text alone; nothing when there is no text.
std::optional<BeatOutcome::Notice> NoticeOf(int source, const Json::Value& object) {
  // A notice needs a "context" text; a title alone yields none. Title "A" with context "B" gives
  // "A|B", and context "B" without a title gives "B".
  const std::string text = GetString(object, "context").value_or("");
  if (text.empty()) return std::nullopt;
  const std::string title = GetString(object, "title").value_or("");
  return BeatOutcome::Notice{source, Utf8ToUtf16(title.empty() ? text : title + "|" + text)};
}

// Calls |callback| with a beat's code and, when it has one, its notice record.
void Report(const void* context, AsyncCallbackFn callback, const BeatOutcome& outcome) {
  if (callback == nullptr) return;
  if (!outcome.notice) {
    callback(context, outcome.code, nullptr);
    return;
  }
  // |notice| is a local, so the pointer given to the callback is valid only during the call; a
  // callback must copy whatever it keeps.
  VantoHeartNotice notice{};
  notice.source = outcome.notice->source;
  CopyField(notice.text, outcome.notice->text);
  callback(context, outcome.code, &notice);
}

}  // namespace

// No answer returns kResultReportFailed and leaves the cafe record untouched. A refusal sets
// expired only when the message equals kNetbarExpired exactly, returning kResultNetbarState; any
// other refusal clears expired and returns kResultNetbarAuthFailed.
int UserSession::NetbarBeat(const NetbarRecord& record, bool single,
                            std::optional<BeatOutcome::Notice>& notice) {
  const char* suffix = single ? "(单次)" : "";
  const net::ApiResult result = PostMonthHeart(record, kOperateBeat);
  if (!result.accepted) {
    VLOG(kLogSource, kLogDetail, "网吧心跳失败：接口调用失败%s", suffix);
    return kResultReportFailed;
  }
  const Json::Value& root = result.root;
  if (!result.envelope.success) {
    VLOG(kLogSource, kLogDetail, "网吧心跳失败：%s%s", result.envelope.message.c_str(), suffix);
    const bool expired = result.envelope.message == kNetbarExpired;
    CCacheData::Get().UpdateNetbar([&](NetbarRecord& stored) { stored.expired = expired; });
    return expired ? kResultNetbarState : kResultNetbarAuthFailed;
  }
  // The cafe record was read before the call. If neither it nor a signed-in user remains now,
  // success is returned without writing to the cache.
  if (!CUserData::Get().IsSignedIn() && !CCacheData::Get().Netbar()) {
    VLOG(kLogSource, kLogDetail,
         "网吧心跳失败：本地没有用户数据、网吧数据，但是服务器返回心跳成功%s", suffix);
    return kResultOk;
  }
  // Only fields present in the answer overwrite the stored ones; a missing remain_time keeps its
  // old value.
  CCacheData::Get().UpdateNetbar([&](NetbarRecord& stored) {
    if (auto remain = GetInt64(root, "remain_time")) stored.remain_time = *remain;
    if (auto usable = GetBool(root, "usable")) stored.usable = *usable;
    if (auto disabled = GetInt(root, "is_disable")) stored.is_disable = *disabled;
    stored.expired = false;
  });
  notice = NoticeOf(VANTO_NOTICE_FROM_NETBAR, root);
  return kResultOk;
}

int UserSession::AccountBeat(const UserRecord& record, std::optional<BeatOutcome::Notice>& notice) {
  Json::Value body(Json::objectValue);
  body["user_account"] = Utf16ToUtf8(record.user_account);
  body["cv"] = ClientFields::Read().cv;
  const net::ApiResult result = net::CallEndpoint(net::Endpoint::kHeartbeat, {}, body);
  if (result.accepted) {
    // The server's clock comes with every answer, whatever the envelope says.
    const Json::Value* now = FindMember(result.root, "now");
    if (now != nullptr && now->isUInt64()) net::Session::Get().SetServerTime(now->asUInt64());
  }
  // A refused beat maps to kResultLoginInvalid, the same code AccountLogin uses for a refused
  // sign-in.
  int code = kResultOk;
  if (!result.accepted) {
    code = kResultReportFailed;
  } else if (!result.envelope.success) {
    code = kResultLoginInvalid;
  }
  if (code != kResultOk) {
    VLOG(kLogSource, kLogError, "账号心跳失败：%d", code);
    return code;
  }
  const Json::Value& data = result.envelope.payload;
  // Passes the user id captured when the beat began. The heartbeat data is applied to the stored
  // record inside the update call.
  CUserData::Get().UpdateSignedInRecord(record.user_id,
                                        [&](UserRecord& stored) { ApplyHeartbeat(data, stored); });
  notice = NoticeOf(VANTO_NOTICE_FROM_ACCOUNT, data);
  VLOG(kLogSource, kLogInfo, "账号心跳成功：%d", code);
  return code;
}

// Both records are read once up front. The cafe beat runs first, then the account beat if someone
// is signed in. The account's code wins when it failed, otherwise the cafe's does: cafe
// kResultNetbarAuthFailed with the account ok gives kResultNetbarAuthFailed. The account's notice
// also wins over the cafe's, so a beat reports at most one notice.
BeatOutcome UserSession::Beat(bool single) {
  const UserRecord user = CUserData::Get().Record();
  const std::optional<NetbarRecord> netbar = CCacheData::Get().Netbar();
  BeatOutcome outcome;
  std::optional<BeatOutcome::Notice> netbar_notice;
  std::optional<BeatOutcome::Notice> account_notice;
  const int netbar_code = netbar ? NetbarBeat(*netbar, single, netbar_notice) : kResultOk;
  const int account_code =
      user.kind != DataCenter::kNobodySignedIn ? AccountBeat(user, account_notice) : kResultOk;
  outcome.code = account_code != kResultOk ? account_code : netbar_code;
  outcome.notice = account_notice ? std::move(account_notice) : std::move(netbar_notice);
  return outcome;
}

// The first beat comes one period after the start, not at once. WaitFor returning true ends the
// loop, so the stop signal also cuts short a wait in progress. An exception from a beat is
// reported as kResultReportFailed, and the loop goes on.
void UserSession::RunBeatLoop(const void* context, AsyncCallbackFn callback,
                              std::uint64_t stop_count) {
  stop_.ResetUnlessSetSince(stop_count);
  while (!stop_.WaitFor(beat_period_)) {
    BeatOutcome outcome;
    try {
      outcome = Beat(false);
    } catch (const std::exception& e) {
      VLOG(kLogSource, kLogError, "用户心跳异常：%s", e.what());
      outcome = BeatOutcome{kResultReportFailed, std::nullopt};
    }
    Report(context, callback, outcome);
  }
  VLOG(kLogSource, kLogInfo, "用户心跳结束");
}

bool UserSession::QueueHeartMonitor(const void* context, AsyncCallbackFn callback) {
  VLOG(kLogSource, kLogInfo, "开始用户心跳");
  // Read now: a shut-down signalled after this call ends the loop even before it runs.
  const std::uint64_t stop_count = StopCount();
  // Commit returns 0 when no job was created; that failure is reported synchronously with
  // kResultStartTaskFailed.
  const std::uint32_t id = TSingleton<CTaskExecuter>::Instance().Pool().Commit(
      0, [this, context, callback, stop_count] { RunBeatLoop(context, callback, stop_count); });
  if (id != 0) return true;
  if (callback != nullptr) callback(context, kResultStartTaskFailed, nullptr);
  return false;
}

// One pass of the loop's body without the wait or the stop signal. The single flag only changes
// the cafe beat's log suffix.
bool UserSession::QueueSingleBeat(const void* context, AsyncCallbackFn callback) {
  VLOG(kLogSource, kLogInfo, "开始用户心跳(单次)");
  const std::uint32_t id =
      TSingleton<CTaskExecuter>::Instance().Pool().Commit(0, [this, context, callback] {
        BeatOutcome outcome;
        try {
          outcome = Beat(true);
        } catch (const std::exception& e) {
          VLOG(kLogSource, kLogError, "用户心跳异常：%s", e.what());
          outcome = BeatOutcome{kResultReportFailed, std::nullopt};
        }
        Report(context, callback, outcome);
      });
  if (id != 0) return true;
  if (callback != nullptr) callback(context, kResultStartTaskFailed, nullptr);
  return false;
}

// Only ok() is checked; nothing else is read from the answer here.
int UserSession::RefreshToken() {
  VLOG(kLogSource, kLogInfo, "开始刷新Token(单次)");
  if (!net::CallEndpoint(net::Endpoint::kTokenFlush).ok()) {
    VLOG(kLogSource, kLogError, "刷新Token失败");
    return kResultRefreshTokenFailed;
  }
  return kResultOk;
}

// The user id comes from net::Session, so it is empty when nobody is signed in. |state| is sent
// unchecked as "status".
int UserSession::ChangeUserTime(int state) {
  VLOG(kLogSource, kLogInfo, "变换用户时长状态: %d", state);
  const ClientFields client = ClientFields::Read();
  Json::Value body(Json::objectValue);
  body["guid"] = client.guid;
  body["ct"] = client.ct;
  body["cn"] = client.cn;
  body["cv"] = client.cv;
  body["af"] = client.af;
  body["type"] = kPcTimeType;
  body["status"] = state;
  body["user_id"] = net::Session::Get().UserId();
  if (!net::CallEndpoint(net::Endpoint::kVipTime, {}, body).ok()) {
    VLOG(kLogSource, kLogError, "更改用户状态失败");
    return kResultChangeUserTimeFailed;
  }
  return kResultOk;
}

}  // namespace vanto
