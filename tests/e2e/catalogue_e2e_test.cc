// The catalogue downloads through the real library against the service simulator: what
// the UI reads after each download, the levels that protect richer records, the detail
// file used while the service is down, the game settings of a detail, bad answers, and
// the detail query.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/crypto.h"
#include "e2e/kernel_harness.h"
#include "sim/simulator.h"
#include "vanto_secrets.h"

namespace vanto::testing {
namespace {

namespace fs = std::filesystem;
using sim::Fault;

// The service paths of the detail and default-list requests, used for injecting faults and
// counting requests.
constexpr char kDetailPath[] = "/api/v1/game/vt_new_detail";
constexpr char kDefaultPath[] = "/api/v1/game/vt_default_list";

// Parent folders are created first, and trunc replaces any earlier content.
void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A started kernel whose configuration points every host at the simulator.
struct CatalogueScenario {
  KernelHarness kernel;
  sim::Simulator sim;
  // kernel is declared before sim, so it is already built when kernel.base() is passed to the
  // simulator's options.
  CatalogueScenario() : sim(Options(kernel.base())) {
    EXPECT_TRUE(sim.Start()) << sim.error();
    // opensdk.txt names the simulator's CA bundle and vantourl.json redirects the hosts; both are
    // written before Init so the kernel reads them when it starts.
    WriteFile(kernel.base() + "opensdk.txt",
              Encipher(R"({"other_config":{"CA_BUNDLE_FILE":"sim-ca.pem"}})", secrets::kConfigKey));
    WriteFile(kernel.base() + "config/vantourl.json",
              Encipher(sim.UrlOverridesJson(), secrets::kConfigKey));
    kernel.Init();
  }
  static sim::SimulatorOptions Options(const std::string& base) {
    sim::SimulatorOptions options;
    options.ca_file = base + "sim-ca.pem";
    // A fixed seed, so every scenario starts from the same simulated world.
    options.seed = 11;
    return options;
  }
  template <typename Fn>
  Fn* Bind(const char* name) const {
    return kernel.Bind<Fn>(name);
  }
  void EditGame(std::uint32_t id, const std::function<void(sim::SimGame&)>& change) {
    // FindGame's result is dereferenced unchecked, so the id must exist in the world.
    sim.WithWorld([&](sim::World& world) { change(*world.FindGame(id)); });
  }
  std::string DetailFile(int game) const {
    // A detail is kept at config/game/<id>_1.txt, for example config/game/12_1.txt.
    return kernel.base() + "config/game/" + std::to_string(game) + "_1.txt";
  }

  // Runs one asynchronous request and returns its code.
  template <typename Start>
  int Run(Start start) {
    // start receives the recorder as the context and its callback; exactly one call with null data
    // is expected, and -1 stands for no call at all.
    CallbackRecorder recorder;
    EXPECT_TRUE(start(&recorder, &CallbackRecorder::Callback));
    const auto calls = recorder.Await(1);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls.empty() || calls[0].null_data);
    return calls.empty() ? -1 : calls[0].code;
  }
  int DownloadAll() {
    auto f = Bind<decltype(Vanto_DownloadAllGameDataList)>("Vanto_DownloadAllGameDataList");
    return Run([&](void* c, AsyncCallback cb) { return f(c, cb); });
  }
  int DownloadDefault() {
    auto f = Bind<decltype(Vanto_DownloadDefaultGameDataList)>("Vanto_DownloadDefaultGameDataList");
    return Run([&](void* c, AsyncCallback cb) { return f(c, cb); });
  }
  int Search(unsigned key, const char16_t* text) {
    auto f = Bind<decltype(Vanto_SearchGame)>("Vanto_SearchGame");
    return Run([&](void* c, AsyncCallback cb) { return f(c, key, text, cb); });
  }
  int DownloadDetail(int game) {
    auto f = Bind<decltype(Vanto_DownloadGameDataFromGameID)>("Vanto_DownloadGameDataFromGameID");
    return Run([&](void* c, AsyncCallback cb) { return f(c, game, cb); });
  }

