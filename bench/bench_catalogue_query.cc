// The catalogue query exports at scale: one detail game of 300 areas with 10 servers
// each among a growing number of list games. Each sample times one export call; the
// medians should stay a few microseconds and not grow with the number of games.
//
// The catalogue is one process-wide object that only grows, so the cases run smallest
// catalogue first: every query at 500 games, then at 5,000, then at 50,000.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/text.h"
#include "data/game_data.h"
#include "vanto/vanto_kernel.h"

namespace vanto::bench {
namespace {

using DataCenter::CGameData;
using DataCenter::GameArea;
using DataCenter::GameInfo;
using DataCenter::GameServer;

constexpr int kDetailGame = 1;
constexpr int kAreas = 300;
constexpr int kServersPerArea = 10;
constexpr int kProbeArea = 150;  // an area in the middle of the list
constexpr double kTargetUs = 5.0;

std::u16string U16(const std::string& text) { return Utf8ToUtf16(text); }

GameInfo DetailGame() {
  GameInfo game;
  game.id = kDetailGame;
  game.name = u"大型多区游戏";
  game.first_ids = {u"9", u"14"};
  game.speed_patterns = {{2, u"模式二", u""}, {4, u"模式四", u""}, {5, u"模式五", u""}};
  game.areas.reserve(kAreas);
  for (int a = 0; a < kAreas; ++a) {
    GameArea area;
    area.id = static_cast<uint32_t>(a + 1);
    area.name = U16("电信" + std::to_string(a + 1) + "区");
    area.flags = 3;
    for (int s = 0; s < kServersPerArea; ++s) {
      GameServer server;
      server.id = static_cast<uint32_t>(a * 100 + s);
      server.name = U16("服务器" + std::to_string(s));
      server.text = server.name;
      server.flags = 3;
      server.ip = u"203.0.113.7";
      for (uint32_t n = 0; n < 12; ++n) server.node_ids.push_back(n * 7 + static_cast<uint32_t>(s));
      area.servers.push_back(std::move(server));
    }
    game.areas.push_back(std::move(area));
  }
  return game;
}

// Heap bytes in use, in KiB: unlike the resident set it drops again when the samples
// of an earlier run and the batches handed to a store are freed.
long HeapInUseKb() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
}

// Heap memory the catalogue holds, in KiB: the detail game alone, and the whole
// catalogue after each size of the list (records, snapshots and the map).
struct CatalogueMemory {
  long baseline_kb = 0;
  long detail_kb = 0;
  std::map<int, long> list_kb;
};
CatalogueMemory& Memory() {
  static CatalogueMemory memory;
  return memory;
}

// Grows the catalogue to |games| list games (ids from 1000 up) plus the detail game.
void GrowCatalogue(int games) {
  static int stored = -1;
  if (stored < 0) {
    Memory().baseline_kb = HeapInUseKb();
    CGameData::Get().StoreDetail(DetailGame());
    Memory().detail_kb = HeapInUseKb() - Memory().baseline_kb;
    stored = 0;
  }
  if (games <= stored) return;
  std::vector<GameInfo> batch;
  for (int i = stored; i < games; ++i) {
    GameInfo game;
    game.id = static_cast<uint32_t>(1000 + i);
    game.name = U16("游戏名称 Game " + std::to_string(i));
    game.keywords = U16("keyword" + std::to_string(i));
    game.is_free = static_cast<uint32_t>(i % 3);
    game.first_ids = {i % 2 ? u"9" : u"11", u"3"};
    game.second_ids = {u"47"};
    game.tips = u"提示";
    batch.push_back(std::move(game));
  }
  CGameData::Get().StoreGames(std::move(batch), DataCenter::kLevelList);
  stored = games;
  Memory().list_kb[games] = HeapInUseKb() - Memory().baseline_kb;
}

// Runs |call| once per iteration, timing each call, and publishes the percentiles.
template <typename Call>
void TimeCalls(benchmark::State& state, Call&& call) {
  std::vector<double> samples_us;
  samples_us.reserve(1 << 16);
  for (auto _ : state) {
    const std::int64_t start = NowNs();
    const bool ok = call();
    const std::int64_t end = NowNs();
    benchmark::DoNotOptimize(ok);
    if (!ok) {
      state.SkipWithError("the query failed");
      return;
    }
    samples_us.push_back(static_cast<double>(end - start) / 1000.0);
  }
  ReportPercentiles(state, samples_us, "", "us");
  state.counters["games"] = static_cast<double>(CGameData::Get().GameCount());
  if (!samples_us.empty()) LabelTarget(state, Percentile(samples_us, 0.5), kTargetUs, "us");
}

void AreaList(benchmark::State& state) {
  std::vector<GameAreaData> items(kAreas);
  TimeCalls(state, [&] {
    unsigned count = static_cast<unsigned>(items.size());
    return Vanto_GetGameAreaDataList(kDetailGame, items.data(), &count) && count == kAreas;
  });
}

void AreaListCount(benchmark::State& state) {
  TimeCalls(state, [&] {
    unsigned count = 0;
    return Vanto_GetGameAreaDataList(kDetailGame, nullptr, &count) && count == kAreas;
  });
}

void ServerList(benchmark::State& state) {
  std::vector<GameServerData> items(kServersPerArea);
  TimeCalls(state, [&] {
    unsigned count = static_cast<unsigned>(items.size());
    return Vanto_GetGameServerDataList(kDetailGame, kProbeArea, items.data(), &count) &&
           count == kServersPerArea;
  });
}

void GameById(benchmark::State& state) {
  GameData data;
  int id = 1000;
  const int last = 1000 + static_cast<int>(CGameData::Get().GameCount()) - 2;
  TimeCalls(state, [&] {
    id = id >= last ? 1000 : id + 1;  // walk the whole map, not one hot entry
    return Vanto_GetGameDataFromGameID(id, &data);
  });
}

void CheckAreaServerMode(benchmark::State& state) {
  TimeCalls(state, [&] {
    return Vanto_CheckGameAreaSvrModeValid(kDetailGame, kProbeArea, u"服务器9", 4);
  });
}

void IsNational(benchmark::State& state) {
  TimeCalls(state, [&] { return Vanto_IsNationalGame(1001); });
}

}  // namespace
}  // namespace vanto::bench

int main(int argc, char** argv) {
  using namespace vanto::bench;
  benchmark::Initialize(&argc, argv);
  struct Query {
    const char* name;
    void (*run)(benchmark::State&);
  } queries[] = {
      {"GetGameAreaDataList/300areas", AreaList},
      {"GetGameAreaDataList/count", AreaListCount},
      {"GetGameServerDataList/10servers", ServerList},
      {"GetGameDataFromGameID", GameById},
      {"CheckGameAreaSvrModeValid", CheckAreaServerMode},
      {"IsNationalGame", IsNational},
  };
  for (int games : {500, 5000, 50000}) {
    for (const Query& q : queries) {
      const std::string name = std::string(q.name) + "/games:" + std::to_string(games);
      benchmark::RegisterBenchmark(name.c_str(), [q, games](benchmark::State& state) {
        GrowCatalogue(games);
        q.run(state);
        state.counters["detail_game_kib"] = static_cast<double>(Memory().detail_kb);
        state.counters["catalogue_kib"] = static_cast<double>(Memory().list_kb[games]);
      });
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
