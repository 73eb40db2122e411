// The catalogue downloads against the service simulator: what each job sends and stores,
// the levels that keep richer records, the detail file with its fall-back, the game
// settings and events of a detail, and the failures that change nothing.
#include "kernel/game_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/app_paths.h"
#include "common/client_info.h"
#include "common/debug_log.h"
#include "common/json_file.h"
#include "common/result_codes.h"
#include "common/text.h"
#include "data/game_data.h"
#include "data/game_details_cache.h"
#include "kernel/msg_center.h"
#include "net/http_transport.h"
#include "platform/fake/fake_platform.h"
#include "sim/simulator.h"
#include "support/sim_service.h"
#include "support/temp_dir.h"

namespace vanto {
namespace {

using DataCenter::CGameData;
using DataCenter::GameDetailsCache;
using DataCenter::GameSnapshot;
using sim::Fault;

// Paths the simulator records requests under and injects faults on; tests look requests up and
// fault them by these exact strings.
constexpr char kDetailPath[] = "/api/v1/game/vt_new_detail";
constexpr char kListPath[] = "/api/v1/game/client/list";
constexpr char kDefaultPath[] = "/api/v1/game/vt_default_list";
constexpr char kSearchPath[] = "/api/v1/game/client/vt_game_by_name";

// The kernel's web client pointed at a simulator, with the log open in a fresh base
// directory.
struct ServiceFixture : testing::SimServiceEnvironment {
  // References to process-wide singletons reached through Get(); the fixture holds no copies of
  // the service, catalogue or detail cache.
  CGameService& service = CGameService::Get();
  CGameData& data = CGameData::Get();
  GameDetailsCache& cache = GameDetailsCache::Get();

