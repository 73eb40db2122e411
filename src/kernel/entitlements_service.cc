/*
 * Runs the user's entitlement and own-game jobs against the web service. Each job builds its
 * request from the client fields (ClientQuery as query parameters or ClientBody as a JSON body)
 * plus its own arguments, calls one endpoint through net::CallEndpoint and parses the payload with
 * a DataCenter parser. Only a successful call whose payload parses replaces anything in
 * CUserEntitlementData or the game catalogue. Redeem and own-game changes also report through
 * EntitlementReply whether the service answered and what it said. The account named in redeem
 * requests comes from a callback kept under mutex_.
 */
#include "kernel/entitlements_service.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/client_info.h"
#include "common/debug_log.h"
#include "common/result_codes.h"
#include "common/text.h"
#include "data/entitlement_parse.h"
#include "data/game_data.h"
#include "data/user_entitlement_data.h"
#include "kernel/msg_center.h"
#include "net/session.h"
#include "net/web_api.h"
#include "vanto/vanto_kernel.h"

namespace vanto {
namespace {

using DataCenter::CGameData;
using DataCenter::CUserEntitlementData;
using DataCenter::MyGameEntry;

// Log tag passed to every VLOG in this file.
constexpr const char* kLogSource = "kernel/User.cpp";

// The coupon query asks for the first page of every kind of coupon the user can still
// use; only the total ("sum_count") is read.
constexpr const char* kCouponPage = "1";
constexpr const char* kCouponPageSize = "10";
constexpr const char* kCouponTypeAll = "0";
constexpr const char* kCouponStatusUsable = "1";

// The redeem request: this client has no SMS code of its own ("code"), and says it is
// the PC client ("from_type").
constexpr const char* kRedeemFromType = "pc";

// The client fields of the query-string requests.
net::QueryParams ClientQuery() {
  // Numbers are sent as decimal text and the UTF-16 client strings as UTF-8, since query values
  // are strings.
  const ClientInfo& client = ClientInfo::Get();
  return {{"ct", std::to_string(client.Type())},
          {"cn", Utf16ToUtf8(client.ChannelNumber())},
          {"af", std::to_string(client.AdditionField())},
          {"cv", Utf16ToUtf8(client.ClientVersion())}};
}

// The client fields of the JSON-body requests.
Json::Value ClientBody() {
  // Unlike the query form, numbers stay JSON numbers and the installation id is added as guid.
  const ClientInfo& client = ClientInfo::Get();
  Json::Value body(Json::objectValue);
  body["ct"] = client.Type();
  body["cn"] = Utf16ToUtf8(client.ChannelNumber());
  body["af"] = client.AdditionField();
  body["cv"] = Utf16ToUtf8(client.ClientVersion());
  body["guid"] = Utf16ToUtf8(client.InstallationId());
  return body;
}

// The service's message of a refused answer; empty when no answer came.
std::u16string MessageOf(const net::ApiResult& result) {
  // From the branches below: accepted means an answer arrived and parsed, ok that it also reported
  // success; a refusal is accepted but not ok, so its message is still passed on.
  return result.accepted ? Utf8ToUtf16(result.envelope.message) : std::u16string();
}

}  // namespace

// Builds every record first and stores them all in one StoreGames call at the own-games level.
void StoreOwnGamesInCatalogue(const std::vector<MyGameEntry>& entries) {
  CGameData& catalogue = CGameData::Get();
  std::vector<DataCenter::GameInfo> games;
  games.reserve(entries.size());
  for (const MyGameEntry& entry : entries) {
    // A record richer than an own-games entry (a detail) only takes the entry's tags
    // in the store below, so only a poorer one is read to build on.
    std::optional<DataCenter::StoredGame> known = catalogue.FindWithLevel(entry.game_id);
    // |known| lives until the end of the iteration, so the raw pointer from get() is used only
    // while MyGameRecord runs.
    const bool build_on = known && known->level < DataCenter::kLevelUserGames;
    games.push_back(DataCenter::MyGameRecord(entry, build_on ? known->game.get() : nullptr));
  }
  catalogue.StoreGames(std::move(games), DataCenter::kLevelUserGames);
}

// Replaced under mutex_ so Account never copies a half-assigned function.
void CUserEntitlements::SetAccountSource(AccountSource source) {
  std::lock_guard<std::mutex> lock(mutex_);
  account_source_ = std::move(source);
}

// Copies the source under the lock and calls it after releasing it, so a slow source does not
// block SetAccountSource and a source that calls SetAccountSource does not deadlock on the
// non-recursive mutex; with no source the account is empty.
std::u16string CUserEntitlements::Account() const {
  AccountSource source;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    source = account_source_;
  }
  return source ? source() : std::u16string();
}

