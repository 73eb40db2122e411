// Entitlements and my games through the real library against the service simulator: the
// exclusive-IP list with its views and states, single-game products, coupons, redeem
// codes, and the own games merged with the default list.
//
// Signing in belongs to another family; these scenarios run as the user the simulator
// knows by the session token the kernel sends (empty before a sign-in).
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/crypto.h"
#include "e2e/kernel_harness.h"
#include "sim/simulator.h"
#include "vanto_secrets.h"

namespace vanto::testing {
namespace {

namespace fs = std::filesystem;
using sim::Fault;

constexpr char kUserVirPath[] = "/api/v1/node/user_vir";
constexpr char kRedeemPath[] = "/api/v1/anchor/card_exchange";

// Creates any missing parent directories first, then replaces the file's whole contents, so a
// second write to the same path leaves only the new bytes.
void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// One callback: its code and what its data pointer held, read by |copy| during the call.
// The state is left alive on a timeout, so a late callback never writes freed memory.
template <typename Data>
struct Outcome {
  // Stays -1 with no data when the wait times out, so a missing callback reads as code -1.
  int code = -1;
  std::optional<Data> data;
};

// Calls |start| with a heap state as the context and a plain callback, then blocks up to 10 s for
// that callback. If |start| reports false, the wait still runs and ends in the "no callback"
// failure.
template <typename Data, typename Start>
Outcome<Data> Await(Start start, std::function<Data(const void*)> copy) {
  struct State {
    std::mutex mutex;
    std::condition_variable done;
    bool called = false;
    std::function<Data(const void*)> copy;
    Outcome<Data> outcome;
  };
  auto* state = new State;
  state->copy = std::move(copy);
  auto callback = [](const void* context, int code, const void* data) {
    auto* st = static_cast<State*>(const_cast<void*>(context));
    std::lock_guard<std::mutex> lock(st->mutex);
    st->outcome.code = code;
    // |copy| runs under the lock while the library's data pointer is still valid; a null pointer
    // leaves |data| empty, which the tests read as "no data".
    if (data != nullptr) st->outcome.data = st->copy(data);
    st->called = true;
    st->done.notify_all();
  };
  // The unary plus turns the capture-free lambda into a plain function pointer, the only form a C
  // callback parameter can take.
  EXPECT_TRUE(start(state, +callback));
  std::unique_lock<std::mutex> lock(state->mutex);
  // The predicate also covers a callback that fired before the wait began, because |called| is
  // already true then.
  if (!state->done.wait_for(lock, std::chrono::seconds(10), [&] { return state->called; })) {
    ADD_FAILURE() << "no callback";
    return {};
  }
  // The outcome is copied while locked, and the lock is released before |state| is deleted.
  // Otherwise the lock's destructor would unlock a mutex that is already gone.
  Outcome<Data> outcome = state->outcome;
  lock.unlock();
  delete state;
  return outcome;
}

// Data pointers this family hands over.
std::u16string TextOf(const void* data) { return static_cast<const VantoChar*>(data); }
// memcpy reads the int32 without assuming the library's pointer is aligned for it.
int32_t CountOf(const void* data) {
  int32_t count = 0;
  std::memcpy(&count, data, sizeof count);
  return count;
}
VantoRedeemResult RedeemOf(const void* data) {
  VantoRedeemResult result;
  std::memcpy(&result, data, sizeof result);
  return result;
}
// Always returns true, so any non-null data pointer sets |data|, and Code() flags it as
// unexpected.
bool NoData(const void*) { return true; }

// A started kernel whose configuration points every host at the simulator.
struct EntitlementScenario {
  // Declared before |sim| because members are built in declaration order, and the simulator's
  // options need kernel.base().
  KernelHarness kernel;
  sim::Simulator sim;
  EntitlementScenario() : sim(Options(kernel.base())) {
    EXPECT_TRUE(sim.Start()) << sim.error();
    // Both configuration files must exist before kernel.Init(), which reads them at start.
    // CA_BUNDLE_FILE names sim-ca.pem, the same file given to the simulator as ca_file.
    WriteFile(kernel.base() + "opensdk.txt",
              Encipher(R"({"other_config":{"CA_BUNDLE_FILE":"sim-ca.pem"}})", secrets::kConfigKey));
    WriteFile(kernel.base() + "config/vantourl.json",
              Encipher(sim.UrlOverridesJson(), secrets::kConfigKey));
    kernel.Init();
  }
  static sim::SimulatorOptions Options(const std::string& base) {
    sim::SimulatorOptions options;
    options.ca_file = base + "sim-ca.pem";
    // A fixed seed gives every scenario the same world, and the tests rely on that for literals
    // such as dates, prices and redeem codes.
    options.seed = 13;
    return options;
  }
  template <typename Fn>
  Fn* Bind(const char* name) const {
    return kernel.Bind<Fn>(name);
  }
  // The simulated user (the kernel sends no token before a sign-in).
  sim::SimUserEntitlements User() {
    // The empty token is the one the kernel sends before any sign-in, so this is the entitlement
    // record the library's requests reach.
    return sim.WithWorld([](sim::World& w) { return w.entitlements.User(w, ""); });
  }
  sim::World World() {
    // The lambda returns the world by value, so callers hold a snapshot; later WithWorld edits do
    // not show in it.
    return sim.WithWorld([](sim::World& w) { return w; });
  }

