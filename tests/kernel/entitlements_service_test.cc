// The entitlement jobs against the service simulator: what each request carries, what an
// answer leaves in the user entitlement data and the catalogue, and the failures that
// keep what was held.
#include "kernel/entitlements_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/app_paths.h"
#include "common/client_info.h"
#include "common/debug_log.h"
#include "common/text.h"
#include "data/game_data.h"
#include "data/user_entitlement_data.h"
#include "kernel/msg_center.h"
#include "net/http_transport.h"
#include "net/session.h"
#include "platform/fake/fake_platform.h"
#include "sim/simulator.h"
#include "support/sim_service.h"
#include "support/temp_dir.h"
#include "vanto/vanto_kernel.h"

namespace vanto {
namespace {

using DataCenter::CGameData;
using DataCenter::CUserEntitlementData;
using DataCenter::ExipEntry;
using sim::Fault;

// These are the request paths the simulator records. Each test reads back the calls made to one of
// them.
constexpr char kUserVirPath[] = "/api/v1/node/user_vir";
constexpr char kProductPath[] = "/api/v1/user/client/game_product";
constexpr char kCouponPath[] = "/api/v1/user/client/coupon";
constexpr char kRedeemPath[] = "/api/v1/anchor/card_exchange";
constexpr char kMyPath[] = "/api/v1/user/client/game/my";
constexpr char kAddPath[] = "/api/v1/user/client/game/add";
constexpr char kDeletePath[] = "/api/v1/user/client/game/delete";
// The simulator looks up a user's entitlements by token, so switching tokens switches to another
// user's data.
constexpr char kToken[] = "token-of-user-a";

// The kernel's web client pointed at a simulator, signed in with kToken, the log open.
struct EntitlementFixture : testing::SimServiceEnvironment {
  // Both references are the process-wide instances returned by Get(), shared by every test.
  CUserEntitlements& service = CUserEntitlements::Get();
  CUserEntitlementData& data = CUserEntitlementData::Get();

  // The session's token and user id are set before any job runs. The redeem test checks that 10086
  // reaches the request body.
  EntitlementFixture() : SimServiceEnvironment(7) {
    net::Session::Get().SetToken(kToken);
    net::Session::Get().SetUserId("10086");
  }
  // The lambda returns the world by value, so the caller gets a copy taken under WithWorld. Later
  // changes to the world do not show in that copy.
  sim::World World() {
    return sim.WithWorld([](sim::World& world) { return world; });
  }
  // Reads the simulator's entitlements for a token inside WithWorld. It defaults to the fixture's
  // own user.
  sim::SimUserEntitlements User(const std::string& token = kToken) {
    return sim.WithWorld([&](sim::World& world) { return world.entitlements.User(world, token); });
  }
};

// Reduces entries to their server ids in order, so two lists compare by which servers they hold
// and in what order.
std::vector<uint32_t> ServerIds(const std::vector<ExipEntry>& entries) {
  std::vector<uint32_t> ids;
  for (const ExipEntry& entry : entries) ids.push_back(entry.server_id);
  return ids;
}

TEST(Entitlements, ExclusiveIpRequestCarriesTheClientAndTheSession) {
  EntitlementFixture f;
  const sim::SimUserEntitlements user = f.User();
  ASSERT_FALSE(user.exip.empty());
  const uint32_t game = user.exip[0].game_id;
  ASSERT_EQ(f.service.UpdateExipInfo(game), 0);

  // Exactly one GET must reach the node path, so the job makes no second call.
  const auto requests = f.sim.RequestsTo(kUserVirPath, "GET");
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.Header("token"), kToken);
  // The ct, cn, af and cv query values come from ClientInfo, with its UTF-16 strings sent as
  // UTF-8.
  EXPECT_EQ(r.Query("ct"), std::to_string(ClientInfo::Get().Type()));
  EXPECT_EQ(r.Query("cn"), Utf16ToUtf8(ClientInfo::Get().ChannelNumber()));
  EXPECT_EQ(r.Query("af"), std::to_string(ClientInfo::Get().AdditionField()));
  EXPECT_EQ(r.Query("cv"), Utf16ToUtf8(ClientInfo::Get().ClientVersion()));
  EXPECT_EQ(r.Query("game_id"), std::to_string(game));