  // The catalogue as the UI reads it.
  std::optional<std::u16string> GameName(int game) {
    // Zero-initialised, so the name reads as empty unless the query fills it; a failed query gives
    // nullopt.
    GameData data{};
    if (!Bind<decltype(Vanto_GetGameDataFromGameID)>("Vanto_GetGameDataFromGameID")(game, &data)) {
      return std::nullopt;
    }
    return std::u16string(data.name);
  }
  std::vector<GameAreaData> Areas(int game) {
    auto list = Bind<decltype(Vanto_GetGameAreaDataList)>("Vanto_GetGameAreaDataList");
    unsigned count = 0;
    // The first call with a null buffer only reports the count; the second fills a buffer of that
    // size, and resize keeps just what was written.
    list(game, nullptr, &count);
    std::vector<GameAreaData> items(count);
    list(game, items.data(), &count);
    items.resize(count);
    return items;
  }
  std::vector<std::u16string> Servers(int game, int area) {
    auto list = Bind<decltype(Vanto_GetGameServerDataList)>("Vanto_GetGameServerDataList");
    unsigned count = 0;
    list(game, area, nullptr, &count);
    std::vector<GameServerData> items(count);
    list(game, area, items.data(), &count);
    std::vector<std::u16string> names;
    // Only the count reported by the second call is read, so stale slots are never used.
    for (unsigned i = 0; i < count; ++i) names.emplace_back(items[i].name);
    return names;
  }
  std::vector<GameSettingData> Settings(int game) {
    auto list = Bind<decltype(Vanto_GetGameSettingDataList)>("Vanto_GetGameSettingDataList");
    unsigned count = 0;
    list(game, nullptr, &count);
    std::vector<GameSettingData> items(count);
    list(game, items.data(), &count);
    items.resize(count);
    return items;
  }
  bool IsDetail(int game) {
    return Bind<decltype(Vanto_IsDetailGameData)>("Vanto_IsDetailGameData")(game);
  }
};

// A detail query's callback: its code and a copy of the record it carried. The state
// outlives the test on a timeout, so a late callback never writes freed memory.
struct DetailQuery {
  // Stays -1 when no callback arrived.
  int code = -1;
  std::optional<GameDetailInfo> info;