  // Used for calls whose callback carries only a result code.
  int Code(std::function<bool(void*, AsyncCallback)> start) {
    const Outcome<bool> outcome = Await<bool>(start, NoData);
    EXPECT_FALSE(outcome.data) << "unexpected data";
    return outcome.code;
  }
  int DownloadAll() {
    auto f = Bind<decltype(Vanto_DownloadAllGameDataList)>("Vanto_DownloadAllGameDataList");
    return Code([&](void* c, AsyncCallback cb) { return f(c, cb); });
  }
  int DownloadDefault() {
    auto f = Bind<decltype(Vanto_DownloadDefaultGameDataList)>("Vanto_DownloadDefaultGameDataList");
    return Code([&](void* c, AsyncCallback cb) { return f(c, cb); });
  }
  int UpdateExip(int game) {
    auto f = Bind<decltype(Vanto_UpdateUserExipInfo)>("Vanto_UpdateUserExipInfo");
    return Code([&](void* c, AsyncCallback cb) { return f(c, game, cb); });
  }
  int UpdateProducts(int game) {
    auto f = Bind<decltype(Vanto_UpdateUserGameSingleInfo)>("Vanto_UpdateUserGameSingleInfo");
    return Code([&](void* c, AsyncCallback cb) { return f(c, game, cb); });
  }
  Outcome<VantoRedeemResult> Redeem(const VantoChar* code) {
    auto f = Bind<decltype(Vanto_UserRedeemCode)>("Vanto_UserRedeemCode");
    return Await<VantoRedeemResult>(
        [&](void* c, AsyncCallback cb) { return f(c, code, u"ticket", cb); }, RedeemOf);
  }
  Outcome<std::u16string> ChangeMyGames(bool add, int game) {
    // The conditional needs one common type, so both exports must share one signature; |f| can
    // then be called the same way for add and remove.
    auto f = add ? Bind<decltype(Vanto_AddGameToFavorite)>("Vanto_AddGameToFavorite")
                 : Bind<decltype(Vanto_RemoveGameFromFavorite)>("Vanto_RemoveGameFromFavorite");
    return Await<std::u16string>([&](void* c, AsyncCallback cb) { return f(c, game, cb); }, TextOf);
  }