  const std::vector<ExipEntry> held = f.data.ExipEntries();
  // Only the simulator's entries for the requested game are expected, in the simulator's order.
  std::vector<uint32_t> expected;
  for (const sim::SimExipEntry& e : user.exip) {
    if (e.game_id == game) expected.push_back(e.server_id);
  }
  EXPECT_EQ(ServerIds(held), expected);
  // The game was taken from the simulator's first entry and filtering keeps order. So held[0] must
  // match that entry's nodes, expiry text and minutes.
  EXPECT_EQ(held[0].node_ids, user.exip[0].node_ids);
  EXPECT_EQ(held[0].over_time, Utf8ToUtf16(user.exip[0].over_time));
  EXPECT_EQ(held[0].minutes, user.exip[0].minutes);
  EXPECT_TRUE(f.Logged("查询独享IP信息: game_id: " + std::to_string(game)));
}

TEST(Entitlements, UserVirAnsweredWithCode200FailsAndKeepsTheList) {
  EntitlementFixture f;
  // The list held after this update is the baseline that the failed update below must leave
  // untouched.
  ASSERT_EQ(f.service.UpdateExipInfo(0), 0);
  const std::vector<ExipEntry> before = f.data.ExipEntries();
  ASSERT_FALSE(before.empty());

  // A well-formed list, but under the code of another family: the node family needs 1.
  f.sim.InjectFault(kUserVirPath,
                    Fault::Body(R"({"code":200,"msg":"ok","result":[{"game_id":1,"server_id":2,)"
                                R"("over_time":"x","minutes":5,"node_list":[{"id":1000000}]}]})"));
  // The nonzero result comes back, the failure is logged, and the held server ids are still those
  // from before.
  EXPECT_EQ(f.service.UpdateExipInfo(0), 0x10042);
  EXPECT_EQ(ServerIds(f.data.ExipEntries()), ServerIds(before));
  EXPECT_TRUE(f.Logged("获取独享IP信息失败"));

  // The same with code 1 is the answer it should be.
  f.sim.InjectFault(kUserVirPath,
                    Fault::Body(R"({"code":1,"msg":"ok","result":[{"game_id":1,"server_id":2,)"
                                R"("over_time":"x","minutes":5,"node_list":[{"id":1000000}]}]})"));
  EXPECT_EQ(f.service.UpdateExipInfo(0), 0);
  // The injected entry replaces the whole list instead of merging with it: only server 2 is held
  // now.
  EXPECT_EQ(ServerIds(f.data.ExipEntries()), (std::vector<uint32_t>{2}));
}

TEST(Entitlements, ExclusiveStateAndNodesFollowTheCatalogueAndTheList) {
  EntitlementFixture f;
  const sim::SimUserEntitlements user = f.User();
  ASSERT_GE(user.exip.size(), 3u);  // one game in effect on two servers, one expired
  const sim::SimExipEntry& active = user.exip[0];
  const sim::SimExipEntry& expired = user.exip.back();
  ASSERT_GT(active.minutes, 0);
  ASSERT_EQ(expired.minutes, 0);

  // Before the catalogue knows the games, neither offers exclusive IP.
  ASSERT_EQ(f.service.UpdateExipInfo(0), 0);
  // With no catalogue record for the game, the state is 0x10044, even though the user holds an
  // entry in effect.
  EXPECT_EQ(f.service.ExclusiveState(active.game_id), 0x10044);
  DataCenter::GameInfo a;
  a.id = active.game_id;
  // Copies b and c differ from a only in id, so all three share is_virtual 1.
  a.is_virtual = 1;
  DataCenter::GameInfo b = a;
  b.id = expired.game_id;
  DataCenter::GameInfo c = a;
  c.id = 999;  // offers exclusive IP, the user holds none for it
  CGameData::Get().StoreGames({a, b, c}, DataCenter::kLevelList);
  // Once the catalogue has the games, the state follows the held list. An entry with minutes gives
  // 0, an entry with 0 minutes gives 0x10047, and no entry at all gives 0x10046.
  EXPECT_EQ(f.service.ExclusiveState(active.game_id), 0);
  EXPECT_EQ(f.service.ExclusiveState(expired.game_id), 0x10047);
  EXPECT_EQ(f.service.ExclusiveState(999), 0x10046);
  // Nodes come from the entry matching both game and server. The expired game yields an empty list
  // when asked with server 0.
  EXPECT_EQ(f.service.ExclusiveNodeIds(active.game_id, active.server_id), active.node_ids);
  EXPECT_TRUE(f.service.ExclusiveNodeIds(expired.game_id, 0).empty());
}

TEST(Entitlements, ProductsOfAGameAndAGameWithout) {
  EntitlementFixture f;
  // The first of game 3's two products is a 365-day card of 525600 minutes (365 × 1440).
  ASSERT_EQ(f.service.UpdateGameSingleInfo(3), 0);
  const auto requests = f.sim.RequestsTo(kProductPath, "GET");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Query("game_id"), "3");
  EXPECT_EQ(requests[0].Header("token"), kToken);
  const auto products = f.data.LastGameProducts();
  ASSERT_EQ(products.size(), 2u);
  EXPECT_EQ(products[0].vip_time, u"365天");
  EXPECT_EQ(products[0].vip_minutes, 525600u);
  // One product can list several games; this one covers games 3 and 4.
  EXPECT_EQ(products[1].game_ids, (std::vector<int32_t>{3, 4}));