  static DetailQuery Run(CatalogueScenario& s, int game) {
    struct State {
      std::mutex mutex;
      std::condition_variable done;
      bool called = false;
      DetailQuery result;
    };
    auto* state = new State;
    auto callback = [](const void* context, int code, const void* data) {
      // The context is passed as const void*, so const is cast away to reach the mutex and the
      // result.
      auto* st = static_cast<State*>(const_cast<void*>(context));
      std::lock_guard<std::mutex> lock(st->mutex);
      st->result.code = code;
      // The record is copied into the state while the lock is held, so the test reads it after the
      // callback has returned.
      if (data != nullptr) st->result.info = *static_cast<const GameDetailInfo*>(data);
      st->called = true;
      st->done.notify_all();
    };
    auto query = s.Bind<decltype(Vanto_QueryGameDetailInfo)>("Vanto_QueryGameDetailInfo");
    EXPECT_TRUE(query(state, game, callback));
    std::unique_lock<std::mutex> lock(state->mutex);
    // The predicate guards against spurious wake-ups; after 10 seconds the state is left allocated
    // for a callback that may still come.
    if (!state->done.wait_for(lock, std::chrono::seconds(10), [&] { return state->called; })) {
      ADD_FAILURE() << "no callback";
      return {};
    }
    // The result is copied under the lock, and the lock is released before delete because it
    // refers to the mutex inside the state.
    DetailQuery result = state->result;
    lock.unlock();
    delete state;
    return result;
  }
};

TEST(CatalogueE2E, ListsTreeSearchAndDetailReachTheQueries) {
  CatalogueScenario s;
  // WithWorld returns the lambda's result, here a copy of the world taken before any download.
  const sim::World world = s.sim.WithWorld([](sim::World& w) { return w; });
  ASSERT_EQ(s.DownloadAll(), 0);
  auto categories =
      s.Bind<decltype(Vanto_GetGameCategoryDataList)>("Vanto_GetGameCategoryDataList");
  unsigned count = 0;
  // A null buffer with a count asks only for the number of categories.
  EXPECT_TRUE(categories(nullptr, &count));
  EXPECT_EQ(count, world.categories.size());
  auto games = s.Bind<decltype(Vanto_GetGameDataListFromSubCategoryID)>(
      "Vanto_GetGameDataListFromSubCategoryID");
  const sim::SimSubCategory& sub = world.categories[0].subcategories[0];
  count = 0;
  games(static_cast<int>(world.categories[0].id), static_cast<int>(sub.id), nullptr, &count);
  EXPECT_EQ(count, sub.game_ids.size());

  ASSERT_EQ(s.DownloadDefault(), 0);
  auto mine = s.Bind<decltype(Vanto_GetGameListFromMyDefault)>("Vanto_GetGameListFromMyDefault");
  std::vector<GameData> defaults(world.default_ids.size());
  count = static_cast<unsigned>(defaults.size());
  ASSERT_TRUE(mine(defaults.data(), &count));
  ASSERT_EQ(count, world.default_ids.size());
  for (unsigned i = 0; i < count; ++i) EXPECT_EQ(+defaults[i].id, world.default_ids[i]);

  // A listed game found by a search keeps its listed record.
  const std::u16string listed_name = *s.GameName(6);
  s.EditGame(6, [](sim::SimGame& g) { g.name = "改名"; });
  ASSERT_EQ(s.Search(21, u"game6"), 0);
  auto search = s.Bind<decltype(Vanto_GetGameListFromSearch)>("Vanto_GetGameListFromSearch");
  GameData found[4];
  count = 4;
  // The results are read with the same key, 21, that started the search.
  ASSERT_TRUE(search(21, found, &count));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(found[0].id, 6u);
  EXPECT_EQ(std::u16string(found[0].name), listed_name);

  // A detail, then a full list: the detail stays.
  ASSERT_EQ(s.DownloadDetail(6), 0);
  EXPECT_TRUE(s.IsDetail(6));
  EXPECT_EQ(*s.GameName(6), u"改名");
  const std::size_t areas = s.Areas(6).size();
  ASSERT_GT(areas, 0u);
  ASSERT_EQ(s.DownloadAll(), 0);
  EXPECT_TRUE(s.IsDetail(6));
  EXPECT_EQ(s.Areas(6).size(), areas);
  EXPECT_EQ(*s.GameName(6), u"改名");
}

TEST(CatalogueE2E, EntriesOfOneAreaMergeAndDetailEventsComeInOrder) {
  CatalogueScenario s;
  // A non-virtual game with three areas: the text before '|' is the area name and the servers
  // after it are separated by '/', so the two "A" entries should merge.
  s.EditGame(7, [](sim::SimGame& g) {
    g.is_virtual = 0;
    g.areas = {{71, "A|s1/s2", 0, 0}, {72, "B", 0, 0}, {73, "A|s3", 0, 0}};
  });
  struct Events {
    std::mutex mutex;
    std::vector<std::pair<int, int>> seen;
    static void Receive(void* self, int event, int parameter) {
      auto* e = static_cast<Events*>(self);
      std::lock_guard<std::mutex> lock(e->mutex);
      e->seen.emplace_back(event, parameter);
    }
  } events;
  // Receive records each event and its parameter under a lock, because events may arrive on
  // another thread.
  s.Bind<decltype(Vanto_RegisterMsg)>("Vanto_RegisterMsg")(5, &events, &Events::Receive);
  ASSERT_EQ(s.DownloadDetail(7), 0);
  {
    // Delivered before the callback ran.
    std::lock_guard<std::mutex> lock(events.mutex);
    std::vector<std::pair<int, int>> detail_events;
    for (auto& e : events.seen) {
      if (e.first == 100 || e.first == 101) detail_events.push_back(e);
    }
    // Of the detail events, 101 comes before 100, both with the game id 7 as the parameter.
    EXPECT_EQ(detail_events, (std::vector<std::pair<int, int>>{{101, 7}, {100, 7}}));
  }
  const std::vector<GameAreaData> areas = s.Areas(7);
  ASSERT_EQ(areas.size(), 2u);
  EXPECT_EQ(std::u16string(areas[0].name), u"A");
  // The merged area keeps the id of its first entry, 71, and gathers the servers of both entries
  // in order.
  EXPECT_EQ(areas[0].id, 71u);
  EXPECT_EQ(std::u16string(areas[1].name), u"B");
  EXPECT_EQ(s.Servers(7, 71), (std::vector<std::u16string>{u"s1", u"s2", u"s3"}));
  // Not an exclusive-IP game: nothing is offered for exclusive-IP acceleration.
  unsigned count = 9;
  EXPECT_FALSE(s.Bind<decltype(Vanto_GetGameAreaDataListExip)>("Vanto_GetGameAreaDataListExip")(
      7, nullptr, &count));
  EXPECT_EQ(count, 0u);
}

TEST(CatalogueE2E, TheDetailFileServesWhileTheServiceIsDown) {
  CatalogueScenario s;
  // The first download writes the detail file that the next steps copy.
  ASSERT_EQ(s.DownloadDetail(12), 0);
  ASSERT_TRUE(fs::exists(s.DetailFile(12)));
  // Game 123 is known only from a file a previous run left.
  std::string kept = testing::ReadFile(s.DetailFile(12));
  const std::string from = "\"id\" : 12,";
  ASSERT_NE(kept.find(from), std::string::npos) << kept.substr(0, 400);
  // The copy claims id 123 and is written at 123's path, so only the file knows that game.
  kept.replace(kept.find(from), from.size(), "\"id\" : 123,");
  WriteFile(s.DetailFile(123), kept);

  // Closing the connection on the detail path makes the service unreachable for every detail
  // download that follows.
  s.sim.InjectFault(kDetailPath, Fault::CloseConnection());
  ASSERT_EQ(s.DownloadDetail(123), 0);
  EXPECT_TRUE(s.IsDetail(123));
  EXPECT_EQ(s.Areas(123).size(), s.Areas(12).size());
  // Serving from the file leaves its bytes unchanged.
  EXPECT_EQ(testing::ReadFile(s.DetailFile(123)), kept);

  // No file, an empty object, or text that is not JSON: the job fails with its code.
  EXPECT_EQ(s.DownloadDetail(124), 0x1000C);
  WriteFile(s.DetailFile(125), "{}");
  EXPECT_EQ(s.DownloadDetail(125), 0x1000C);
  WriteFile(s.DetailFile(126), "garbage");
  EXPECT_EQ(s.DownloadDetail(126), 0x1000C);
  // None of the three failed games gets a record in the catalogue.
  EXPECT_FALSE(s.GameName(124) || s.GameName(125) || s.GameName(126));
  const std::string log = s.kernel.ReadLog();
  EXPECT_NE(log.find("信息文件不存在(gameid: 124"), std::string::npos);
  EXPECT_NE(log.find("信息解析失败(gameid: 125"), std::string::npos);
  EXPECT_NE(log.find("信息解析失败(gameid: 126"), std::string::npos);
  EXPECT_NE(log.find("获取游戏详情失败：接口调用失败"), std::string::npos);
}

TEST(CatalogueE2E, Game22GetsTheBuiltInRepairSettingAndGame23None) {
  CatalogueScenario s;
  for (std::uint32_t id : {22u, 23u}) {
    // Without a setting from the service, game 22 gets the built-in repair setting and game 23
    // gets none.
    s.EditGame(id, [](sim::SimGame& g) { g.game_setting.reset(); });
    ASSERT_EQ(s.DownloadDetail(static_cast<int>(id)), 0);
  }
  const std::vector<GameSettingData> settings = s.Settings(22);
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings[0].gameId, 22u);
  EXPECT_EQ(settings[0].type, 2u);
  EXPECT_EQ(std::u16string(settings[0].name), u"Steam登录问题修复");
  EXPECT_EQ(settings[0].enabled, 0);
  EXPECT_TRUE(s.Settings(23).empty());