  // Two-call lists.
  template <typename Item, typename... Keys>
  std::vector<Item> List(const char* name, Keys... keys) {
    // The signature is the key types followed by an item array and a count. The first call passes
    // a null array and ignores its result, because an empty list answers false with count 0 (see
    // the products test).
    auto f = Bind<bool(Keys..., Item*, unsigned*)>(name);
    unsigned count = 0;
    f(keys..., nullptr, &count);
    std::vector<Item> items(count);
    // With count 0, items.data() may be null, and the second call would just repeat the size
    // query.
    if (count == 0) return items;
    EXPECT_TRUE(f(keys..., items.data(), &count));
    // The second call writes back how many items it filled, which may be fewer than the first
    // count.
    items.resize(count);
    return items;
  }
  std::vector<VantoUserExipInfo> Original() {
    return List<VantoUserExipInfo>("Vanto_GetUserOriginalExipInfoList");
  }
  std::vector<VantoUserExipInfo> InEffect() {
    return List<VantoUserExipInfo>("Vanto_GetUserExipInfoList");
  }
  std::vector<VantoUserExipInfo> OfGame(int game) {
    return List<VantoUserExipInfo>("Vanto_GetUserGameExipInfoList", game);
  }
  // Server 0 asks for the nodes of every server of the game, concatenated in list order.
  std::vector<int> Nodes(int game, int server) {
    return List<int>("Vanto_GetUserGameExipNodeList", game, server);
  }
  int State(int game) {
    // Starts at -1, so a call that fails without writing shows as -1 rather than as a real state.
    int state = -1;
    EXPECT_TRUE(Bind<decltype(Vanto_GetGameExipState)>("Vanto_GetGameExipState")(game, &state));
    return state;
  }
  std::vector<uint32_t> MyDefault() {
    std::vector<uint32_t> ids;
    // Keeps only the ids, in the library's order, so comparisons check both order and duplicates.
    for (const GameData& g : List<GameData>("Vanto_GetGameListFromMyDefault")) ids.push_back(g.id);
    return ids;
  }
};

std::vector<int> ServerIds(const std::vector<VantoUserExipInfo>& items) {
  std::vector<int> ids;
  for (const VantoUserExipInfo& item : items) ids.push_back(item.serverId);
  return ids;
}

// The library's lists use int while the simulator's ids are uint32_t; converting lets the vectors
// compare directly.
std::vector<int> AsInts(const std::vector<std::uint32_t>& ids) {
  return std::vector<int>(ids.begin(), ids.end());
}

TEST(EntitlementsE2E, ExclusiveIpListViewsAndStates) {
  EntitlementScenario s;
  const sim::SimUserEntitlements user = s.User();
  ASSERT_EQ(user.exip.size(), 3u);  // a game on two servers, another one expired
  const sim::SimExipEntry& first = user.exip[0];
  const sim::SimExipEntry& second = user.exip[1];
  const sim::SimExipEntry& expired = user.exip[2];
  ASSERT_EQ(first.game_id, second.game_id);
  ASSERT_EQ(expired.minutes, 0);

  // Nothing is cached before the first update.
  EXPECT_TRUE(s.Original().empty());
  // Game 0 fetches every game's entries; the request's game_id query confirms the 0 was sent
  // as-is.
  ASSERT_EQ(s.UpdateExip(0), 0);
  EXPECT_EQ(s.sim.RequestsTo(kUserVirPath).at(0).Query("game_id"), "0");

  const std::vector<VantoUserExipInfo> original = s.Original();
  ASSERT_EQ(original.size(), 3u);
  EXPECT_EQ(original[0].gameId, static_cast<int>(first.game_id));
  EXPECT_EQ(original[0].serverId, static_cast<int>(first.server_id));
  EXPECT_EQ(std::u16string(original[0].overTime), u"2031-01-01 00:00:00");
  EXPECT_EQ(original[0].minutes, first.minutes);
  EXPECT_EQ(original[0].nodeCount, first.node_ids.size());
  EXPECT_EQ(original[2].minutes, 0);

  // The in-effect view drops the expired entry (minutes 0) and keeps the two servers of the first
  // game in order.
  EXPECT_EQ(ServerIds(s.InEffect()), (std::vector<int>{static_cast<int>(first.server_id),
                                                       static_cast<int>(second.server_id)}));
  EXPECT_EQ(ServerIds(s.OfGame(static_cast<int>(first.game_id))), ServerIds(s.InEffect()));
  EXPECT_TRUE(s.OfGame(static_cast<int>(expired.game_id)).empty());
  EXPECT_EQ(s.Nodes(static_cast<int>(first.game_id), static_cast<int>(second.server_id)),
            AsInts(second.node_ids));
  std::vector<int> all = AsInts(first.node_ids);
  for (std::uint32_t id : second.node_ids) all.push_back(static_cast<int>(id));
  // For example, nodes {a,b} on the first server and {c} on the second give {a,b,c}.
  EXPECT_EQ(s.Nodes(static_cast<int>(first.game_id), 0), all);
  EXPECT_TRUE(s.Nodes(static_cast<int>(expired.game_id), 0).empty());
  auto is_node = s.Bind<decltype(Vanto_IsExipGameNode)>("Vanto_IsExipGameNode");
  EXPECT_TRUE(is_node(all[0]));
  EXPECT_FALSE(is_node(999999));

  // One item at a time: the second call of a two-call list with a smaller array.
  VantoUserExipInfo one{};
  // On input |count| is the array's capacity. With room for one, the call fills the first entry
  // and reports 1 instead of failing.
  unsigned count = 1;
  EXPECT_TRUE(s.Bind<decltype(Vanto_GetUserOriginalExipInfoList)>(
      "Vanto_GetUserOriginalExipInfoList")(&one, &count));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(one.serverId, static_cast<int>(first.server_id));

  // The states need the catalogue to know which games offer exclusive IP.
  EXPECT_EQ(s.State(static_cast<int>(first.game_id)), VANTO_EXIP_STATE_NOT_SUPPORTED);
  ASSERT_EQ(s.DownloadAll(), 0);
  auto is_exip = s.Bind<decltype(Vanto_IsExipGame)>("Vanto_IsExipGame");
  EXPECT_TRUE(is_exip(static_cast<int>(first.game_id)));
  EXPECT_EQ(s.State(static_cast<int>(first.game_id)), VANTO_EXIP_STATE_AVAILABLE);
  EXPECT_EQ(s.State(static_cast<int>(expired.game_id)), VANTO_EXIP_STATE_EXPIRED);
  const sim::World world = s.World();
  std::optional<int> other_exip;
  std::optional<int> plain;
  // Looks for one other virtual game and one plain game, skipping the two games the user holds
  // entries for.
  for (const sim::SimGame& game : world.games) {
    if (game.id == first.game_id || game.id == expired.game_id) continue;
    if (game.is_virtual != 0 && !other_exip) other_exip = static_cast<int>(game.id);
    if (game.is_virtual == 0 && !plain) plain = static_cast<int>(game.id);
  }
  ASSERT_TRUE(plain);
  EXPECT_FALSE(is_exip(*plain));
  EXPECT_EQ(s.State(*plain), VANTO_EXIP_STATE_NOT_SUPPORTED);
  // The seeded catalogue may have no other virtual game, so that case is checked only when one was
  // found.
  if (other_exip) {
    EXPECT_EQ(s.State(*other_exip), VANTO_EXIP_STATE_NOT_OPENED);
  }
  // A null state pointer is refused.
  EXPECT_FALSE(s.Bind<decltype(Vanto_GetGameExipState)>("Vanto_GetGameExipState")(1, nullptr));

  // The node list of the entry in effect goes empty: nodes are what is missing now.
  s.sim.WithWorld([&](sim::World& w) {
    for (sim::SimExipEntry& e : w.entitlements.User(w, "").exip) e.node_ids.clear();
  });
  // Only the first game is fetched again, so the cached list is replaced by that game's two
  // entries.
  ASSERT_EQ(s.UpdateExip(static_cast<int>(first.game_id)), 0);
  EXPECT_EQ(s.State(static_cast<int>(first.game_id)), VANTO_EXIP_STATE_NO_NODE);
  // Asked for one game, the list holds that game only.
  EXPECT_EQ(s.Original().size(), 2u);
  // The expired entry left the list with that refresh, so its game now reads as not opened instead
  // of expired.
  EXPECT_EQ(s.State(static_cast<int>(expired.game_id)), VANTO_EXIP_STATE_NOT_OPENED);
}

TEST(EntitlementsE2E, UserVirAnsweredWithCode200Fails) {
  EntitlementScenario s;
  ASSERT_EQ(s.UpdateExip(0), 0);
  const std::vector<int> before = ServerIds(s.Original());
  // The body has the usual shape but a code of 200. The update fails with 0x10042, keeps the list
  // from the first update, and writes the failure line to the log.
  s.sim.InjectFault(kUserVirPath,
                    Fault::Body(R"({"code":200,"msg":"ok","result":[{"game_id":1,"server_id":2,)"
                                R"("over_time":"x","minutes":5,"node_list":[{"id":1000000}]}]})"));
  EXPECT_EQ(s.UpdateExip(0), 0x10042);
  EXPECT_EQ(ServerIds(s.Original()), before);
  EXPECT_NE(s.kernel.ReadLog().find("获取独享IP信息失败"), std::string::npos);
}

TEST(EntitlementsE2E, RedeemCodes) {
  EntitlementScenario s;
  // An empty (or missing) code is refused without a request and without data.
  for (const VantoChar* code :
       {static_cast<const VantoChar*>(u""), static_cast<const VantoChar*>(nullptr)}) {
    const Outcome<VantoRedeemResult> empty = s.Redeem(code);
    EXPECT_EQ(empty.code, 0x10019);
    EXPECT_FALSE(empty.data);
  }
  // Neither refused call reached the service.
  EXPECT_EQ(s.sim.RequestCount(kRedeemPath), 0u);

  // A code the seeded world accepts; it yields two cards, which the card list returns in the order
  // checked below.
  const Outcome<VantoRedeemResult> good = s.Redeem(u"VANTO-CARD-0001");
  ASSERT_EQ(good.code, 0);
  ASSERT_TRUE(good.data);
  EXPECT_EQ(good.data->minutes, 1440);
  EXPECT_EQ(good.data->cardCount, 2u);
  EXPECT_EQ(std::u16string(good.data->message), u"兑换成功，获得1天加速时长");
  const std::vector<VantoRedeemCardInfo> cards =
      s.List<VantoRedeemCardInfo>("Vanto_GetUserRedeemCardList");
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(std::u16string(cards[0].name), u"加速时长卡");
  EXPECT_EQ(std::u16string(cards[0].type), u"时长卡");
  EXPECT_EQ(std::u16string(cards[0].expire), u"2031-12-31 23:59:59");
  EXPECT_EQ(std::u16string(cards[0].desc), u"可加速全部游戏");
  EXPECT_EQ(cards[0].cardType, 1);
  EXPECT_EQ(cards[1].cardType, 2);

  // A code already used: refused with the service's reason; the cards stay.
  const Outcome<VantoRedeemResult> used = s.Redeem(u"VANTO-USED-0003");
  EXPECT_EQ(used.code, 0x10016);
  // Even on failure the result carries data, so the service's message reaches the caller.
  ASSERT_TRUE(used.data);
  EXPECT_EQ(std::u16string(used.data->message), u"兑换码已被使用");
  EXPECT_EQ(s.List<VantoRedeemCardInfo>("Vanto_GetUserRedeemCardList").size(), 2u);
  // Two requests, for the good code and the used one, which shows the empty and null codes sent
  // nothing.
  EXPECT_EQ(s.sim.RequestCount(kRedeemPath), 2u);
}

TEST(EntitlementsE2E, MyGamesRoundTripMergedWithTheDefaultList) {
  EntitlementScenario s;
  // The catalogue and the default list must both be loaded before the merged list can be read.
  ASSERT_EQ(s.DownloadAll(), 0);
  ASSERT_EQ(s.DownloadDefault(), 0);
  const sim::World world = s.World();
  const std::vector<std::uint32_t> defaults = world.default_ids;
  ASSERT_GE(defaults.size(), 2u);
  EXPECT_EQ(s.MyDefault(), defaults);

  // A game off the home-page list, then one on it: the own games come first, no id twice.
  std::uint32_t extra = 1;
  while (std::find(defaults.begin(), defaults.end(), extra) != defaults.end()) ++extra;
  ASSERT_EQ(s.ChangeMyGames(true, static_cast<int>(extra)).code, 0);
  ASSERT_EQ(s.ChangeMyGames(true, static_cast<int>(defaults[1])).code, 0);
  // Own games come first in the order added, then the defaults without any id already listed. With
  // defaults {10,20,30} and extra 1, the list is {1,20,10,30}.
  std::vector<std::uint32_t> expected = {extra, defaults[1]};
  for (std::uint32_t id : defaults) {
    if (id != defaults[1]) expected.push_back(id);
  }
  EXPECT_EQ(s.MyDefault(), expected);
  std::vector<std::uint32_t> at_service = s.User().my_games;
  // The service appends each added game to the end of the user's list, so only the last two
  // entries are checked.
  EXPECT_EQ(std::vector<std::uint32_t>(at_service.end() - 2, at_service.end()),
            (std::vector<std::uint32_t>{extra, defaults[1]}));

  ASSERT_EQ(s.ChangeMyGames(false, static_cast<int>(extra)).code, 0);
  // Removing |extra| drops only the front entry; defaults[1] keeps its place among the own games.
  expected.erase(expected.begin());
  EXPECT_EQ(s.MyDefault(), expected);
  at_service = s.User().my_games;
  EXPECT_EQ(std::count(at_service.begin(), at_service.end(), extra), 0);

  // Removing it again is refused with the service's reason; nothing changes here.
  const Outcome<std::u16string> again = s.ChangeMyGames(false, static_cast<int>(extra));
  EXPECT_EQ(again.code, 0x10018);
  EXPECT_EQ(again.data, std::u16string(u"该游戏不在我的游戏中"));
  EXPECT_EQ(s.MyDefault(), expected);
  // The service cannot be reached: no reason to give.
  s.sim.InjectFault("/api/v1/user/client/game/add", Fault::CloseConnection());
  const Outcome<std::u16string> unreachable = s.ChangeMyGames(true, static_cast<int>(extra));
  EXPECT_EQ(unreachable.code, 0x10017);
  EXPECT_FALSE(unreachable.data);
  EXPECT_EQ(s.MyDefault(), expected);
}

TEST(EntitlementsE2E, ProductsCouponsAndFreeDays) {
  EntitlementScenario s;
  // Preset to a non-zero value to show that the failing call resets it to 0.
  unsigned count = 7;
  auto per_game = s.Bind<decltype(Vanto_GetGameProductInfoList)>("Vanto_GetGameProductInfoList");
  EXPECT_FALSE(per_game(3, nullptr, &count));
  EXPECT_EQ(count, 0u);

  // Fetching game 3's products fills both the user-level list and the per-game list kept for game
  // 3.
  ASSERT_EQ(s.UpdateProducts(3), 0);
  const std::vector<VantoUserGameSingleInfo> products =
      s.List<VantoUserGameSingleInfo>("Vanto_GetUserGameSingleInfoList");
  ASSERT_EQ(products.size(), 2u);
  const sim::World world = s.World();
  EXPECT_EQ(std::u16string(products[0].vipTime), u"365天");
  EXPECT_EQ(products[0].price, 19800);
  EXPECT_EQ(products[0].vipMinutes, 525600u);
  EXPECT_EQ(products[1].gameIdCount, 2u);
  EXPECT_EQ(products[1].gameIds[0], 3);
  EXPECT_EQ(products[1].gameIds[1], 4);
  // The id array is zero past |gameIdCount|.
  EXPECT_EQ(products[1].gameIds[2], 0);

  // A game that sells nothing: success with an empty list; game 3's stay with game 3.
  ASSERT_EQ(s.UpdateProducts(5), 0);
  // The user-level list is replaced by game 5's empty answer, while game 3's per-game list is
  // kept.
  EXPECT_TRUE(s.List<VantoUserGameSingleInfo>("Vanto_GetUserGameSingleInfoList").empty());
  EXPECT_EQ(s.List<VantoUserGameSingleInfo>("Vanto_GetGameProductInfoList", 3).size(), 2u);
  count = 7;
  EXPECT_FALSE(per_game(5, nullptr, &count));
  EXPECT_EQ(count, 0u);

  auto coupon = s.Bind<decltype(Vanto_QueryUserCoupon)>("Vanto_QueryUserCoupon");
  // The coupon count arrives through the callback's data pointer as an int32.
  const Outcome<int32_t> coupons =
      Await<int32_t>([&](void* c, AsyncCallback cb) { return coupon(c, cb); }, CountOf);
  ASSERT_EQ(coupons.code, 0);
  int usable = 0;
  // Only coupons with status 1 count toward the number the library returns.
  for (const sim::SimCoupon& c : s.User().coupons) usable += c.status == 1 ? 1 : 0;
  EXPECT_EQ(coupons.data, usable);

  auto free_time =
      s.Bind<decltype(Vanto_GetLimitTimeFreeGameTime)>("Vanto_GetLimitTimeFreeGameTime");
  EXPECT_EQ(free_time(1), 0);  // not in the catalogue yet
  ASSERT_EQ(s.DownloadAll(), 0);
  std::optional<int> seven;
  std::optional<int> none;
  // Uses the world snapshot taken before DownloadAll; the catalogue's free days come from those
  // same games.
  for (const sim::SimGame& game : world.games) {
    if (game.free_day == 7 && !seven) seven = static_cast<int>(game.id);
    if (!game.free_day && !none) none = static_cast<int>(game.id);
  }
  ASSERT_TRUE(seven && none);
  EXPECT_EQ(free_time(*seven), 7);
  // A known game with no free days gives -1, unlike the 0 returned for a game not yet in the
  // catalogue.
  EXPECT_EQ(free_time(*none), -1);
}

}  // namespace
}  // namespace vanto::testing