  ServiceFixture() : SimServiceEnvironment(5) {}
  // Changes one simulated game under the simulator's lock. ASSERT_NE inside the lambda returns
  // only from the lambda, so a missing id fails the test and skips change, but EditGame itself
  // returns normally.
  void EditGame(std::uint32_t id, const std::function<void(sim::SimGame&)>& change) {
    sim.WithWorld([&](sim::World& world) {
      sim::SimGame* game = world.FindGame(id);
      ASSERT_NE(game, nullptr) << id;
      change(*game);
    });
  }
  // The lambda returns the world by value, so tests compare against a snapshot that later edits do
  // not touch.
  sim::World World() {
    return sim.WithWorld([](sim::World& world) { return world; });
  }
};

// Events as the UI's receiver sees them.
struct EventLog {
  // Lets Receive and Take run on different threads, as they do when jobs raise events from many
  // threads in JobsRunSideBySide.
  std::mutex mutex;
  std::vector<std::pair<int, int>> events;
  // Registers receiver id 77 with this as the context pointer that Receive gets back as self; the
  // destructor unregisters the same id.
  EventLog() { MsgCenter::CMsgCenter::Get().Register(77, this, &Receive); }
  ~EventLog() { MsgCenter::CMsgCenter::Get().UnRegister(77); }
  static void Receive(void* self, int event, int parameter) {
    auto* log = static_cast<EventLog*>(self);
    std::lock_guard<std::mutex> lock(log->mutex);
    log->events.emplace_back(event, parameter);
  }
  // Hands over everything logged so far and leaves the log empty, so a later Take sees only newer
  // events.
  std::vector<std::pair<int, int>> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(events, {});
  }
};

// Each of the four jobs must send exactly one POST whose ct and af are JSON integers and whose cn
// and cv are the UTF-8 forms of the client's UTF-16 channel and version; the search body also
// carries the name as UTF-8, and the detail body the id as an unsigned integer.
TEST(GameService, EveryRequestCarriesTheClientFields) {
  ServiceFixture f;
  EXPECT_EQ(f.service.DownloadAllGameList(), 0);
  EXPECT_EQ(f.service.DownloadDefaultGameList(), 0);
  EXPECT_EQ(f.service.SearchGame(1, u"星"), 0);
  EXPECT_EQ(f.service.DownloadGameDetail(3), 0);
  for (const char* path : {kListPath, kDefaultPath, kSearchPath, kDetailPath}) {
    const auto requests = f.sim.RequestsTo(path, "POST");
    ASSERT_EQ(requests.size(), 1u) << path;
    const Json::Value body = requests[0].JsonBody();
    EXPECT_TRUE(body["ct"].isInt()) << path;
    EXPECT_EQ(body["ct"].asInt(), ClientInfo::Get().Type());
    EXPECT_TRUE(body["af"].isInt()) << path;
    EXPECT_EQ(body["cn"].asString(), Utf16ToUtf8(ClientInfo::Get().ChannelNumber()));
    EXPECT_EQ(body["cv"].asString(), Utf16ToUtf8(ClientInfo::Get().ClientVersion()));
  }
  EXPECT_EQ(f.sim.RequestsTo(kSearchPath)[0].JsonBody()["name"].asString(), "星");
  const Json::Value detail = f.sim.RequestsTo(kDetailPath)[0].JsonBody();
  EXPECT_TRUE(detail["id"].isUInt());
  EXPECT_EQ(detail["id"].asUInt(), 3u);
}

// Categories and subcategories are compared in order, with names converted from UTF-8, and every
// game must be stored at the list level.
TEST(GameService, FullListStoresTheTreeAndEveryGame) {
  ServiceFixture f;
  const sim::World world = f.World();
  ASSERT_EQ(f.service.DownloadAllGameList(), 0);
  const DataCenter::CategorySnapshot categories = f.data.Categories();
  ASSERT_EQ(categories->size(), world.categories.size());
  for (std::size_t c = 0; c < world.categories.size(); ++c) {
    EXPECT_EQ((*categories)[c].id, world.categories[c].id);
    EXPECT_EQ((*categories)[c].name, Utf8ToUtf16(world.categories[c].name));
    ASSERT_EQ((*categories)[c].subcategories.size(), world.categories[c].subcategories.size());
    for (std::size_t s = 0; s < world.categories[c].subcategories.size(); ++s) {
      EXPECT_EQ((*categories)[c].subcategories[s].game_ids,
                world.categories[c].subcategories[s].game_ids);
    }
  }
  EXPECT_EQ(f.data.GameCount(), world.games.size());
  for (const sim::SimGame& game : world.games) {
    EXPECT_EQ(f.data.Level(game.id), DataCenter::kLevelList);
    EXPECT_TRUE(f.data.Find(game.id)->areas.empty());  // the full list carries no areas
  }
}

TEST(GameService, RicherRecordsSurvivePoorerDownloads) {
  ServiceFixture f;
  // A detail first: a later full list must not take its areas and modes away.
  ASSERT_EQ(f.service.DownloadGameDetail(5), 0);
  // Snapshot taken before the full list; comparing against it afterwards shows the areas and speed
  // patterns were kept.
  const GameSnapshot detail = f.data.Find(5);
  ASSERT_FALSE(detail->areas.empty());
  ASSERT_EQ(f.service.DownloadAllGameList(), 0);
  EXPECT_EQ(f.data.Level(5), DataCenter::kLevelDetail);
  EXPECT_EQ(f.data.Find(5)->areas.size(), detail->areas.size());
  EXPECT_EQ(f.data.Find(5)->speed_patterns.size(), detail->speed_patterns.size());

  // A listed game found by a search keeps its listed record; only new tags join.
  const GameSnapshot listed = f.data.Find(6);
  // The rename must be ignored because game 6 is already listed, while the new tag "48" must be
  // added.
  f.EditGame(6, [](sim::SimGame& game) {
    game.name = "renamed";
    game.second_ids.push_back("48");
  });
  ASSERT_EQ(f.service.SearchGame(4, u"game6"), 0);
  // Search key 4 holds exactly the ids the search returned, here only game 6.
  EXPECT_EQ(f.data.SearchResult(4), std::vector<std::uint32_t>{6});
  EXPECT_EQ(f.data.Level(6), DataCenter::kLevelList);
  EXPECT_EQ(f.data.Find(6)->name, listed->name);
  EXPECT_TRUE(DataCenter::HasTag(f.data.Find(6)->second_ids, u"48"));

  // A game only a search has seen is stored at the search level.
  f.sim.WithWorld([](sim::World& world) {
    // A copy of the first game under id 900, with a keyword no other game has, so only the search
    // ever stores it.
    sim::SimGame extra = world.games.front();
    extra.id = 900;
    extra.keywords = "only-searched";
    world.PutGame(extra);
  });
  ASSERT_EQ(f.service.SearchGame(5, u"only-searched"), 0);
  EXPECT_EQ(f.data.Level(900), DataCenter::kLevelSearch);
}

// The default list must keep the service's order of ids, and its games, though stored at the list
// level, carry areas (areas_per_game each), unlike those of the full list.
TEST(GameService, DefaultListKeepsTheServiceOrder) {
  ServiceFixture f;
  const sim::World world = f.World();
  ASSERT_EQ(f.service.DownloadDefaultGameList(), 0);
  EXPECT_EQ(f.data.DefaultList(), world.default_ids);
  const GameSnapshot first = f.data.Find(world.default_ids[0]);
  EXPECT_EQ(first->areas.size(), world.catalogue_size.areas_per_game);
  EXPECT_EQ(f.data.Level(world.default_ids[0]), DataCenter::kLevelList);
}

TEST(GameService, DetailStoresAreasSettingAndFileThenRaisesBothEvents) {
  ServiceFixture f;
  EventLog events;
  // Two areas share the name before "|" ("A"), and the test expects them merged: 71 and 73 become
  // one area with servers s1, s2 and s3 ("/" splits servers), and B is the second area. The
  // setting splits on "*" into type 1, enabled 1, a name and a value that keeps its own "|".
  f.EditGame(7, [](sim::SimGame& game) {
    game.is_virtual = 1;
    game.areas = {{71, "A|s1/s2", 0, 2}, {72, "B", 1, 0}, {73, "A|s3", 0, 2}};
    game.game_setting = "1*1*开启游戏界面汉化*D:\\g\\settings.yaml|zh_CN";
  });
  ASSERT_EQ(f.service.DownloadGameDetail(7), 0);
  // The stored event must come before the updated event, each with the game id as parameter.
  EXPECT_EQ(events.Take(),
            (std::vector<std::pair<int, int>>{{VANTO_EVENT_GAME_DETAIL_STORED, 7},
                                              {VANTO_EVENT_GAME_DETAIL_UPDATED, 7}}));
  const GameSnapshot game = f.data.Find(7);
  EXPECT_EQ(f.data.Level(7), DataCenter::kLevelDetail);
  ASSERT_EQ(game->areas.size(), 2u);
  ASSERT_EQ(game->areas[0].servers.size(), 3u);
  EXPECT_EQ(game->areas[0].servers[2].name, u"s3");
  EXPECT_EQ(game->areas[0].servers[2].flags, 3u);  // exclusive-IP game: both bits
  const auto settings = f.data.GameSettings(7);
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings[0].type, 1u);
  EXPECT_TRUE(settings[0].enabled);
  EXPECT_EQ(settings[0].value, u"D:\\g\\settings.yaml|zh_CN");

