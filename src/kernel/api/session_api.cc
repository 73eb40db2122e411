// Sign-in, session and heartbeat exports: each copies its arguments and hands them to
// the user session service.
#include <optional>
#include <string>
#include <utility>

#include "common/async_task.h"
#include "common/result_codes.h"
#include "common/text.h"
#include "data/cache_data.h"
#include "data/user_data.h"
#include "kernel/api/conventions.h"
#include "kernel/user_session.h"
#include "vanto/vanto_kernel.h"

using vanto::CommitAsyncRequest;
using vanto::Completion;
using vanto::CopyArg;
using vanto::TextResult;
using vanto::UserSession;
using vanto::api::Guard;

namespace {

// Queues a job whose result carries a text: the callback's data pointer is the text
// for a failure or a non-empty text, null otherwise.
template <typename Job>
bool QueueTextJob(const void* context, AsyncCallback callback, int failure_code, Job job) {
  return CommitAsyncRequest(context, callback, failure_code,
                            [job = std::move(job)](Completion& done) {
                              const TextResult result = job();
                              // With code 0 and empty text the callback gets null; with code 0 and
                              // text "ok", or with code 7 and empty text, it gets a pointer to
                              // result.text.
                              const bool with_text = result.code != 0 || !result.text.empty();
                              // The pointer refers to the local result, so it stays valid only
                              // until done returns.
                              done(result.code, with_text ? result.text.c_str() : nullptr);
                            });
}

// Works like QueueTextJob, but the job returns a bare int code, which goes to done with no text.
template <typename Job>
bool QueueCodeJob(const void* context, AsyncCallback callback, int failure_code, Job job) {
  return CommitAsyncRequest(context, callback, failure_code,
                            [job = std::move(job)](Completion& done) { done(job()); });
}

}  // namespace

