// The internet-cafe side of the session: sign-in, sign-out and the cafe information.
#include <utility>

#include "common/client_info.h"
#include "common/debug_log.h"
#include "common/json_file.h"
#include "common/result_codes.h"
#include "common/text.h"
#include "data/cache_data.h"
#include "kernel/netbar_environment.h"
#include "kernel/user_session.h"
#include "kernel/user_session_internal.h"

namespace vanto {

using DataCenter::CCacheData;
using DataCenter::NetbarRecord;
using namespace user_session;

namespace {

constexpr int kOperateLogin = 1;
constexpr int kOperateLogout = 2;
constexpr const char* kNetbarLoginType = "netbar";
// Cafe texts are cut to this many UTF-16 units.
constexpr std::size_t kNetbarTextUnits = 255;

// A missing field yields an empty text; a 300-unit name is cut to 255 units.
std::u16string CafeText(const Json::Value& object, const char* name) {
  std::u16string text = Utf8ToUtf16(GetString(object, name).value_or(""));
  if (text.size() > kNetbarTextUnits) text.resize(kNetbarTextUnits);
  return text;
}

// Counts UTF-16 units, not UTF-8 bytes, so an 11-character key passes even when some of its
// characters take several bytes.
std::size_t KeyLength(const std::string& key) { return Utf8ToUtf16(key).size(); }

}  // namespace

// Shared by the cafe sign-in, sign-out and beat; only |operate_type| differs. The cafe key goes as
// "net_bar_id", along with the stored bar_count.
net::ApiResult UserSession::PostMonthHeart(const NetbarRecord& record, int operate_type) {
  const ClientFields client = ClientFields::Read();
  Json::Value body(Json::objectValue);
  body["net_bar_id"] = record.id;
  body["machine_guid"] = Utf16ToUtf8(ClientInfo::Get().MachineCode());
  body["operate_type"] = operate_type;
  body["bar_count"] = record.bar_count;
  body["ct"] = client.ct;
  body["cn"] = client.cn;
  body["af"] = client.af;
  body["cv"] = client.cv;
  body["guid"] = client.guid;
  return net::CallEndpoint(net::Endpoint::kCyberMonthHeart, {}, body);
}

// These checks run on the caller's thread and answer through the callback before returning false;
// only a key that passes both is queued. With no cached record the key is empty and fails the
// length check, so |record| is present when key_valid is read.
bool UserSession::QueueNetbarLogin(const void* context, AsyncCallbackFn callback) {
  VLOG(kLogSource, kLogInfo, "开始网吧登录");
  const std::optional<NetbarRecord> record = CCacheData::Get().Netbar();
  const std::string key = record ? record->id : std::string();
  // The key checks answer at once: nothing is sent for a key that cannot be right.
  if (KeyLength(key) < kMinNetbarKeyLength) {
    VLOG(kLogSource, kLogError, "网吧登录失败：密钥格式不对: %s", key.c_str());
    if (callback != nullptr) callback(context, kResultNetbarKeyFormat, nullptr);
    return false;
  }
  if (!record->key_valid) {
    VLOG(kLogSource, kLogError, "网吧登录失败：密钥不对");
    if (callback != nullptr) callback(context, kResultNetbarState, nullptr);
    return false;
  }
  return CommitAsyncRequest(context, callback, kResultNetbarLoginCallFailed,
                            [this](Completion& done) { done(NetbarLogin()); });
}

// The record is read again on the worker, since it may have changed after queuing. The environment
// check runs before any call, so nothing is sent outside a cafe. Every failure is reported to
// analytics with the "netbar" login type.
int UserSession::NetbarLogin() {
  const std::optional<NetbarRecord> record = CCacheData::Get().Netbar();
  if (!record) {
    VLOG(kLogSource, kLogError, "网吧登录失败：获取网吧数据失败");
    return kResultNoNetbarData;
  }
  VLOG(kLogSource, kLogInfo, "网吧名: %s", Utf16ToUtf8(record->name).c_str());
  if (!NetbarEnvironment::Check()) {
    VLOG(kLogSource, kLogError, "检测到当前非网吧环境");
    VLOG(kLogSource, kLogError, "非网吧环境，登录失败");
    ReportLoginOutcome(false, kResultNetbarLoginFailed, kNetbarLoginType, {}, {});
    return kResultNetbarLoginFailed;
  }
  const net::ApiResult result = PostMonthHeart(*record, kOperateLogin);
  if (!result.accepted) {
    VLOG(kLogSource, kLogError, "网吧登录失败：%s", kCallFailed);
    ReportLoginOutcome(false, kResultNetbarLoginCallFailed, kNetbarLoginType, {}, {});
    return kResultNetbarLoginCallFailed;
  }
  if (!result.envelope.success) {
    VLOG(kLogSource, kLogError, "网吧登录失败：%s", result.envelope.message.c_str());
    ReportLoginOutcome(false, kResultNetbarLoginFailed, kNetbarLoginType, {}, {});
    return kResultNetbarLoginFailed;
  }
  const Json::Value& root = result.root;
  // Only fields the answer carries are overwritten; the name changes only when "bar_name" is read
  // as a string.
  CCacheData::Get().UpdateNetbar([&](NetbarRecord& stored) {
    if (GetString(root, "bar_name")) stored.name = CafeText(root, "bar_name");
    if (auto remain = GetInt64(root, "remain_time")) stored.remain_time = *remain;
    if (auto usable = GetBool(root, "usable")) stored.usable = *usable;
    if (auto disabled = GetInt(root, "is_disable")) stored.is_disable = *disabled;
    stored.expired = false;
  });
  // A monthly-package client that signed in at the cafe now works as a scan-code one.
  if (ClientInfo::Get().IsNetBarBaoYue()) ClientInfo::Get().SetBaoYueSwitchToSaoMa(true);
  ReportLoginOutcome(true, kResultOk, kNetbarLoginType, {}, {});
  return kResultOk;
}

bool UserSession::QueueNetbarLogout(const void* context, AsyncCallbackFn callback) {
  VLOG(kLogSource, kLogInfo, "开始网吧登出");
  return CommitAsyncRequest(context, callback, kResultNetbarLogoutCallFailed,
                            [this](Completion& done) { done(NetbarLogout()); });
}

// No answer and a refusal both become kResultNetbarLogoutCallFailed, and no analytics report is
// sent for a cafe sign-out.
int UserSession::NetbarLogout() {
  const std::optional<NetbarRecord> record = CCacheData::Get().Netbar();
  if (!record) {
    VLOG(kLogSource, kLogError, "网吧登出失败：获取网吧数据失败");
    return kResultNoNetbarData;
  }
  if (!PostMonthHeart(*record, kOperateLogout).ok()) {
    VLOG(kLogSource, kLogError, "网吧登出失败：%s", kCallFailed);
    return kResultNetbarLogoutCallFailed;
  }
  VLOG(kLogSource, kLogInfo, "网吧登出成功");
  return kResultOk;
}

bool UserSession::QueueUpdateNetbarInfo(const void* context, AsyncCallbackFn callback) {
  VLOG(kLogSource, kLogInfo, "开始查询网吧信息");
  return CommitAsyncRequest(context, callback, kResultNetbarInfoCallFailed,
                            [this](Completion& done) { done(UpdateNetbarInfo()); });
}

// Unlike the sign-in and the beat, a successful answer replaces every cafe text and number: a
// field missing from "data" becomes empty or 0.
int UserSession::UpdateNetbarInfo() {
  const std::optional<NetbarRecord> record = CCacheData::Get().Netbar();
  const std::string key = record ? record->id : std::string();
  if (KeyLength(key) < kMinNetbarKeyLength) {
    VLOG(kLogSource, kLogError, "查询不到密钥相关信息");
    return kResultNetbarKeyFormat;
  }
  const ClientFields client = ClientFields::Read();
  Json::Value body(Json::objectValue);
  body["net_bar_id"] = key;
  body["machine_guid"] = Utf16ToUtf8(ClientInfo::Get().MachineCode());
  body["guid"] = client.guid;
  const net::ApiResult result = net::CallEndpoint(net::Endpoint::kCyberInfo, {}, body);
  if (!result.accepted) {
    VLOG(kLogSource, kLogError, "查询网吧信息失败：%s", kCallFailed);
    return kResultNetbarInfoCallFailed;
  }
  const Json::Value& data = result.envelope.payload;
  if (!result.envelope.success || !data.isObject()) {
    VLOG(kLogSource, kLogError, "查询网吧信息失败：%s", result.envelope.message.c_str());
    // The service does not know the key: a sign-in with it is refused at once.
    if (CCacheData::Get().UpdateNetbar([](NetbarRecord& stored) { stored.key_valid = false; })) {
      // The record is saved only when UpdateNetbar returns true.
      CCacheData::Get().SaveNetbar();
    }
    return kResultNetbarInfoError;
  }
  const bool updated = CCacheData::Get().UpdateNetbar([&](NetbarRecord& stored) {
    stored.key_valid = true;
    stored.cyber_name = CafeText(data, "cyber_name");
    stored.name = CafeText(data, "bar_name");
    stored.overdue_time = CafeText(data, "overdue_time");
    stored.reason = CafeText(data, "reason");
    stored.bar_count = GetInt(data, "bar_count").value_or(0);
    stored.status = GetInt(data, "status").value_or(0);
  });
  // Here too the save follows only when UpdateNetbar returns true. A failed save is logged, but
  // the call still returns kResultOk.
  if (updated && !CCacheData::Get().SaveNetbar()) {
    VLOG(kLogSource, kLogError, "保存网吧信息失败");
  }
  VLOG(kLogSource, kLogInfo, "查询网吧信息成功");
  return kResultOk;
}

}  // namespace vanto