  // Game 4 is sold only with the season card of game 3; game 5 with nothing.
  ASSERT_EQ(f.service.UpdateGameSingleInfo(5), 0);
  // The empty answer clears the last-products list. GameProducts(5) is present but empty, while
  // game 3's two products stay stored under their own key.
  EXPECT_TRUE(f.data.LastGameProducts().empty());
  ASSERT_TRUE(f.data.GameProducts(5));
  EXPECT_TRUE(f.data.GameProducts(5)->empty());
  ASSERT_TRUE(f.data.GameProducts(3));
  EXPECT_EQ(f.data.GameProducts(3)->size(), 2u);
  EXPECT_TRUE(f.Logged("查询单游戏年卡信息: game_id: 5"));

  // An envelope failure returns 0x10043 and leaves game 3's stored products at two.
  f.sim.InjectFault(kProductPath, Fault::EnvelopeFailure());
  EXPECT_EQ(f.service.UpdateGameSingleInfo(3), 0x10043);
  EXPECT_EQ(f.data.GameProducts(3)->size(), 2u);
  EXPECT_TRUE(f.Logged("获取单游戏年卡信息失败"));
}

TEST(Entitlements, CouponsCountTheUsableOnes) {
  EntitlementFixture f;
  int32_t count = -1;
  // QueryCoupon writes the usable count into its argument. The expected value counts the simulator
  // coupons with status 1.
  ASSERT_EQ(f.service.QueryCoupon(count), 0);
  int usable = 0;
  for (const sim::SimCoupon& coupon : f.User().coupons) usable += coupon.status == 1 ? 1 : 0;
  EXPECT_EQ(count, usable);
  const auto r = f.sim.RequestsTo(kCouponPath, "GET").at(0);
  for (const char* name : {"page", "page_size", "type", "status"}) {
    EXPECT_TRUE(r.HasQuery(name)) << name;
  }
  // Only status 1 is requested, matching the coupons counted as usable above.
  EXPECT_EQ(r.Query("status"), "1");

  // A reply with an empty data object fails with 0x10054 and leaves count at the caller's -1.
  f.sim.InjectFault(kCouponPath, Fault::Body(R"({"code":200,"success":true,"data":{}})"));
  count = -1;
  EXPECT_EQ(f.service.QueryCoupon(count), 0x10054);
  EXPECT_EQ(count, -1);
}