// The query is the client fields plus game_id; a failed call and an unparsable list both end in
// kResultExipInfoFailed and leave the held entries.
int CUserEntitlements::UpdateExipInfo(uint32_t game_id) {
  VLOG(kLogSource, kLogInfo, "查询独享IP信息: game_id: %d", static_cast<int>(game_id));
  net::QueryParams query = ClientQuery();
  query.emplace_back("game_id", std::to_string(game_id));
  const net::ApiResult result = net::CallEndpoint(net::Endpoint::kUserVirtualNodes, query);
  std::optional<std::vector<DataCenter::ExipEntry>> entries;
  if (result.ok()) entries = DataCenter::ParseExipList(result.envelope.payload);
  if (!entries) {
    VLOG(kLogSource, kLogError, "获取独享IP信息失败");
    return kResultExipInfoFailed;
  }
  CUserEntitlementData::Get().ReplaceExipEntries(std::move(*entries));
  return kResultOk;
}

int CUserEntitlements::UpdateGameSingleInfo(uint32_t game_id) {
  VLOG(kLogSource, kLogInfo, "查询单游戏年卡信息: game_id: %d", static_cast<int>(game_id));
  // This request carries only game_id, without the client fields.
  const net::ApiResult result =
      net::CallEndpoint(net::Endpoint::kGameProduct, {{"game_id", std::to_string(game_id)}});
  std::optional<std::vector<DataCenter::GameProduct>> products;
  if (result.ok()) products = DataCenter::ParseGameProducts(result.envelope.payload);
  if (!products) {
    VLOG(kLogSource, kLogError, "获取单游戏年卡信息失败");
    return kResultGameSingleFailed;
  }
  CUserEntitlementData::Get().ReplaceGameProducts(game_id, std::move(*products));
  return kResultOk;
}

// |count| is written only on success; on failure it keeps the caller's value.
int CUserEntitlements::QueryCoupon(int32_t& count) {
  VLOG(kLogSource, kLogInfo, "获取优惠券");
  const net::ApiResult result =
      net::CallEndpoint(net::Endpoint::kCoupon, {{"page", kCouponPage},
                                                 {"page_size", kCouponPageSize},
                                                 {"type", kCouponTypeAll},
                                                 {"status", kCouponStatusUsable}});
  std::optional<int32_t> sum;
  if (result.ok()) sum = DataCenter::ParseCouponCount(result.envelope.payload);
  if (!sum) {
    VLOG(kLogSource, kLogError, "查询优惠券信息失败：接口调用失败");
    return kResultCouponFailed;
  }
  count = *sum;
  return kResultOk;
}

int CUserEntitlements::RedeemCode(const std::u16string& code, const std::u16string& verify,
                                  EntitlementReply& reply) {
  VLOG(kLogSource, kLogInfo, "开始使用兑换码");
  // Checked before any request, so an empty code costs no network call.
  if (code.empty()) {
    VLOG(kLogSource, kLogError, "兑换码失败：兑换码为空");
    return kResultRedeemCodeInvalid;
  }
  Json::Value body = ClientBody();
  body["card_code"] = Utf16ToUtf8(code);
  body["code"] = "";
  body["user_account"] = Utf16ToUtf8(Account());
  body["user_id"] = net::Session::Get().UserId();
  body["code_verify"] = Utf16ToUtf8(verify);
  body["from_type"] = kRedeemFromType;
  const net::ApiResult result = net::CallEndpoint(net::Endpoint::kCardExchange, {}, body);
  // Filled before the success check so that a refusal still brings the service's message back to
  // the caller.
  reply.answered = result.accepted;
  reply.message = MessageOf(result);
  // A refusal is logged with the service's message and a missing answer as a failed call; both
  // return kResultRedeemCallFailed.
  if (!result.ok()) {
    if (result.accepted) {
      VLOG(kLogSource, kLogError, "兑换码失败：%s", result.envelope.message.c_str());
    } else {
      VLOG(kLogSource, kLogError, "兑换码失败：接口调用失败");
    }
    return kResultRedeemCallFailed;
  }
  // The redeem outcome is kept only after success; its cards replace the held redeem cards.
  reply.redeem = DataCenter::ParseRedeemOutcome(result.envelope.payload);
  CUserEntitlementData::Get().ReplaceRedeemCards(reply.redeem.cards);
  VLOG(kLogSource, kLogInfo, "兑换码成功：%lld", static_cast<long long>(reply.redeem.minutes));
  return kResultOk;
}