  // The file holds the answer as the service sent it.
  Json::Value kept;
  ASSERT_TRUE(f.cache.ReadDetail(7, kept));
  Json::Value sent;  // as text, so that numbers compare by value, not by storage type
  ASSERT_TRUE(
      ParseJsonText(sim::CompactJson(sim::StandardEnvelope(f.World().DetailData(7))), sent));
  EXPECT_EQ(kept, sent);
}

// Games 22 and 23 lose their setting and 24 gets a three-field one. Only 22 gains a built-in
// setting (type 2, disabled), 23 gets none, and 24's short setting is dropped, not shown.
TEST(GameService, BuiltInSettingsFillInForGamesWithoutOne) {
  ServiceFixture f;
  for (std::uint32_t id : {22u, 23u, 24u}) {
    f.EditGame(id, [id](sim::SimGame& game) {
      game.game_setting.reset();
      if (id == 24) game.game_setting = "1*0*three";
    });
    ASSERT_EQ(f.service.DownloadGameDetail(id), 0);
  }
  const auto steam = f.data.GameSettings(22);
  ASSERT_EQ(steam.size(), 1u);
  EXPECT_EQ(steam[0].type, 2u);
  EXPECT_FALSE(steam[0].enabled);
  EXPECT_EQ(steam[0].name, u"Steam登录问题修复");
  EXPECT_TRUE(f.data.GameSettings(23).empty());
  EXPECT_TRUE(f.data.GameSettings(24).empty());
  // A later detail without a setting withdraws the one offered before.
  ASSERT_EQ(f.service.DownloadGameDetail(9), 0);
  ASSERT_EQ(f.data.GameSettings(9).size(), 1u);
  f.EditGame(9, [](sim::SimGame& game) { game.game_setting.reset(); });
  ASSERT_EQ(f.service.DownloadGameDetail(9), 0);
  EXPECT_TRUE(f.data.GameSettings(9).empty());
  // The file keeps the answer without the stand-in.
  Json::Value kept;
  ASSERT_TRUE(f.cache.ReadDetail(22, kept));
  // The built-in setting is held only in the catalogue; the kept file has no game_setting key.
  EXPECT_FALSE(kept["data"].isMember("game_setting"));
}