TEST(Entitlements, AnEmptyRedeemCodeSendsNothing) {
  EntitlementFixture f;
  EntitlementReply reply;
  // The code is checked before any request is built, so the verify text passed here is never sent.
  EXPECT_EQ(f.service.RedeemCode(u"", u"verify", reply), 0x10019);
  EXPECT_EQ(f.sim.RequestCount(kRedeemPath), 0u);
  EXPECT_TRUE(f.Logged("兑换码失败：兑换码为空"));
}

TEST(Entitlements, RedeemGrantsCardsOnceAndReportsTheRefusal) {
  EntitlementFixture f;
  // The account source supplies the user_account field of the redeem body.
  f.service.SetAccountSource([] { return std::u16string(u"13800000000"); });
  EntitlementReply reply;
  // The simulator's cards code grants 1440 minutes, one day, and leaves two redeem cards held.
  ASSERT_EQ(f.service.RedeemCode(Utf8ToUtf16(sim::kSimRedeemCodeCards), u"ticket-1", reply), 0);
  EXPECT_EQ(reply.redeem.minutes, 1440);
  EXPECT_EQ(reply.redeem.info, u"兑换成功，获得1天加速时长");
  ASSERT_EQ(f.data.RedeemCards().size(), 2u);
  EXPECT_EQ(f.data.RedeemCards()[1].name, u"独享IP体验卡");

  // The POST body carries the code, the verification text, the account from the source, the
  // session's user id and the installation id as guid. The client fields checked below are also
  // present.
  const Json::Value body = f.sim.RequestsTo(kRedeemPath, "POST").at(0).JsonBody();
  EXPECT_EQ(body["card_code"].asString(), sim::kSimRedeemCodeCards);
  EXPECT_EQ(body["code_verify"].asString(), "ticket-1");
  EXPECT_EQ(body["user_account"].asString(), "13800000000");
  EXPECT_EQ(body["user_id"].asString(), "10086");
  EXPECT_EQ(body["guid"].asString(), Utf16ToUtf8(ClientInfo::Get().InstallationId()));
  for (const char* name : {"code", "ct", "cn", "af", "cv", "from_type"}) {
    EXPECT_TRUE(body.isMember(name)) << name;
  }

  // The code is spent: the service's reason comes back and the cards stay.
  reply = {};
  // A second use of the same code is refused with 0x10016. answered shows the service replied, and
  // its message reaches both the reply and the log.
  EXPECT_EQ(f.service.RedeemCode(Utf8ToUtf16(sim::kSimRedeemCodeCards), u"", reply), 0x10016);
  EXPECT_TRUE(reply.answered);
  EXPECT_EQ(reply.message, u"兑换码已被使用");
  EXPECT_EQ(f.data.RedeemCards().size(), 2u);
  EXPECT_TRUE(f.Logged("兑换码失败：兑换码已被使用"));

  // No answer at all: no reason to give.
  f.sim.InjectFault(kRedeemPath, Fault::CloseConnection());
  reply = {};
  // A closed connection returns the same 0x10016 as a refusal, so only answered and message tell
  // the two cases apart.
  EXPECT_EQ(f.service.RedeemCode(Utf8ToUtf16(sim::kSimRedeemCodeMinutes), u"", reply), 0x10016);
  EXPECT_FALSE(reply.answered);
  EXPECT_TRUE(reply.message.empty());
  EXPECT_TRUE(f.Logged("兑换码失败：接口调用失败"));
}

// Events as a receiver sees them.
struct EventLog {
  std::mutex mutex;
  std::vector<int> events;
  // Registers under 78 with this object's address as the context Receive gets back. The destructor
  // unregisters 78, so the log must stay at its address while registered.
  EventLog() { MsgCenter::CMsgCenter::Get().Register(78, this, &Receive); }
  ~EventLog() { MsgCenter::CMsgCenter::Get().UnRegister(78); }
  // The void* is the registered EventLog. The third argument is ignored.
  static void Receive(void* self, int event, int) {
    auto* log = static_cast<EventLog*>(self);
    // Receive appends under this lock, so pushes from the center never overlap on the vector.
    std::lock_guard<std::mutex> lock(log->mutex);
    log->events.push_back(event);
  }
};