  // A game that sends its own setting offers exactly that one.
  s.EditGame(23, [](sim::SimGame& g) { g.game_setting = "1*1*开启游戏界面汉化*D:\\g.yaml|zh_CN"; });
  ASSERT_EQ(s.DownloadDetail(23), 0);
  ASSERT_EQ(s.Settings(23).size(), 1u);
  EXPECT_EQ(std::u16string(s.Settings(23)[0].value), u"D:\\g.yaml|zh_CN");
}

TEST(CatalogueE2E, BadAnswersAreReadFieldByField) {
  CatalogueScenario s;
  // The injected body replaces the service's answer; each field is read only when it has the
  // expected JSON type.
  s.sim.InjectFault(kDefaultPath, Fault::Body(R"({"code":200,"success":true,"data":[
    {"id":"77","game_name":"字符串编号"},
    {"id":31,"game_name":7,"default_mode":"2","free_day":"7","is_free":1,
     "speed_pattern_list":[{"id":2,"name":"模式二"},"x",{"id":"4"}],
     "game_server_list":[{"id":310,"name":"区|服"},{"id":"311","name":5}]},
    "junk", null
  ]})"));
  ASSERT_EQ(s.DownloadDefault(), 0);
  EXPECT_EQ(s.GameName(0), std::u16string(u"字符串编号"));  // a string id keeps 0
  // A numeric game_name is ignored, leaving the name empty.
  EXPECT_EQ(s.GameName(31), std::u16string());
  std::uint32_t mode = 9;
  ASSERT_TRUE(
      s.Bind<decltype(Vanto_GetGameDefaultAccelMode)>("Vanto_GetGameDefaultAccelMode")(31, &mode));
  // default_mode as the text "2" is ignored, so the mode reads 0 and overwrites the preset 9.
  EXPECT_EQ(mode, 0u);
  std::uint32_t modes[4] = {};
  unsigned count = 4;
  ASSERT_TRUE(s.Bind<decltype(Vanto_GetGameSupportAccelMode)>("Vanto_GetGameSupportAccelMode")(
      31, modes, &count));
  // Of the three pattern items, "x" is skipped and {"id":"4"} keeps id 0, so the modes are 2 and
  // 0.
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(modes[0], 2u);
  EXPECT_EQ(modes[1], 0u);
  // "free_day" as text is ignored: no limited-time tag.
  EXPECT_FALSE(s.Bind<decltype(Vanto_IsLimitTimeFreeGame)>("Vanto_IsLimitTimeFreeGame")(31));
  EXPECT_TRUE(s.Bind<decltype(Vanto_IsFreeGame)>("Vanto_IsFreeGame")(31));
  const std::vector<GameAreaData> areas = s.Areas(31);
  ASSERT_EQ(areas.size(), 2u);
  // The second server entry has a string id and a numeric name, so it gets id 0 and an empty name.
  EXPECT_EQ(areas[1].id, 0u);
  EXPECT_EQ(std::u16string(areas[1].name), u"");
  // "区|服" splits into the area "区" and the server "服" under the entry's id 310.
  EXPECT_EQ(s.Servers(31, 310), std::vector<std::u16string>{u"服"});

  // Answers of the wrong shape fail their job and leave the catalogue alone.
  for (const char* body : {"", "[]", "not json", R"({"code":200,"success":true,"data":{}})",
                           R"({"code":200,"success":false,"data":[]})"}) {
    s.sim.InjectFault(kDefaultPath, Fault::Body(body));
    EXPECT_EQ(s.DownloadDefault(), 0x1000B) << body;
  }
  // The record from the earlier good answer is still there after all the failed jobs.
  EXPECT_EQ(s.GameName(0), std::u16string(u"字符串编号"));
}