TEST(GameService, AnUnreachableServiceFallsBackToTheDetailFile) {
  ServiceFixture f;
  EventLog events;
  // Game 123 is unknown to the service; only the file knows it.
  Json::Value answer = sim::StandardEnvelope(f.World().DetailData(3));
  answer["data"]["id"] = 123;
  answer["data"]["game_server_list"] = Json::Value(Json::arrayValue);
  answer["data"]["game_server_list"][0]["id"] = 1231;
  answer["data"]["game_server_list"][0]["name"] = "缓存区|缓存服";
  ASSERT_TRUE(f.cache.WriteDetail(123, answer));
  // Raw bytes kept so the fall-back can be shown to write the file back byte for byte.
  const std::string bytes = testing::ReadFile(f.cache.DetailPath(123));

  f.sim.InjectFault(kDetailPath, Fault::CloseConnection());
  // Preset to kService so the test sees the job set it to kFile.
  DetailSource source = DetailSource::kService;
  ASSERT_EQ(f.service.DownloadGameDetail(123, &source), 0);
  EXPECT_EQ(source, DetailSource::kFile);
  const GameSnapshot game = f.data.Find(123);
  ASSERT_NE(game, nullptr);
  ASSERT_EQ(game->areas.size(), 1u);
  EXPECT_EQ(game->areas[0].name, u"缓存区");
  EXPECT_EQ(game->areas[0].servers[0].name, u"缓存服");
  EXPECT_EQ(testing::ReadFile(f.cache.DetailPath(123)), bytes);  // written back unchanged
  EXPECT_TRUE(f.Logged("信息解析成功(gameid: 123, path: "));
  // The fall-back raises the same two events as an answer from the service.
  EXPECT_EQ(events.Take().size(), 2u);

  // Without a file the job fails and logs.
  EXPECT_EQ(f.service.DownloadGameDetail(124), kResultGameDetailFailed);
  EXPECT_TRUE(f.Logged("信息文件不存在(gameid: 124, path: "));
  EXPECT_TRUE(f.Logged("获取游戏详情失败：接口调用失败"));
  EXPECT_EQ(f.data.Find(124), nullptr);
  EXPECT_TRUE(events.Take().empty());
}