extern "C" {

VANTO_API bool Vanto_GetUserData(VantoUserData* data) {
  return Guard("Vanto_GetUserData", false, [&] {
    // A null pointer and a state with nobody signed in both return false and leave data unwritten.
    if (data == nullptr) return false;
    const vanto::DataCenter::UserRecord record = vanto::DataCenter::CUserData::Get().Record();
    if (record.kind == vanto::DataCenter::kNobodySignedIn) return false;
    // Fields are gathered in a zero-initialised local and copied out in one assignment, so the
    // caller's struct is written only on success.
    VantoUserData out{};
    out.kind = record.kind;
    CopyField(out.nickName, record.nick_name);
    CopyField(out.userId, record.user_id);
    // The token is held as UTF-8 in the record and converted to UTF-16 here, while the other text
    // fields are copied directly.
    CopyField(out.token, vanto::Utf8ToUtf16(record.token));
    CopyField(out.userAccount, record.user_account);
    CopyField(out.headImageUrl, record.head_image_url);
    out.totalMinutes = record.total_minutes;
    out.noExTotalMinutes = record.no_ex_total_minutes;
    out.vipMinutes = record.vip_minutes;
    out.timeState = record.time_state;
    out.remainNum = record.remain_num;
    out.leftMinutes = record.left_minutes;
    out.freeTime = record.free_time;
    out.paidCount = record.paid_count;
    CopyField(out.expiredTime, record.expired_time);
    CopyField(out.vipTime, record.vip_time);
    // The two flags are exported as 1 or 0.
    out.boundToMessenger = record.bound_to_messenger ? 1 : 0;
    out.laterMobileStart = record.later_mobile_start ? 1 : 0;
    *data = out;
    return true;
  });
}

VANTO_API bool Vanto_GetUserNetbarInfo(VantoNetbarInfo* info) {
  return Guard("Vanto_GetUserNetbarInfo", false, [&] {
    if (info == nullptr) return false;
    const std::optional<vanto::DataCenter::NetbarRecord> record =
        vanto::DataCenter::CCacheData::Get().Netbar();
    // With no cached netbar record the export returns false and info stays unchanged.
    if (!record) return false;
    VantoNetbarInfo out{};
    // The netbar id is UTF-8 in the record and is converted; the name and overdue time are copied
    // as they are.
    CopyField(out.netbarId, vanto::Utf8ToUtf16(record->id));
    CopyField(out.name, record->name);
    out.barCount = record->bar_count;
    CopyField(out.overdueTime, record->overdue_time);
    out.keyValid = record->key_valid ? 1 : 0;
    out.status = record->status;
    *info = out;
    return true;
  });
}

VANTO_API bool Vanto_UserLoginFromToken(const void* context, const VantoChar* credential,
                                        const VantoChar* loginType, AsyncCallback callback) {
  return Guard("Vanto_UserLoginFromToken", false, [&] {
    // Both strings are copied before queuing, so the session job owns them.
    return UserSession::Get().QueueLoginFromToken(context, callback, CopyArg(credential),
                                                  CopyArg(loginType));
  });
}

VANTO_API bool Vanto_UserAutoLogin(const void* context, AsyncCallback callback) {
  return Guard("Vanto_UserAutoLogin", false,
               [&] { return UserSession::Get().QueueAutoLogin(context, callback); });
}

VANTO_API bool Vanto_UserLoginFromNetbar(const void* context, AsyncCallback callback) {
  return Guard("Vanto_UserLoginFromNetbar", false,
               [&] { return UserSession::Get().QueueNetbarLogin(context, callback); });
}

VANTO_API bool Vanto_UserLogoutFromNetbar(const void* context, AsyncCallback callback) {
  return Guard("Vanto_UserLogoutFromNetbar", false,
               [&] { return UserSession::Get().QueueNetbarLogout(context, callback); });
}

VANTO_API bool Vanto_UserLogoutFromAccount(const void* context, AsyncCallback callback) {
  // LogoutFromAccount and Logout are called directly rather than through a Queue method; their
  // result is returned as is.
  return Guard("Vanto_UserLogoutFromAccount", false,
               [&] { return UserSession::Get().LogoutFromAccount(context, callback); });
}

VANTO_API bool Vanto_UserLogout(const void* context, AsyncCallback callback) {
  return Guard("Vanto_UserLogout", false,
               [&] { return UserSession::Get().Logout(context, callback); });
}

VANTO_API bool Vanto_UserUpdateNetbarInfo(const void* context, int reserved,
                                          AsyncCallback callback) {
  (void)reserved;
  // reserved is ignored; only the context and the callback reach the session.
  return Guard("Vanto_UserUpdateNetbarInfo", false,
               [&] { return UserSession::Get().QueueUpdateNetbarInfo(context, callback); });
}

VANTO_API bool Vanto_GetPhoneCode(const void* context, const VantoChar* phone,
                                  const VantoChar* ticket, const VantoChar* randomText,
                                  AsyncCallback callback) {
  return Guard("Vanto_GetPhoneCode", false, [&] {
    // The init-captures copy each argument into the job run by QueueTextJob, so a failure or a
    // non-empty reply text reaches the callback as data.
    return QueueTextJob(
        context, callback, vanto::kResultPhoneCodeFailed,
        [phone = CopyArg(phone), ticket = CopyArg(ticket), random = CopyArg(randomText)] {
          return UserSession::Get().GetPhoneCode(phone, ticket, random);
        });
  });
}

VANTO_API bool Vanto_ExcutePhoneLogin(const void* context, const VantoChar* phone,
                                      const VantoChar* code, AsyncCallback callback) {
  return Guard("Vanto_ExcutePhoneLogin", false, [&] {
    return QueueTextJob(context, callback, vanto::kResultPhoneLoginFailed,
                        [phone = CopyArg(phone), code = CopyArg(code)] {
                          return UserSession::Get().PhoneLogin(phone, code);
                        });
  });
}

VANTO_API bool Vanto_GetBindPhoneCode(const void* context, const VantoChar* phone,
                                      AsyncCallback callback) {
  return Guard("Vanto_GetBindPhoneCode", false, [&] {
    // Requesting a bind code and performing the bind share kResultPhoneBindFailed as their failure
    // code.
    return QueueTextJob(context, callback, vanto::kResultPhoneBindFailed, [phone = CopyArg(phone)] {
      return UserSession::Get().GetBindPhoneCode(phone);
    });
  });
}

VANTO_API bool Vanto_ExcutePhoneBind(const void* context, const VantoChar* phone,
                                     const VantoChar* code, AsyncCallback callback) {
  return Guard("Vanto_ExcutePhoneBind", false, [&] {
    return QueueTextJob(context, callback, vanto::kResultPhoneBindFailed,
                        [phone = CopyArg(phone), code = CopyArg(code)] {
                          return UserSession::Get().PhoneBind(phone, code);
                        });
  });
}

VANTO_API bool Vanto_DoRealNameAuthentication(const void* context, const VantoChar* realName,
                                              const VantoChar* cardNumber, AsyncCallback callback) {
  return Guard("Vanto_DoRealNameAuthentication", false, [&] {
    return QueueTextJob(context, callback, vanto::kResultRealNameFailed,
                        [name = CopyArg(realName), card = CopyArg(cardNumber)] {
                          return UserSession::Get().RealNameAuthentication(name, card);
                        });
  });
}

VANTO_API bool Vanto_QueryRealNameAuthentication(const void* context, AsyncCallback callback) {
  return Guard("Vanto_QueryRealNameAuthentication", false, [&] {
    // The query yields only a code, so it goes through QueueCodeJob and the callback gets no text.
    return QueueCodeJob(context, callback, vanto::kResultRealNameFailed,
                        [] { return UserSession::Get().QueryRealNameAuthentication(); });
  });
}

VANTO_API bool Vanto_UserHeartMonitor(const void* context, AsyncCallback callback) {
  // Heartbeats are queued by the session itself rather than through QueueCodeJob or QueueTextJob.
  return Guard("Vanto_UserHeartMonitor", false,
               [&] { return UserSession::Get().QueueHeartMonitor(context, callback); });
}

VANTO_API bool Vanto_UserHeartMonitorEx(const void* context, AsyncCallback callback) {
  return Guard("Vanto_UserHeartMonitorEx", false,
               [&] { return UserSession::Get().QueueSingleBeat(context, callback); });
}

VANTO_API bool Vanto_RefreshToken(const void* context, AsyncCallback callback) {
  return Guard("Vanto_RefreshToken", false, [&] {
    // RefreshToken's int result becomes the completion code; kResultRefreshTokenFailed is the
    // failure code handed to CommitAsyncRequest.
    return QueueCodeJob(context, callback, vanto::kResultRefreshTokenFailed,
                        [] { return UserSession::Get().RefreshToken(); });
  });
}

VANTO_API bool Vanto_ChangeUserTime(const void* context, int state, AsyncCallback callback) {
  return Guard("Vanto_ChangeUserTime", false, [&] {
    // state is captured by value, so the job keeps it after this export returns.
    return QueueCodeJob(context, callback, vanto::kResultChangeUserTimeFailed,
                        [state] { return UserSession::Get().ChangeUserTime(state); });
  });
}

}  // extern "C"