TEST(Entitlements, MyGamesReplaceTheOwnListAndKeepWhatTheCatalogueKnew) {
  EntitlementFixture f;
  const sim::SimUserEntitlements user = f.User();
  ASSERT_EQ(user.my_games.size(), 3u);
  const sim::World world = f.World();
  // The first own game is listed with its areas and modes; the second has its detail.
  const uint32_t listed = user.my_games[0];
  const uint32_t detailed = user.my_games[2];
  DataCenter::GameInfo list_record;
  list_record.id = listed;
  list_record.name = u"列表名";
  list_record.areas.push_back(DataCenter::GameArea{});
  list_record.speed_patterns.push_back(DataCenter::SpeedPattern{2, u"", u""});
  // Stored at list level with one area and one speed pattern, to show the download keeps them.
  CGameData::Get().StoreGames({list_record}, DataCenter::kLevelList);
  DataCenter::GameInfo detail_record;
  detail_record.id = detailed;
  detail_record.name = u"详情名";
  // Stored at detail level, to show the download does not replace a detail record.
  CGameData::Get().StoreDetail(detail_record);

  ASSERT_TRUE(f.service.DownloadMyGames());
  const Json::Value body = f.sim.RequestsTo(kMyPath, "POST").at(0).JsonBody();
  for (const char* name : {"ct", "cn", "af", "cv", "guid"})
    EXPECT_TRUE(body.isMember(name)) << name;

  EXPECT_EQ(f.data.OwnGameIds(), user.my_games);
  const auto stored = CGameData::Get().FindWithLevel(listed);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->level, DataCenter::kLevelUserGames);
  // The listed game is raised to user-games level. Its name is replaced by the world's name cut
  // with CutUtf8 to 99, and its area and pattern survive.
  EXPECT_EQ(stored->game->name, Utf8ToUtf16(CutUtf8(world.FindGame(listed)->name, 99)));
  EXPECT_EQ(stored->game->areas.size(), 1u);
  EXPECT_EQ(stored->game->speed_patterns.size(), 1u);
  const auto kept = CGameData::Get().FindWithLevel(detailed);
  ASSERT_TRUE(kept);
  // The detailed game keeps detail level and its own name.
  EXPECT_EQ(kept->level, DataCenter::kLevelDetail);
  EXPECT_EQ(kept->game->name, u"详情名");
  // The middle game, unknown to the catalogue before, is stored at user-games level.
  EXPECT_EQ(CGameData::Get().Level(user.my_games[1]), DataCenter::kLevelUserGames);

  // A failed download keeps the list and tells the receivers.
  EventLog events;
  f.sim.InjectFault(kMyPath, Fault::EnvelopeFailure());
  EXPECT_FALSE(f.service.DownloadMyGames());
  EXPECT_EQ(f.data.OwnGameIds(), user.my_games);
  // Exactly one event reaches id 78: the download-failed one.
  EXPECT_EQ(events.events, (std::vector<int>{VANTO_EVENT_MY_GAMES_DOWNLOAD_FAILED}));
  EXPECT_TRUE(f.Logged("获取我的游戏：接口调用失败"));
}