// The first download leaves a kept file for game 8, yet an answer that reports failure ends the
// job without reading it; after the stale mark the level stays kLevelUserGames.
TEST(GameService, AnAnswerThatSaysFailureIsNotReplacedByTheFile) {
  ServiceFixture f;
  ASSERT_EQ(f.service.DownloadGameDetail(8), 0);
  f.data.MarkStale(8);
  f.sim.InjectFault(kDetailPath, Fault::EnvelopeFailure());
  EXPECT_EQ(f.service.DownloadGameDetail(8), kResultGameDetailFailed);
  EXPECT_EQ(f.data.Level(8), DataCenter::kLevelUserGames);
  // An unknown game is the service's refusal too.
  f.sim.ClearFaults();
  // Game 4000 is unknown to the simulator, so the synchronous form returns false; with faults
  // cleared game 8 returns true.
  EXPECT_FALSE(f.service.DownloadGameDetailSync(4000));
  EXPECT_TRUE(f.service.DownloadGameDetailSync(8));
}

// An answer for another game, or with an id of the wrong type, is no detail of the game
// asked for: nothing is stored, the kept file stays, and the synchronous form says false.
TEST(GameService, ADetailNamingAnotherGameFailsAndKeepsTheFile) {
  ServiceFixture f;
  ASSERT_EQ(f.service.DownloadGameDetail(8), 0);
  Json::Value before;
  ASSERT_TRUE(f.cache.ReadDetail(8, before));
  // The first body names game 9, the second gives game 8's id as a string; the test expects both
  // to be rejected.
  for (const char* body : {R"({"code":200,"success":true,"data":{"id":9,"name":"x"}})",
                           R"({"code":200,"success":true,"data":{"id":"8","name":"x"}})"}) {
    f.sim.InjectFault(kDetailPath, Fault::Body(body));
    EXPECT_FALSE(f.service.DownloadGameDetailSync(8)) << body;
    f.sim.ClearFaults();
  }
  // No record appears under 9 or 0.
  EXPECT_EQ(f.data.Find(9), nullptr);
  EXPECT_EQ(f.data.Find(0), nullptr);
  Json::Value after;
  ASSERT_TRUE(f.cache.ReadDetail(8, after));
  EXPECT_EQ(after, before);
}

TEST(GameService, UnusableDetailFilesFailTheJob) {
  ServiceFixture f;
  struct Case {
    const char* bytes;
    const char* log_text;
  };
  // The first three byte strings log the parse-failure line. The last three parse but are no
  // usable detail: an array instead of an envelope, an envelope that reported failure, and data
  // that is an array. Every case fails the job with the generic line.
  const Case cases[] = {
      {"{}", "信息解析失败(gameid: 50, path: "},
      {"", "信息解析失败(gameid: 50, path: "},
      {"<html>", "信息解析失败(gameid: 50, path: "},
      // An array reads well but is no envelope.
      {"[{\"code\":200,\"success\":true,\"data\":{\"id\":50}}]", "信息解析成功(gameid: 50, path: "},
      // An envelope that said failure when it was kept.
      {"{\"code\":500,\"success\":false,\"data\":{\"id\":50}}", "信息解析成功(gameid: 50, path: "},
      // Data of the wrong shape.
      {"{\"code\":200,\"success\":true,\"data\":[{\"id\":50}]}", "信息解析成功(gameid: 50, path: "},
  };
  f.sim.InjectFault(kDetailPath, Fault::CloseConnection());
  for (const Case& c : cases) {
    // Recreated each time in case the folder is not there yet; create_directories does nothing
    // when it already exists.
    std::filesystem::create_directories(f.cache.Folder());
    // Raw bytes written with truncation, so each case replaces the previous one exactly.
    std::ofstream(f.cache.DetailPath(50), std::ios::binary | std::ios::trunc) << c.bytes;
    // Log offset taken before the job, so each case searches only the lines its own job wrote.
    const std::size_t before = f.Log().size();
    EXPECT_EQ(f.service.DownloadGameDetail(50), kResultGameDetailFailed) << c.bytes;
    const std::string lines = f.Log().substr(before);
    EXPECT_NE(lines.find(c.log_text), std::string::npos) << c.bytes;
    EXPECT_NE(lines.find("获取游戏详情失败：接口调用失败"), std::string::npos) << c.bytes;
    EXPECT_EQ(testing::ReadFile(f.cache.DetailPath(50)), c.bytes);  // not rewritten
  }
  EXPECT_EQ(f.data.Find(50), nullptr);
}