TEST(CatalogueE2E, DetailQueryAnswersFromMemoryServiceOrFile) {
  CatalogueScenario s;
  // Game 14 is not loaded yet, so the first query goes to the service; its counts are checked
  // against the list queries.
  DetailQuery first = DetailQuery::Run(s, 14);
  ASSERT_EQ(first.code, 0);
  ASSERT_TRUE(first.info);
  EXPECT_EQ(first.info->source, static_cast<uint32_t>(VANTO_DETAIL_FROM_SERVICE));
  EXPECT_EQ(first.info->id, 14u);
  EXPECT_EQ(std::u16string(first.info->name), *s.GameName(14));
  EXPECT_EQ(first.info->areaCount, s.Areas(14).size());
  std::size_t servers = 0;
  // serverCount totals the servers over all areas of the game.
  for (const GameAreaData& area : s.Areas(14)) servers += s.Servers(14, area.id).size();
  EXPECT_EQ(first.info->serverCount, servers);
  unsigned modes = 0;
  s.Bind<decltype(Vanto_GetGameSupportAccelMode)>("Vanto_GetGameSupportAccelMode")(14, nullptr,
                                                                                   &modes);
  EXPECT_EQ(first.info->accelModeCount, modes);

  DetailQuery second = DetailQuery::Run(s, 14);
  ASSERT_EQ(second.code, 0);
  EXPECT_EQ(second.info->source, static_cast<uint32_t>(VANTO_DETAIL_FROM_MEMORY));
  // The second query is answered from memory: the service has still seen only one detail request.
  EXPECT_EQ(s.sim.RequestCount(kDetailPath), 1u);

  // With the service down, a game not loaded yet is read from its file.
  std::string kept = testing::ReadFile(s.DetailFile(14));
  const std::string from = "\"id\" : 14,";
  ASSERT_NE(kept.find(from), std::string::npos);
  kept.replace(kept.find(from), from.size(), "\"id\" : 140,");
  WriteFile(s.DetailFile(140), kept);
  // Game 140 is not in memory and the service is down, so the query must fall back to the copied
  // file.
  s.sim.InjectFault(kDetailPath, Fault::CloseConnection());
  DetailQuery from_file = DetailQuery::Run(s, 140);
  ASSERT_EQ(from_file.code, 0);
  ASSERT_TRUE(from_file.info);
  EXPECT_EQ(from_file.info->source, static_cast<uint32_t>(VANTO_DETAIL_FROM_FILE));
  EXPECT_EQ(from_file.info->id, 140u);
  EXPECT_EQ(from_file.info->areaCount, first.info->areaCount);

  // Game 15 has no file and the fault is still in place, so the query fails with 0x1000C and
  // passes no record.
  DetailQuery missing = DetailQuery::Run(s, 15);
  EXPECT_EQ(missing.code, 0x1000C);
  EXPECT_FALSE(missing.info);
}