TEST(Entitlements, AddAndRemoveChangeTheServiceAndTheOwnList) {
  EntitlementFixture f;
  ASSERT_TRUE(f.service.DownloadMyGames());
  std::vector<uint32_t> mine = f.data.OwnGameIds();
  uint32_t extra = 1;
  while (std::find(mine.begin(), mine.end(), extra) != mine.end()) ++extra;

  EntitlementReply reply;
  ASSERT_EQ(f.service.AddGameToFavorite(extra, reply), 0);
  // The add request names the game in game_id. Both the local list and the simulator's list gain
  // it at the end.
  EXPECT_EQ(f.sim.RequestsTo(kAddPath).at(0).JsonBody()["game_id"].asUInt(), extra);
  mine.push_back(extra);
  EXPECT_EQ(f.data.OwnGameIds(), mine);
  EXPECT_EQ(f.User().my_games, mine);

  // Removing the first owned game drops it from both lists and keeps the rest in order.
  ASSERT_EQ(f.service.RemoveGameFromFavorite(mine[0], reply), 0);
  mine.erase(mine.begin());
  EXPECT_EQ(f.data.OwnGameIds(), mine);
  EXPECT_EQ(f.User().my_games, mine);

  // Removing a game that is not listed is refused with the service's reason.
  reply = {};
  // For 100000, remove and add are refused with different codes, each carrying the service's
  // message.
  EXPECT_EQ(f.service.RemoveGameFromFavorite(100000, reply), 0x10018);
  EXPECT_TRUE(reply.answered);
  EXPECT_EQ(reply.message, u"该游戏不在我的游戏中");
  reply = {};
  EXPECT_EQ(f.service.AddGameToFavorite(100000, reply), 0x10017);
  EXPECT_EQ(reply.message, u"游戏不存在");
  // Neither refusal changed the own list.
  EXPECT_EQ(f.data.OwnGameIds(), mine);
}

TEST(Entitlements, AnotherTokenIsAnotherUserAndARefusedOneGetsNothing) {
  EntitlementFixture f;
  ASSERT_TRUE(f.service.DownloadMyGames());
  const std::vector<uint32_t> a_games = f.data.OwnGameIds();
  // Changing only the session token switches user, so the next download fetches the other user's
  // games.
  net::Session::Get().SetToken("token-of-user-b");
  ASSERT_TRUE(f.service.DownloadMyGames());
  EXPECT_EQ(f.data.OwnGameIds(), f.User("token-of-user-b").my_games);
  // The two users' lists differ, so this shows the list was replaced.
  EXPECT_NE(f.data.OwnGameIds(), a_games);

  // Once the simulator refuses this token, the coupon and node jobs fail with their own codes and
  // the download fails.
  f.sim.WithWorld([](sim::World& w) { w.entitlements.refused_tokens.insert("token-of-user-b"); });
  int32_t coupons = 0;
  EXPECT_EQ(f.service.QueryCoupon(coupons), 0x10054);
  EXPECT_EQ(f.service.UpdateExipInfo(0), 0x10042);
  EXPECT_FALSE(f.service.DownloadMyGames());
}

TEST(Entitlements, SignInGamesAndSignOut) {
  EntitlementFixture f;
  Json::Value info(Json::arrayValue);
  Json::Value entry(Json::objectValue);
  entry["game_id"] = 31;
  entry["game_name"] = "登录游戏";
  // first_ids is a JSON string that itself holds an array, not a nested array.
  entry["first_ids"] = "[\"9\"]";
  info.append(entry);
  // A value that is not an array is refused.
  EXPECT_FALSE(f.service.StoreMyGames(Json::Value("not a list")));
  ASSERT_TRUE(f.service.StoreMyGames(info));
  EXPECT_EQ(f.data.OwnGameIds(), (std::vector<uint32_t>{31}));
  const auto game = CGameData::Get().Find(31);
  ASSERT_TRUE(game);
  EXPECT_EQ(game->name, u"登录游戏");
  // The stored game becomes the first of the default games.
  EXPECT_EQ(CGameData::Get().MyDefaultGameIds().front(), 31u);

  ASSERT_EQ(f.service.UpdateExipInfo(0), 0);
  // Clearing drops both the own games and the exclusive IP list.
  f.service.ClearUserEntitlements();
  EXPECT_TRUE(f.data.OwnGameIds().empty());
  EXPECT_TRUE(f.data.ExipEntries().empty());
  EXPECT_TRUE(CGameData::Get().Find(31));  // the catalogue keeps every game once seen
}

}  // namespace
}  // namespace vanto