TEST(GameService, FailedListJobsChangeNothing) {
  ServiceFixture f;
  ASSERT_EQ(f.service.DownloadAllGameList(), 0);
  ASSERT_EQ(f.service.DownloadDefaultGameList(), 0);
  const DataCenter::CategorySnapshot categories = f.data.Categories();
  const std::vector<std::uint32_t> defaults = f.data.DefaultList();
  const std::size_t games = f.data.GameCount();
  // Regenerating the world with 60 games means any answer wrongly accepted would change the stored
  // tree, defaults or game count.
  f.sim.WithWorld([](sim::World& world) {
    world.catalogue_size.game_count = 60;
    world.GenerateCatalogue();
  });

  struct Case {
    const char* path;
    Fault fault;
    int code;
    const char* log_text;
  };
  const Case cases[] = {
      {kListPath, Fault::EnvelopeFailure(), kResultGameListFailed,
       "获取全部游戏列表失败：接口调用失败"},
      {kListPath, Fault::Body(R"({"code":200,"success":true,"data":{"id":1}})"),
       kResultGameListFailed, "获取全部游戏列表失败：接口调用失败"},
      {kListPath, Fault::CloseConnection(), kResultGameListFailed,
       "获取全部游戏列表失败：接口调用失败"},
      {kDefaultPath, Fault::Body("not json"), kResultDefaultGameListFailed,
       "获取默认游戏列表失败：接口调用失败"},
      {kDefaultPath, Fault::Body(R"({"code":200,"success":true,"data":"x"})"),
       kResultDefaultGameListFailed, "获取默认游戏列表失败：接口调用失败"},
      {kSearchPath, Fault::EnvelopeFailure(), kResultSearchGameFailed,
       "搜索游戏列表失败：接口调用失败"},
  };
  for (const Case& c : cases) {
    f.sim.InjectFault(c.path, c.fault);
    const std::size_t before = f.Log().size();
    // Picks the job from the faulted path; any other path runs a search under key 1.
    const int code = std::string(c.path) == kListPath      ? f.service.DownloadAllGameList()
                     : std::string(c.path) == kDefaultPath ? f.service.DownloadDefaultGameList()
                                                           : f.service.SearchGame(1, u"game");
    EXPECT_EQ(code, c.code) << c.path;
    EXPECT_NE(f.Log().substr(before).find(c.log_text), std::string::npos) << c.path;
    f.sim.ClearFaults();
  }
  EXPECT_EQ(f.data.Categories(), categories);  // the very same snapshot
  EXPECT_EQ(f.data.DefaultList(), defaults);
  EXPECT_EQ(f.data.GameCount(), games);
  // The failed search stored nothing under key 1, so the result there is empty.
  EXPECT_FALSE(f.data.SearchResult(1));
}

TEST(GameService, ASearchWithoutResultsKeepsThePreviousOne) {
  ServiceFixture f;
  ASSERT_EQ(f.service.SearchGame(3, u"game1"), 0);
  const auto found = f.data.SearchResult(3);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->front(), 1u);
  // An empty array, null, and an array holding a non-number all count as no games found and log
  // that; a real search with no match fails too, and key 3 keeps its first result.
  for (const char* body :
       {R"({"code":200,"success":true,"data":[]})", R"({"code":200,"success":true,"data":null})",
        R"({"code":200,"success":true,"data":[1,"x"]})"}) {
    f.sim.InjectFault(kSearchPath, Fault::Body(body));
    const std::size_t before = f.Log().size();
    EXPECT_EQ(f.service.SearchGame(3, u"nothing"), kResultSearchGameFailed) << body;
    EXPECT_NE(f.Log().substr(before).find("未搜索到游戏"), std::string::npos) << body;
  }
  f.sim.ClearFaults();
  EXPECT_EQ(f.service.SearchGame(3, u"no such game"), kResultSearchGameFailed);
  EXPECT_EQ(f.data.SearchResult(3), found);
}