// The body carries only game_id and the endpoint picks add or delete; the local own list changes
// only after the service reported success, so it never runs ahead of the service.
int CUserEntitlements::ChangeOwnGame(bool add, uint32_t game_id, EntitlementReply& reply) {
  VLOG(kLogSource, kLogInfo, "%s", add ? "开始添加游戏到我的游戏" : "开始从我的游戏删除游戏");
  Json::Value body(Json::objectValue);
  body["game_id"] = game_id;
  const net::ApiResult result =
      net::CallEndpoint(add ? net::Endpoint::kMyGamesAdd : net::Endpoint::kMyGamesDelete, {}, body);
  reply.answered = result.accepted;
  reply.message = MessageOf(result);
  const char* what = add ? "添加游戏到我的游戏失败" : "从我的游戏删除游戏失败";
  if (!result.ok()) {
    if (result.accepted) {
      VLOG(kLogSource, kLogError, "%s：%s", what, result.envelope.message.c_str());
    } else {
      VLOG(kLogSource, kLogError, "%s：接口调用失败", what);
    }
    // Each direction has its own failure code.
    return add ? kResultAddGameFailed : kResultRemoveGameFailed;
  }
  CUserEntitlementData& data = CUserEntitlementData::Get();
  if (add) {
    data.AddOwnGame(game_id);
  } else {
    data.RemoveOwnGame(game_id);
  }
  return kResultOk;
}

int CUserEntitlements::AddGameToFavorite(uint32_t game_id, EntitlementReply& reply) {
  return ChangeOwnGame(true, game_id, reply);
}

int CUserEntitlements::RemoveGameFromFavorite(uint32_t game_id, EntitlementReply& reply) {
  return ChangeOwnGame(false, game_id, reply);
}

bool CUserEntitlements::DownloadMyGames() {
  // Sends the full client body; a failed call and a payload StoreMyGames rejects both raise the
  // download-failed event with 0 and return false.
  const net::ApiResult result = net::CallEndpoint(net::Endpoint::kMyGames, {}, ClientBody());
  if (!result.ok() || !StoreMyGames(result.envelope.payload)) {
    VLOG(kLogSource, kLogError, "获取我的游戏：接口调用失败");
    MsgCenter::CMsgCenter::Get().Notify(VANTO_EVENT_MY_GAMES_DOWNLOAD_FAILED, 0);
    return false;
  }
  return true;
}

bool CUserEntitlements::StoreMyGames(const Json::Value& my_game_info) {
  // Parsing first means a bad payload returns false before anything is stored.
  std::optional<std::vector<MyGameEntry>> entries = DataCenter::ParseMyGames(my_game_info);
  if (!entries) return false;
  std::vector<uint32_t> ids;
  ids.reserve(entries->size());
  // The ids keep the answer's order.
  for (const MyGameEntry& entry : *entries) ids.push_back(entry.game_id);
  // The records first: a reader of the own list then finds every game in the catalogue.
  StoreOwnGamesInCatalogue(*entries);
  CUserEntitlementData::Get().ReplaceOwnGames(std::move(ids));
  return true;
}

// Only the entitlement data is cleared; records already stored in the game catalogue stay.
void CUserEntitlements::ClearUserEntitlements() { CUserEntitlementData::Get().Clear(); }

std::vector<uint32_t> CUserEntitlements::ExclusiveNodeIds(uint32_t game_id,
                                                          uint32_t server_id) const {
  // Filtering by game and server is left to ExipNodeIds over the held entries.
  return DataCenter::ExipNodeIds(CUserEntitlementData::Get().ExipEntries(), game_id, server_id);
}

int CUserEntitlements::ExclusiveState(uint32_t game_id) const {
  const DataCenter::GameSnapshot game = CGameData::Get().Find(game_id);
  // A game missing from the catalogue counts as not supporting exclusive IP, the same as
  // is_virtual 0.
  const bool supports = game != nullptr && game->is_virtual != 0;
  return DataCenter::ExipState(CUserEntitlementData::Get().ExipEntries(), game_id, supports);
}

}  // namespace vanto