TEST(CatalogueE2E, RequestsBeforeInitAreRefusedAtOnce) {
  // The harness is never initialised, so every request below is made before Init.
  KernelHarness k;
  struct Export {
    const char* name;
    std::function<bool(void*, AsyncCallback)> start;
  };
  const Export exports[] = {
      {"Vanto_DownloadAllGameDataList",
       [&](void* c, AsyncCallback cb) {
         return k.Bind<decltype(Vanto_DownloadAllGameDataList)>("Vanto_DownloadAllGameDataList")(
             c, cb);
       }},
      {"Vanto_DownloadDefaultGameDataList",
       [&](void* c, AsyncCallback cb) {
         return k.Bind<decltype(Vanto_DownloadDefaultGameDataList)>(
             "Vanto_DownloadDefaultGameDataList")(c, cb);
       }},
      {"Vanto_SearchGame",
       [&](void* c, AsyncCallback cb) {
         return k.Bind<decltype(Vanto_SearchGame)>("Vanto_SearchGame")(c, 1, nullptr, cb);
       }},
      {"Vanto_DownloadGameDataFromGameID",
       [&](void* c, AsyncCallback cb) {
         return k.Bind<decltype(Vanto_DownloadGameDataFromGameID)>(
             "Vanto_DownloadGameDataFromGameID")(c, 1, cb);
       }},
      {"Vanto_QueryGameDetailInfo",
       [&](void* c, AsyncCallback cb) {
         return k.Bind<decltype(Vanto_QueryGameDetailInfo)>("Vanto_QueryGameDetailInfo")(c, 1, cb);
       }},
  };
  for (const Export& e : exports) {
    CallbackRecorder r;
    // Before Init each start returns false and runs the callback once, with 0x10001 and null data,
    // on the calling thread before it returns.
    EXPECT_FALSE(e.start(&r, &CallbackRecorder::Callback)) << e.name;
    ASSERT_EQ(r.Calls().size(), 1u) << e.name;
    EXPECT_EQ(r.Calls()[0].code, 0x10001) << e.name;
    EXPECT_TRUE(r.Calls()[0].null_data) << e.name;
    EXPECT_EQ(r.Calls()[0].thread, std::this_thread::get_id()) << e.name;
    EXPECT_FALSE(e.start(nullptr, nullptr)) << e.name;  // a null callback is never called
  }
}

}  // namespace
}  // namespace vanto::testing