TEST(GameService, QueryDownloadsOnlyWhatIsNotLoaded) {
  ServiceFixture f;
  GameSnapshot detail;
  // Preset to kMemory so the first query is seen to change it. The second query must come from
  // memory, with RequestCount showing one request in all.
  DetailSource source = DetailSource::kMemory;
  ASSERT_EQ(f.service.QueryGameDetail(9, detail, source), 0);
  EXPECT_EQ(source, DetailSource::kService);
  EXPECT_EQ(detail->id, 9u);
  ASSERT_EQ(f.service.QueryGameDetail(9, detail, source), 0);
  EXPECT_EQ(source, DetailSource::kMemory);
  EXPECT_EQ(f.sim.RequestCount(kDetailPath), 1u);

  // A stale mark forces a new download. With the connection then closed, the query falls back to
  // the file the earlier download wrote, while game 10 has no file and fails.
  f.data.MarkStale(9);
  ASSERT_EQ(f.service.QueryGameDetail(9, detail, source), 0);
  EXPECT_EQ(source, DetailSource::kService);
  f.data.MarkStale(9);
  f.sim.InjectFault(kDetailPath, Fault::CloseConnection());
  ASSERT_EQ(f.service.QueryGameDetail(9, detail, source), 0);
  EXPECT_EQ(source, DetailSource::kFile);
  EXPECT_EQ(f.service.QueryGameDetail(10, detail, source), kResultGameDetailFailed);

  // An answer naming another game does not count as this game's detail.
  f.sim.ClearFaults();
  // The id arrives as the string "11", which the test expects to be refused like an answer for
  // another game.
  f.sim.InjectFault(kDetailPath, Fault::Body(R"({"code":200,"success":true,"data":{"id":"11"}})"));
  EXPECT_EQ(f.service.QueryGameDetail(11, detail, source), kResultGameDetailFailed);
}

// Jobs of every kind at once, as the pool runs them: each finishes, and the catalogue
// ends up with every detail and the full tree.
TEST(GameService, JobsRunSideBySide) {
  ServiceFixture f;
  EventLog events;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  auto run = [&](std::function<int()> job) {
    // Each job runs on its own thread. The job is moved into the thread's lambda, and failures is
    // atomic because every thread may increment it.
    threads.emplace_back([&failures, job = std::move(job)] {
      if (job() != 0) ++failures;
    });
  };
  for (std::uint32_t id = 1; id <= 6; ++id) {
    run([&f, id] { return f.service.DownloadGameDetail(id); });
    // Both downloads of the same game must succeed, and both raise their events.
    run([&f, id] { return f.service.DownloadGameDetail(id); });  // the same game twice
  }
  run([&f] { return f.service.DownloadAllGameList(); });
  run([&f] { return f.service.DownloadDefaultGameList(); });
  for (std::uint32_t key = 0; key < 4; ++key) {
    run([&f, key] {
      // Search keys 0 to 3 search "game1" to "game4", giving the four keys checked below.
      return f.service.SearchGame(key, u"game" + Utf8ToUtf16(std::to_string(key + 1)));
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  for (std::uint32_t id = 1; id <= 6; ++id) {
    EXPECT_EQ(f.data.Level(id), DataCenter::kLevelDetail) << id;
    Json::Value kept;
    EXPECT_TRUE(f.cache.ReadDetail(id, kept)) << id;
  }
  EXPECT_EQ(f.data.Categories()->size(), f.World().categories.size());
  EXPECT_EQ(f.data.SearchKeys().size(), 4u);
  // 6 games, each downloaded twice, each download raising two events: 6 × 2 × 2 = 24.
  EXPECT_EQ(events.Take().size(), 6u * 2u * 2u);
}

}  // namespace
}  // namespace vanto
